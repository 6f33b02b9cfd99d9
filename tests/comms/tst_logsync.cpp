#include "comms/TCommsAPI.h"
#include "comms/TDirectoryListing.h"
#include "database/TDeviceStateTable.h"
#include "records/TDiagnostics.h"
#include "records/TLastLogRecord.h"
#include "records/TLog.h"
#include "records/TLogRecordKey.h"
#include "tests/comms/keyphrasefixture.h"
#include "tests/database/storefixture.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedKioskLog.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace Kestrova;

namespace {

const QString kSerial = QStringLiteral("00012345");
const QDateTime kFirst(QDate(2024, 1, 10), QTime(8, 0, 0));

QByteArray Jpeg()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

QStringList Texts(const QList<TEmulatorRequest> &requests, const QString &cgi = QString())
{
    QStringList texts;
    for (const TEmulatorRequest &request : requests) {
        if (cgi.isEmpty() || request.cgi == cgi)
            texts << request.text;
    }
    return texts;
}

} // namespace

class TestLogSync : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TStoreFixture> store;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedKioskLog> ring;
    std::unique_ptr<TEmulatedSDCard> card;
    std::unique_ptr<TCommsAPI> api;

    TDiagnostics Diagnostics(const QString &firmware = QStringLiteral("1.0900")) const
    {
        TDiagnostics diagnostics;
        diagnostics.ParseXml(ring->DiagnosticsBody(firmware));
        return diagnostics;
    }

    // The bookmark of the kiosk, as the store writes it.
    bool SetBookmark(int recordNo, const QDateTime &when)
    {
        TLastLogRecord bookmark;
        bookmark.recordNo = recordNo;
        bookmark.date = when.date();
        bookmark.time = when.time();
        return store->database->DeviceStateTable()
            .SetJsonColumn(bookmark.ToJson(), 9, QStringLiteral("serial"), kSerial)
            .IsOk();
    }

    int StoredRows() const
    {
        return store->Read("SELECT count(*) FROM DeviceLogs;").trimmed().toInt();
    }
    // (Re)opens the link to the kiosk over loopback TCP or its pseudo-terminal.
    bool Connect(const QString &kind)
    {
        api->CloseConnectionBlocking();
        TCommsManagerSettings settings(128, QString(),
                                       kind == "tcp" ? TCommsManagerSettings::LinkEthernet
                                                     : TCommsManagerSettings::LinkComPort);
        if (kind == "tcp")
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        else
            settings.SetSerialPortName(kiosk->SerialPath());
        return api->SetConfig(settings) && api->OpenConnectionBlocking();
    }

    // The rows stored: as many as expected, none twice, each with its photo, the file whole,
    // and the bookmark on the last row the synchronisations delivered.
    void VerifyStored(int rows, const TLog &delivered)
    {
        QCOMPARE(StoredRows(), rows);
        QCOMPARE(DistinctStoredRows(), rows);
        QCOMPARE(store
                     ->Read("SELECT count(*) FROM DeviceLogs WHERE imageName1 <> 'IM_None' AND "
                            "DeviceLogsID NOT IN "
                            "(SELECT DeviceLogsID FROM DeviceImages);")
                     .trimmed(),
                 QString("0"));
        QCOMPARE(store->Read("PRAGMA integrity_check;").trimmed(), QString("ok"));
        // Service-log rows carry no record number: their bookmark is the newest stored row.
        const TLastLogRecord bookmark = store->database->GetLastLogRecord(kSerial);
        if (delivered.Size() == 0)
            QVERIFY(!bookmark.date.isValid());
        else
            QVERIFY(bookmark.Key().Matches(TLogRecordKey::Of(delivered.Back())));
    }

    // Twelve records with photos: in the internal log (pieces of five on SQLite, photos 0 to
    // 11), or in three service-log files of four records each (photos 100 to 111).
    void AddLogsWithPhotos(bool sdCard)
    {
        if (sdCard) {
            for (int file = 0; file < 3; ++file) {
                QByteArray text;
                for (int i = 0; i < 4; ++i)
                    text += TEmulatedKioskLog::Line(kSerial, kFirst.addDays(file).addSecs(i * 60),
                                                    100 + file * 4 + i)
                                .toUtf8()
                            + "\r\n";
                card->AddFile(QStringLiteral("sd:\\SVCLOGS\\2024\\2024_%1.CSV").arg(10 + file),
                              text);
            }
        } else {
            ring->AddRecords(12, kFirst, 60, true);
        }
        for (int photo = 0; photo < 112; ++photo)
            card->AddFile(TCommsAPI::ImagePathFolders(photo), Jpeg());
    }

    TCommsManagerResult SyncWithPhotos(bool sdCard, TLog &log)
    {
        return sdCard ? api->SyncSDCardLogs(*store->database, Diagnostics(), log, 0xFFFF, {})
                      : api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFF, {});
    }

    int DistinctStoredRows() const
    {
        return store
            ->Read("SELECT count(*) FROM (SELECT DISTINCT recordNo, date, time FROM DeviceLogs);")
            .trimmed()
            .toInt();
    }

private slots:
    void init()
    {
        store = std::make_unique<TStoreFixture>();
        QVERIFY(store->initialised);
        QVERIFY(store->Exec({"INSERT INTO Devices (serial, connected) VALUES ('00012345', 1)"}));
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        state->SetConfigValue(6, 10);
        ring = std::make_unique<TEmulatedKioskLog>(*kiosk, kSerial);
        card = std::make_unique<TEmulatedSDCard>(*kiosk);
        api = std::make_unique<TCommsAPI>();
        TCommsManagerSettings settings(128, QString(), TCommsManagerSettings::LinkEthernet);
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        QVERIFY(api->SetConfig(settings) && api->OpenConnectionBlocking());
    }

    void cleanup()
    {
        api.reset();
        card.reset();
        ring.reset();
        state.reset();
        kiosk.reset();
        store.reset();
    }

    void downloadRequests_data()
    {
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("wire");
        QTest::newRow("whole ring, index")
            << -1 << 250 << 0x0A << "log.cgi?downloadInternal&initial=-1&size=250&showIndex";
        QTest::newRow("chunk") << 120 << 25 << 0x02
                               << "log.cgi?downloadInternal&initial=120&size=25&showIndex";
        QTest::newRow("vp") << 0 << -1 << 0x06
                            << "log.cgi?downloadInternal&initial=0&size=-1&showIndex&vp";
        QTest::newRow("outside the ring")
            << 8000 << 1 << 0 << "log.cgi?downloadInternal&initial=-1&size=1";
    }

    void downloadRequests()
    {
        QFETCH(int, initial);
        QFETCH(int, size);
        QFETCH(int, flags);
        QFETCH(QString, wire);
        TLog log;
        QVERIFY(api->DownloadInternalLog(log, TLogRecordNo(initial), size, flags).Success());
        QCOMPARE(Texts(kiosk->Requests()).first(), wire);
    }

    void downloadReplies()
    {
        ring->AddRecords(3, kFirst);
        TLog log;
        QVERIFY(api->DownloadInternalLog(log, TLogRecordNo(0), 3, LogFlagShowIndex).Success());
        QCOMPARE(log.Size(), 3);
        QCOMPARE(log.Name(), kSerial);
        QCOMPARE(log.Row(2).RecordNo().Value(), 2);

        // An XML reply is no log: the log stays as it was.
        kiosk->Script(
            TEmulatorStep().For("log.cgi").Answering(TEmulatorAnswer::Success("log.cgi")));
        QVERIFY(api->DownloadInternalLog(log, TLogRecordNo(0), 3, 0).Success());
        QCOMPARE(log.Size(), 3);

        // Read up to the first NUL byte.
        const QByteArray text = TEmulatedKioskLog::Line(kSerial, kFirst, -1).toUtf8()
                                + QByteArray("\r\n\0", 3)
                                + TEmulatedKioskLog::Line(kSerial, kFirst.addSecs(5), -1).toUtf8();
        kiosk->Script(
            TEmulatorStep().For("log.cgi").Answering(TEmulatorAnswer::Chunked(text, "LOG.CSV")));
        QVERIFY(api->DownloadSDCardLog(log, 0).Success());
        QCOMPARE(log.Size(), 1);

        // A missing single record.
        TLogRow row;
        QCOMPARE(api->DownloadInternalLogRecord(50, row).ErrorString(),
                 QString("Log row didn't exist"));
    }

    void unitsFromTheKiosk_data()
    {
        QTest::addColumn<int>("kioskUnits");
        QTest::addColumn<bool>("relabelled");
        QTest::newRow("same unit") << 10 << false;
        QTest::newRow("other unit") << 3 << true;
    }

    void unitsFromTheKiosk()
    {
        QFETCH(int, kioskUnits);
        QFETCH(bool, relabelled);
        ring->AddRecords(2, kFirst);
        state->SetConfigValue(6, quint32(kioskUnits));
        TLog plain;
        QVERIFY(api->DownloadInternalLog(plain, TLogRecordNo(0), 2, 0).Success());
        TLog log;
        QVERIFY(api->DownloadInternalLog(log, TLogRecordNo(0), 2, LogFlagUnits).Success());
        QCOMPARE(log.Units().ToInt(), relabelled ? kioskUnits : plain.Units().ToInt());
        QVERIFY(Texts(kiosk->Requests()).contains("config.cgi?getItem=6"));
    }

    void serviceLogFiles()
    {
        QVERIFY(ServiceLogFileLess("2021_9.CSV", "2021_10.CSV"));
        QVERIFY(ServiceLogFileLess("NOTES.TXT", "2021_9.CSV"));
        QVERIFY(!ServiceLogFileLess("2021_10.CSV", "2021_9.CSV"));

        TDirectoryListing listing;
        listing.path = QStringLiteral("sd:\\SVCLOGS\\2021");
        for (const char *name : {"2021_46.CSV", "2021_44.CSV", "2020_300.CSV", "2021_45.CSV"})
            listing.entries.append({TDirectoryEntry::File, QString::fromLatin1(name)});
        QCOMPARE(
            TCommsAPI::ListServiceLogFiles(listing, 2021, 45),
            QStringList({"sd:\\SVCLOGS\\2021\\2021_45.CSV", "sd:\\SVCLOGS\\2021\\2021_46.CSV"}));
        QCOMPARE(TCommsAPI::ListServiceLogFiles(listing, -1, -1).size(), 4);
    }

    void findSyncStart_data()
    {
        QTest::addColumn<int>("bookmark");
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("kioskError");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("start");
        QTest::newRow("last of the ring still there") << 7695 << 0 << "" << true << 0;
        QTest::newRow("one second apart") << 7695 << 1 << "" << true << -1;
        QTest::newRow("record gone") << 9 << 0 << "" << true << -1;
        QTest::newRow("kiosk error") << 7695 << 0 << "SDCard Missing" << false << -1;
    }

    void findSyncStart()
    {
        QFETCH(int, bookmark);
        QFETCH(int, offsetSeconds);
        QFETCH(QString, kioskError);
        QFETCH(bool, success);
        QFETCH(int, start);
        ring->SetWritePosition(7690, false);
        ring->AddRecords(6, kFirst); // 7690 to 7695
        QVERIFY(SetBookmark(bookmark, kFirst.addSecs(5 * 60 + offsetSeconds)));
        if (!kioskError.isEmpty())
            kiosk->Script(TEmulatorStep().For("log.cgi").Answering(
                TEmulatorAnswer::Failure("log.cgi", kioskError)));
        TLogRecordNo found(5);
        const TCommsManagerResult result = api->FindSyncStart(*store->database, kSerial, found);
        QCOMPARE(result.Success(), success);
        QCOMPARE(found.Value(), start);
    }

    // From an empty database, then the records added since, in chunks sized for SQLite.
    void firstAndIncrementalSync()
    {
        ring->AddRecords(40, kFirst);
        QList<QPair<int, int>> progress;
        const TSyncProgressCallback callback = [&progress](int done, int total, bool &) {
            progress.append({done, total});
        };
        TLog log;
        TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFE, callback);
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), 40);
        QCOMPARE(StoredRows(), 40);
        QCOMPARE(progress.first(), qMakePair(5, 40));
        QCOMPARE(progress.last(), qMakePair(40, 40));
        QVERIFY(Texts(kiosk->Requests())
                    .contains("log.cgi?downloadInternal&initial=-1&size=5&showIndex&vp"));
        QCOMPARE(store->database->GetLastLogRecord(kSerial).recordNo, 39);

        ring->AddRecords(12, kFirst.addDays(1));
        kiosk->ClearRequests();
        result = api->SyncLogs(*store->database, Diagnostics(), log, 0xFFFE, {});
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), 12);
        QCOMPARE(log.Row(0).RecordNo().Value(), 40);
        QCOMPARE(StoredRows(), 52);
        // From the bookmark on, through the internal log with "vp".
        QVERIFY(Texts(kiosk->Requests())
                    .contains("log.cgi?downloadInternal&initial=40&size=5&showIndex&vp"));
    }

    void syncAcrossTheWrap()
    {
        ring->SetWritePosition(7680, true);
        ring->AddRecords(11, kFirst); // 7680 to 7690
        QVERIFY(SetBookmark(7690, kFirst.addSecs(10 * 60)));
        ring->AddRecords(10, kFirst.addDays(1)); // 7691 to 7695 and 0 to 4
        TLog log;
        const TCommsManagerResult result
            = api->SyncLogs(*store->database, Diagnostics(), log, 0xFFFE, {});
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), 10);
        QCOMPARE(log.Row(4).RecordNo().Value(), 7695);
        QCOMPARE(log.Row(5).RecordNo().Value(), 0);
        QCOMPARE(StoredRows(), 10);
        QCOMPARE(store->database->GetLastLogRecord(kSerial).recordNo, 4);
    }

    // Every record of the ring new: the run reads it to the end, then asks where to go on, as
    // any run does, and finds the kiosk's newest record there.
    void syncAcrossTheWholeRing()
    {
        ring->SetWritePosition(100, true); // every slot written, the oldest at 100
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFE, {});
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), TEmulatedKioskLog::kRingSize);
        QCOMPARE(DistinctStoredRows(), TEmulatedKioskLog::kRingSize);
        QCOMPARE(store->database->GetLastLogRecord(kSerial).recordNo, 99);
        const QStringList asked = Texts(kiosk->Requests());
        QCOMPARE(asked.mid(asked.size() - 3),
                 QStringList({"log.cgi?downloadInternal&initial=7600&size=250&showIndex&vp",
                              "config.cgi?getItem=6",
                              "log.cgi?downloadInternal&initial=99&size=1&showIndex"}));
    }

    void oldFirmwareReadsEverythingAtOnce()
    {
        ring->AddRecords(30, kFirst);
        QList<QPair<int, int>> progress;
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics("1.0700"), log, 0xFFFE,
                                   [&progress](int done, int total, bool &cancel) {
                                       progress.append({done, total});
                                       cancel = true;
                                   });
        QVERIFY(result.Success());
        QCOMPARE(progress, (QList<QPair<int, int>>{{0, -1}}));
        QCOMPARE(Texts(kiosk->Requests(), "log.cgi").filter("size=-1").size(), 1);
        QCOMPARE(StoredRows(), 30);
    }

    void chunkOfStoredRowsMovesTheBookmark()
    {
        ring->AddRecords(10, kFirst);
        TLog all;
        QVERIFY(api->DownloadInternalLog(all, TLogRecordNo(0), 10, LogFlagShowIndex).Success());
        QVERIFY(store->database->SaveDownloadedLogs(all, true, false).IsOk()); // no bookmark moved
        QVERIFY(SetBookmark(4, kFirst.addSecs(4 * 60)));
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFE, {});
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), 0);
        QCOMPARE(StoredRows(), 10);
        QCOMPARE(store->database->GetLastLogRecord(kSerial).recordNo, 9);
    }

    // Without storing, the bookmark never moves: the loop ends instead of asking for ever.
    void chunkLoopEndsWhenNothingMoves()
    {
        ring->AddRecords(20, kFirst);
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, LogFlagShowIndex, {});
        QVERIFY(result.Success());
        QCOMPARE(log.Size(), 5);
        QCOMPARE(StoredRows(), 0);
        QCOMPARE(Texts(kiosk->Requests(), "log.cgi").filter("size=5").size(), 1);
    }

    // Kiosks whose answers do not follow the requests: one jumping back and forth, one sending
    // records twice, one sending a record at a time. Each record is stored once, and the run
    // ends at a piece that brings no record number it has not seen, after at most the pieces
    // one ring of records needs.
    void oddAnswersEndTheRun_data()
    {
        QTest::addColumn<QList<QList<int>>>("pieces"); // served in turn; none: as asked
        QTest::addColumn<int>("limit");                // records per answer; -1: as asked
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("requests");
        const auto run = [](int first, int last) {
            QList<int> numbers;
            for (int n = first; n <= last; ++n)
                numbers << n;
            return numbers;
        };
        QTest::newRow("jumping back and forth")
            << QList<QList<int>>{run(11, 15), run(25, 29), run(16, 20)} << -1 << 40 << 15 << 4;
        QTest::newRow("records twice and thrice")
            << QList<QList<int>>{{11, 12, 12, 13, 13, 13, 14, 15}} << -1 << 40 << 5 << 2;
        QTest::newRow("one record at a time") << QList<QList<int>>{} << 1 << 40 << 40 << 40;
        // 1,100 new records are asked for 250 at a time; each answer repeats 249 records and
        // brings one new one. The run stops once it has received a ring of records and a piece
        // more: 32 answers of 250.
        QList<QList<int>> oneNewEach;
        for (int piece = 0; piece < 40; ++piece)
            oneNewEach << run(0, 248) + QList<int>{249 + piece};
        QTest::newRow("a new record with every answer") << oneNewEach << -1 << 1100 << 281 << 32;
    }

    void oddAnswersEndTheRun()
    {
        QFETCH(QList<QList<int>>, pieces);
        QFETCH(int, limit);
        QFETCH(int, written);
        QFETCH(int, stored);
        QFETCH(int, requests);
        ring->AddRecords(written, kFirst);
        ring->ServePieces(pieces);
        ring->SetAnswerLimit(limit);
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFE, {});
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), stored);
        QCOMPARE(StoredRows(), stored);
        QCOMPARE(DistinctStoredRows(), stored);
        QStringList asked = Texts(kiosk->Requests(), "log.cgi");
        asked.erase(std::remove_if(asked.begin(), asked.end(),
                                   [](const QString &text) { return text.contains("&size=1&"); }),
                    asked.end());
        QCOMPARE(asked.size(), requests);
    }

    void cancelAfterTheFirstPiece()
    {
        ring->AddRecords(20, kFirst);
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFE,
                                   [](int, int, bool &cancel) { cancel = true; });
        QVERIFY(result.Success());
        QCOMPARE(StoredRows(), 5);
        QCOMPARE(store->database->GetLastLogRecord(kSerial).recordNo, 4);
    }

    // The bookmark's day and the days after it, from its year's folder on.
    void serviceLogsFromTheSDCard()
    {
        const QDateTime bookmark(QDate(2021, 2, 14), QTime(12, 0, 0));
        QVERIFY(SetBookmark(3, bookmark)); // not in the (empty) internal log
        card->AddFile("sd:\\SVCLOGS\\2020\\2020_300.CSV",
                      TEmulatedKioskLog::Line(kSerial, bookmark.addDays(-60), -1).toUtf8());
        for (int day : {44, 45, 46}) {
            const QDateTime when = QDateTime(QDate(2021, 1, 1), QTime(9, 0)).addDays(day - 1);
            QByteArray text;
            for (int i = 0; i < 3; ++i)
                text += TEmulatedKioskLog::Line(kSerial, when.addSecs(i * 3600), -1).toUtf8()
                        + "\r\n";
            card->AddFile(QStringLiteral("sd:\\SVCLOGS\\2021\\2021_%1.CSV").arg(day), text);
        }
        int pieces = 0;
        TLog log;
        TCommsManagerResult result = api->SyncLogs(*store->database, Diagnostics(), log, 0xFFFE,
                                                   [&pieces](int, int total, bool &) {
                                                       ++pieces;
                                                       QCOMPARE(total, 2);
                                                   });
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(pieces, 2);
        QCOMPARE(Texts(kiosk->Requests(), "FR.cgi"),
                 QStringList({"FR.cgi?P=sd%3A%5CSVCLOGS%5C2021%5C2021_45.CSV",
                              "FR.cgi?P=sd%3A%5CSVCLOGS%5C2021%5C2021_46.CSV"}));
        QVERIFY(!Texts(kiosk->Requests(), "FO.cgi").join(' ').contains("2020"));
        QCOMPARE(StoredRows(), 6);

        // Read again: every row is stored already, nothing more is.
        result = api->SyncSDCardLogs(*store->database, Diagnostics(), log, 0xFFFE, {});
        QVERIFY(result.Success());
        QCOMPARE(log.Size(), 0);
        QCOMPARE(StoredRows(), 6);
    }

    void photosOfNewRowsOnly()
    {
        ring->AddRecords(3, kFirst, 60, true);
        for (int photo = 0; photo < 6; ++photo)
            card->AddFile(TCommsAPI::ImagePathFolders(photo), Jpeg());
        TLog log;
        QVERIFY(api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFF, {}).Success());
        QCOMPARE(Texts(kiosk->Requests(), "FR.cgi").size(), 3);
        ring->AddRecords(3, kFirst.addDays(1), 60, true);
        kiosk->ClearRequests();
        QVERIFY(api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFF, {}).Success());
        QCOMPARE(Texts(kiosk->Requests(), "FR.cgi"),
                 QStringList({"FR.cgi?P=sd%3A%2FIMAGES%2FIF000000%2FIM000003.JPG",
                              "FR.cgi?P=sd%3A%2FIMAGES%2FIF000000%2FIM000004.JPG",
                              "FR.cgi?P=sd%3A%2FIMAGES%2FIF000000%2FIM000005.JPG"}));
        QCOMPARE(store->Read("SELECT count(*) FROM DeviceImages;").trimmed(), QString("6"));
    }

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
    // photos, and the bookmark stays on the last of them.
    void silentKioskEndsTheSync_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("sdCard");
        QTest::addColumn<QString>("cgi");
        QTest::addColumn<QString>("containing");
        QTest::addColumn<int>("passing");   // matching requests answered before the silence
        QTest::addColumn<bool>("fromHere"); // silent from there on, or that request alone
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("stored");     // rows
        QTest::addColumn<int>("photos");     // of the rows stored
        QTest::addColumn<int>("unanswered"); // requests the kiosk left unanswered
        QTest::addColumn<int>("sent");       // requests from the first unanswered one on
        QTest::addColumn<int>("probes");     // status requests
        for (const char *link : {"tcp", "serial"}) {
            const auto row = [link](const char *what, bool fromHere) -> QTestData & {
                return QTest::addRow("%s: %s, %s", link, what, fromHere ? "then nothing" : "alone")
                       << QString(link);
            };
            // Photo 7 is asked three times of three transmissions; then the status. The rest of
            // the sync: photos 8 and 9; the third piece's bookmark check, rows, unit and photos
            // 10 and 11; the last bookmark check.
            row("photo", false) << false << "FR.cgi"
                                << "IM000007" << 0 << false << true << 12 << 11 << 9 << 18 << 1;
            row("photo", true) << false << "FR.cgi"
                               << "IM000007" << 0 << true << false << 5 << 5 << 12 << 12 << 3;
            // The same ending on the SD card's way, over one link.
            if (QLatin1String(link) == "tcp")
                row("photo of a day file", true)
                    << true << "FR.cgi"
                    << "IM000106" << 0 << true << false << 4 << 4 << 12 << 12 << 3;
            for (const bool fromHere : {false, true}) {
                row("log piece", fromHere)
                    << false << "log.cgi"
                    << "initial=5&size=5" << 0 << fromHere << false << 5 << 5 << 1 << 1 << 0;
                row("day file", fromHere)
                    << true << "FR.cgi"
                    << "2024_11" << 0 << fromHere << false << 4 << 4 << 1 << 1 << 0;
            }
            row("unit read after a day file", true)
                << true << "config.cgi"
                << "getItem=6" << 1 << true << false << 4 << 4 << 1 << 1 << 0;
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
        QFETCH(bool, succeeds);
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
        QCOMPARE(result.ErrorString(), succeeds ? QString() : QString("Failed to send command"));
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

    // A photo the kiosk cannot give ends the piece's photos only for the kiosk errors that end
    // every later read too; the piece is then not stored. A missing or corrupt photo is left
    // out and its row stored.
    void photoFailuresInASync_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        QTest::newRow("SD card missing") << "SDCard Missing"
                                         << "Failed to download images: SDCard Missing";
        QTest::newRow("timed out") << "Timed Out"
                                   << "Failed to download images: Timed Out";
        QTest::newRow("access denied") << "Access Denied"
                                       << "Failed to download images: Access Denied";
        QTest::newRow("missing photo") << "File Not Found"
                                       << "";
        QTest::newRow("corrupt photo") << "corrupt"
                                       << "";
    }

    void photoFailuresInASync()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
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
        QCOMPARE(result.ErrorString(), error);
        QCOMPARE(log.Size(), 0);
        QCOMPARE(StoredRows(), 5);
        QCOMPARE(store->database->GetLastLogRecord(kSerial).recordNo, 4);
    }
};

QTEST_MAIN(TestLogSync)
#include "tst_logsync.moc"
