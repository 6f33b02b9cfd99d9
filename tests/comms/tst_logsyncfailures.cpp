#include "tests/comms/logsyncfixture.h"

#include <QtTest>

#include <algorithm>

using namespace Kestrova;
using namespace Kestrova::logsync;

// Log synchronisation against a kiosk whose link drops or falls silent, a photo it cannot
// give, and a store the database refuses.
class TestLogSyncFailures : public QObject, protected TLogSyncFixture
{
    Q_OBJECT

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    // The link dropped at any phase of a synchronisation, over either link: the pieces stored
    // before stay stored once, each with every photo, the bookmark on the last of them; the
    // piece cut off (its rows or its photos) is not stored. Reconnected, the next
    // synchronisation stores the rest.
    void linkDroppedMidSync_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("sdCard");
        QTest::addColumn<QString>("cgi");
        QTest::addColumn<QString>("containing");
        QTest::addColumn<int>("passing");
        QTest::addColumn<int>("storedBefore");
        for (const char *link : {"tcp", "serial"}) {
            const auto row = [link](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", link, name) << QString(link);
            };
            row("first piece") << false << "log.cgi"
                               << "size=5" << 0 << 0;
            row("bookmark check before the second piece") << false << "log.cgi"
                                                          << "size=1" << 0 << 5;
            row("second piece") << false << "log.cgi"
                                << "size=5" << 1 << 5;
            row("photo of the second piece") << false << "FR.cgi"
                                             << "IM000007" << 0 << 5;
            row("SD card listing") << true << "FO.cgi"
                                   << "" << 0 << 0;
            row("second SD card file") << true << "FR.cgi"
                                       << "2024_11" << 0 << 4;
            row("photo of the second SD card file") << true << "FR.cgi"
                                                    << "IM000106" << 0 << 4;
        }
    }

    void linkDroppedMidSync()
    {
        QFETCH(QString, link);
        QFETCH(bool, sdCard);
        QFETCH(QString, cgi);
        QFETCH(QString, containing);
        QFETCH(int, passing);
        QFETCH(int, storedBefore);
        QVERIFY(Connect(link));
        AddLogsWithPhotos(sdCard);
        for (int i = 0; i < passing; ++i)
            kiosk->Script(TEmulatorStep().For(cgi).Containing(containing));
        kiosk->Script(TEmulatorStep().For(cgi).Containing(containing).DroppedAfter(40));

        TLog log;
        const TCommsManagerResult first = SyncWithPhotos(sdCard, log);
        // A serial port whose far end goes may report the hang-up or fall silent until the
        // reply's time-out, as a pulled cable does; either ends the sync with nothing of the cut
        // piece stored.
        if (link == "serial" && first.ErrorString() == QLatin1String("Failed to send command"))
            QVERIFY(!first.Success());
        else
            QCOMPARE(first.ErrorString(), QString("Lost connection"));
        QCOMPARE(log.Size(), storedBefore);
        VerifyStored(storedBefore, log);

        if (link == "serial")
            kiosk->ReopenSerial();
        QVERIFY(Connect(link));
        const TCommsManagerResult resumed = SyncWithPhotos(sdCard, log);
        QVERIFY2(resumed.Success(), qPrintable(resumed.ErrorString()));
        VerifyStored(12, log);
    }

    // One request of a synchronisation left unanswered after its re-sends, alone or with the
    // kiosk silent from there on, over either link. A photo left unanswered by a kiosk that
    // still answers its status is skipped like a photo it cannot find; any other silence ends
    // the sync with the link's error after the silent request's re-sends and at most one status
    // request (with its own): the piece is not stored, the pieces before stay, each with its
    // photos, and the bookmark stays on the last of them. After each time-out the link
    // re-aligns before it sends again: over TCP on a new connection, over the serial line by a
    // status request; a kiosk that answers none ends the link as lost.
    void silentKioskEndsTheSync_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("sdCard");
        QTest::addColumn<QString>("cgi");
        QTest::addColumn<QString>("containing");
        QTest::addColumn<int>("passing");    // matching requests answered before the silence
        QTest::addColumn<bool>("fromHere");  // silent from there on, or that request alone
        QTest::addColumn<QString>("error");  // of the sync; empty when it succeeds
        QTest::addColumn<int>("stored");     // rows
        QTest::addColumn<int>("photos");     // of the rows stored
        QTest::addColumn<int>("unanswered"); // requests the kiosk left unanswered
        QTest::addColumn<int>("sent");       // requests from the first unanswered one on
        QTest::addColumn<int>("probes");     // status requests
        const QString unanswered = QStringLiteral("Failed to send command");
        const QString lost = QStringLiteral("Lost connection");
        for (const char *link : {"tcp", "serial"}) {
            const bool serial = QLatin1String(link) == "serial";
            const auto row = [link](const char *what, bool fromHere) -> QTestData & {
                return QTest::addRow("%s: %s, %s", link, what, fromHere ? "then nothing" : "alone")
                       << QString(link);
            };
            // Photo 7 is asked three times of three transmissions; then the status. The rest of
            // the sync: photos 8 and 9; the third piece's bookmark check, rows, unit and photos
            // 10 and 11; the last bookmark check. Over the serial line each of the nine
            // time-outs is followed by a status request that re-aligns the link.
            row("photo", false) << false << "FR.cgi"
                                << "IM000007" << 0 << false << QString() << 12 << 11 << 9
                                << (serial ? 27 : 18) << (serial ? 10 : 1);
            // Over TCP each transmission goes on a new connection; over the serial line the
            // status request after the first one stays unanswered too, and the link is lost.
            if (serial)
                row("photo", true) << false << "FR.cgi"
                                   << "IM000007" << 0 << true << lost << 5 << 5 << 2 << 2 << 1;
            else
                row("photo", true)
                    << false << "FR.cgi"
                    << "IM000007" << 0 << true << unanswered << 5 << 5 << 12 << 12 << 3;
            // The same ending on the SD card's way, over one link.
            if (!serial)
                row("photo of a day file", true)
                    << true << "FR.cgi"
                    << "IM000106" << 0 << true << unanswered << 4 << 4 << 12 << 12 << 3;
            for (const bool fromHere : {false, true}) {
                row("log piece", fromHere)
                    << false << "log.cgi"
                    << "initial=5&size=5" << 0 << fromHere << unanswered << 5 << 5 << 1 << 1 << 0;
                row("day file", fromHere)
                    << true << "FR.cgi"
                    << "2024_11" << 0 << fromHere << unanswered << 4 << 4 << 1 << 1 << 0;
            }
            row("unit read after a day file", true)
                << true << "config.cgi"
                << "getItem=6" << 1 << true << unanswered << 4 << 4 << 1 << 1 << 0;
        }
    }

    void silentKioskEndsTheSync()
    {
        QFETCH(QString, link);
        QFETCH(bool, sdCard);
        QFETCH(QString, cgi);
        QFETCH(QString, containing);
        QFETCH(int, passing);
        QFETCH(bool, fromHere);
        QFETCH(QString, error);
        QFETCH(int, stored);
        QFETCH(int, photos);
        QFETCH(int, unanswered);
        QFETCH(int, sent);
        QFETCH(int, probes);
        // Each unanswered transmission costs one reply time-out.
        api->SetReplyTimeout(300);
        QVERIFY(Connect(link));
        AddLogsWithPhotos(sdCard);
        for (int i = 0; i < passing; ++i)
            kiosk->Script(TEmulatorStep().For(cgi).Containing(containing));
        TEmulatorStep silence = TEmulatorStep().For(cgi).Containing(containing);
        kiosk->Script(fromHere ? silence.SilentFromHere() : silence.Silent().Always());

        TLog log;
        const TCommsManagerResult result = SyncWithPhotos(sdCard, log);
        QCOMPARE(result.ErrorString(), error);
        QCOMPARE(StoredRows(), stored);
        QCOMPARE(DistinctStoredRows(), stored);
        QCOMPARE(log.Size(), stored);
        QCOMPARE(store->Read("SELECT count(*) FROM DeviceImages;").trimmed().toInt(), photos);
        const TLastLogRecord bookmark = store->database->GetLastLogRecord(kSerial);
        QVERIFY(bookmark.Key().Matches(TLogRecordKey::Of(log.Back())));

        const QList<TEmulatorRequest> requests = kiosk->Requests();
        int answered = passing;
        const auto first
            = std::find_if(requests.begin(), requests.end(), [&](const TEmulatorRequest &request) {
                  return silence.AppliesTo(request) && answered-- == 0;
              });
        QCOMPARE(int(requests.end() - first), sent);
        QCOMPARE(fromHere ? kiosk->RequestsSinceSilent()
                          : int(std::count_if(first, requests.end(),
                                              [&](const TEmulatorRequest &request) {
                                                  return silence.AppliesTo(request);
                                              })),
                 unanswered);
        QCOMPARE(Texts(requests, "status.cgi").size(), probes);
    }

    // A download with photos and units whose last photo goes unanswered while the kiosk still
    // answers its status: the photo is left out, and the download's success that follows is not
    // taken for a failed link, so the kiosk's unit is still read.
    void skippedLastPhotoKeepsTheUnitRead()
    {
        api->SetReplyTimeout(200);
        ring->AddRecords(3, kFirst, 60, true);
        for (int photo = 0; photo < 3; ++photo)
            card->AddFile(TCommsAPI::ImagePathFolders(photo), Jpeg());
        state->SetConfigValue(6, 3);
        kiosk->Script(TEmulatorStep().For("FR.cgi").Containing("IM000002").Silent().Always());
        TLog log;
        const TCommsManagerResult result = api->DownloadInternalLog(
            log, TLogRecordNo(0), 3, LogFlagShowIndex | LogFlagPhotos | LogFlagUnits);
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), 3);
        QCOMPARE(int(log.Row(1).ValidImages().size()), 1);
        QCOMPARE(int(log.Row(2).ValidImages().size()), 0);
        QCOMPARE(Texts(kiosk->Requests(), "status.cgi").size(), 1);
        QCOMPARE(Texts(kiosk->Requests(), "config.cgi"), QStringList{"config.cgi?getItem=6"});
        QCOMPARE(log.Units().ToInt(), 3);
        QCOMPARE(result.Skipped(),
                 QStringList{QStringLiteral("IM000002.JPG of record 2 of %1 %2: no answer in time")
                                 .arg(log.Row(2).DateText(), log.Row(2).TimeText())});
    }

    // An SD-card log whose one photo comes too late on every read while the kiosk answers all
    // else: the rows are whole, and the result names the photo and the row left without it.
    void sdCardDownloadNamesThePhotoLateOnEveryRead()
    {
        api->SetReplyTimeout(200);
        QString text;
        for (int i = 0; i < 3; ++i)
            text += TEmulatedKioskLog::Line(kSerial, kFirst.addSecs(i * 60), 100 + i)
                    + QStringLiteral("\r\n");
        ring->SetSDCardLog(text);
        for (int photo = 100; photo < 103; ++photo)
            card->AddFile(TCommsAPI::ImagePathFolders(photo), Jpeg());
        kiosk->Script(TEmulatorStep().For("FR.cgi").Containing("IM000101").Delayed(600).Always());
        TLog log;
        const TCommsManagerResult result = api->DownloadSDCardLog(log, LogFlagPhotos);
        QCOMPARE(log.Size(), 3);
        // Three reads of three transmissions each, then the kiosk's status, which it answers.
        QCOMPARE(Texts(kiosk->Requests(), "FR.cgi").filter("IM000101").size(), 9);
        QCOMPARE(int(log.Row(1).ValidImages().size()), 0);
        QCOMPARE(int(log.Row(0).ValidImages().size() + log.Row(2).ValidImages().size()), 2);
        QCOMPARE(result.Skipped(),
                 QStringList{QStringLiteral("IM000101.JPG of the row of %1 %2: no answer in time")
                                 .arg(log.Row(1).DateText(), log.Row(1).TimeText())});
    }

    // A photo the kiosk cannot give ends the piece's photos only for the kiosk errors that end
    // every later read too; the piece is then not stored. A missing or corrupt photo is left
    // out and its row stored.
    void photoFailuresInASync_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        // Why the row stored without its photo is named so in the result.
        QTest::addColumn<QString>("skipped");
        QTest::newRow("SD card missing") << "SDCard Missing"
                                         << "Failed to download images: SDCard Missing"
                                         << "";
        QTest::newRow("timed out") << "Timed Out"
                                   << "Failed to download images: Timed Out"
                                   << "";
        QTest::newRow("access denied") << "Access Denied"
                                       << "Failed to download images: Access Denied"
                                       << "";
        QTest::newRow("missing photo") << "File Not Found"
                                       << ""
                                       << "File Not Found";
        QTest::newRow("corrupt photo") << "corrupt"
                                       << ""
                                       << "Invalid Image";
    }

    void photoFailuresInASync()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        QFETCH(QString, skipped);
        ring->AddRecords(3, kFirst, 60, true);
        for (int photo = 0; photo < 3; ++photo)
            card->AddFile(TCommsAPI::ImagePathFolders(photo), Jpeg());
        if (failure == "corrupt")
            card->AddFile(TCommsAPI::ImagePathFolders(1), Jpeg().left(40));
        else
            card->SetReadError(TCommsAPI::ImagePathFolders(1), failure);
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFF, {});
        QCOMPARE(result.ErrorString(), error);
        QCOMPARE(StoredRows(), error.isEmpty() ? 3 : 0);
        QCOMPARE(store->Read("SELECT count(*) FROM DeviceImages;").trimmed(),
                 QString(error.isEmpty() ? "2" : "0"));
        QCOMPARE(Texts(kiosk->Requests(), "FR.cgi").filter("IM000002").size(),
                 error.isEmpty() ? 1 : 0);
        QCOMPARE(result.Skipped().size(), skipped.isEmpty() ? 0 : 1);
        if (!skipped.isEmpty()) {
            QCOMPARE(log.Size(), 3);
            QCOMPARE(result.Skipped().first(),
                     QStringLiteral("IM000001.JPG of record 1 of %1 %2: %3")
                         .arg(log.Row(1).DateText(), log.Row(1).TimeText(), skipped));
        }
    }

    // A store refused by the database: nothing appended, the bookmark where it was.
    void failedStore_data()
    {
        QTest::addColumn<bool>("internal");
        QTest::addColumn<QString>("error");
        QTest::newRow("internal") << true << "Failed to add internal logs to database";
        QTest::newRow("SD card") << false << "Failed to add SD card logs to DB";
    }

    void failedStore()
    {
        QFETCH(bool, internal);
        QFETCH(QString, error);
        ring->AddRecords(10, kFirst);
        TLog stored;
        QVERIFY(api->DownloadInternalLog(stored, TLogRecordNo(0), 5, LogFlagShowIndex).Success());
        QVERIFY(store->database->SaveDownloadedLogs(stored, true, true).IsOk());
        if (!internal) {
            card->AddFile("sd:\\SVCLOGS\\2024\\2024_11.CSV",
                          TEmulatedKioskLog::Line(kSerial, kFirst.addDays(1), -1).toUtf8());
            // The bookmarked record has left the ring.
            ring->SetWritePosition(0, false);
        }
        QVERIFY(store->Exec({"CREATE TRIGGER refuse BEFORE INSERT ON DeviceLogs BEGIN SELECT "
                             "RAISE(ABORT, 'refused'); END"}));
        TLog log;
        const TCommsManagerResult result
            = api->SyncLogs(*store->database, Diagnostics(), log, 0xFFFE, {});
        // With the database's reason, and what that means for the records.
        QVERIFY2(result.ErrorString().startsWith(error + ": refused")
                     && result.ErrorString().endsWith(
                         ".\nNothing was lost: the next Sync Log stores these records."),
                 qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), 0);
        QCOMPARE(StoredRows(), 5);
        QCOMPARE(store->database->GetLastLogRecord(kSerial).recordNo, 4);
    }
};

QTEST_MAIN(TestLogSyncFailures)
#include "tst_logsyncfailures.moc"
