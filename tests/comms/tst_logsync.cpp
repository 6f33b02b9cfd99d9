#include "tests/comms/logsyncfixture.h"

#include <QScopeGuard>
#include <QtTest>

#include <algorithm>

using namespace Kestrova;
using namespace Kestrova::logsync;

// Log downloads and synchronisation into the database against a kiosk that answers.
class TestLogSync : public QObject, protected TLogSyncFixture
{
    Q_OBJECT

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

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
        // Asked before each request with the progress as it stands, and told after each piece.
        progress.erase(std::unique(progress.begin(), progress.end()), progress.end());
        QList<QPair<int, int>> pieces;
        for (int done = 0; done <= 40; done += 5)
            pieces.append({done, 40});
        QCOMPARE(progress, pieces);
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

    // One request for the whole log; the progress only says that the run is under way, and a
    // cancel before the request reads nothing.
    void oldFirmwareReadsEverythingAtOnce_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("read") << false;
        QTest::newRow("cancelled") << true;
    }

    void oldFirmwareReadsEverythingAtOnce()
    {
        QFETCH(bool, cancel);
        ring->AddRecords(30, kFirst);
        QList<QPair<int, int>> progress;
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics("1.0700"), log, 0xFFFE,
                                   [&](int done, int total, bool &stop) {
                                       progress.append({done, total});
                                       stop = cancel;
                                   });
        QVERIFY(result.Success());
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.count({0, -1}), progress.size());
        QCOMPARE(Texts(kiosk->Requests(), "log.cgi").filter("size=-1").size(), cancel ? 0 : 1);
        QCOMPARE(StoredRows(), cancel ? 0 : 30);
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

    // New records, then a piece of stored ones whose bookmark the database refuses to move,
    // which ends the run there: the run says what it stored.
    void storedRowsAfterNewOnesAreNoFailure()
    {
        ring->AddRecords(15, kFirst);
        TLog held;
        QVERIFY(api->DownloadInternalLog(held, TLogRecordNo(5), 5, LogFlagShowIndex).Success());
        QVERIFY(store->database->SaveDownloadedLogs(held, true, false).IsOk()); // no bookmark
        QVERIFY(SetBookmark(3, kFirst.addDays(-1))); // a record the kiosk does not hold
        QVERIFY(store->Exec({"CREATE TRIGGER stuck BEFORE UPDATE OF lastLogRecord ON Devices "
                             "WHEN json_extract(NEW.lastLogRecord, '$.recordNo') = 9 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"}));
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFE, {});
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), 5);
        QCOMPARE(StoredRows(), 10);
        QCOMPARE(store->database->GetLastLogRecord(kSerial).recordNo, 4);
    }

    // A kiosk whose clock is more than a day ahead of the computer's: its bookmark, dated ahead,
    // still names the record the kiosk holds, and the next run starts after it.
    void kioskAheadOfTheComputerSyncsFromItsBookmark()
    {
        TKVSettingsBase::SetClock([] { return kFirst.addSecs(-30 * 3600); });
        const auto restore = qScopeGuard([] { TKVSettingsBase::SetClock(nullptr); });
        ring->AddRecords(12, kFirst);
        TLog log;
        TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFE, {});
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), 12);

        ring->AddRecords(3, kFirst.addSecs(3600));
        kiosk->ClearRequests();
        QList<TSyncWay> ways;
        result = api->SyncLogs(*store->database, Diagnostics(), log, 0xFFFE, {},
                               [&ways](TSyncWay way) { ways << way; });
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(log.Size(), 3);
        QCOMPARE(StoredRows(), 15);
        QCOMPARE(ways, QList<TSyncWay>{TSyncWay::InternalMemory});
        const QStringList pieces = Texts(kiosk->Requests(), "log.cgi").filter("size=5");
        QCOMPARE(pieces, QStringList{"log.cgi?downloadInternal&initial=12&size=5&showIndex&vp"});
        // Only the day files go by its date: there the bookmark ahead counts as none.
        QVERIFY(
            !store->database->GetLastLogRecord(kSerial, Database::TKVDatabase::TBookmarkUse::ByDate)
                 .IsValid());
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

    // Cancel pressed while a request of the second piece or day file is under way, over either
    // link: the kiosk is asked nothing more, the piece is not stored, the bookmark stays on the
    // one before and the run ends as a cancelled one. The next run stores the rest.
    void cancelBetweenRequests_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("sdCard");
        QTest::addColumn<QString>("cgi");
        QTest::addColumn<QString>("containing");
        QTest::addColumn<int>("passing"); // matching requests before the one cancelled in
        QTest::addColumn<int>("stored");
        for (const char *link : {"tcp", "serial"}) {
            const auto row = [link](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", link, name) << QString(link);
            };
            row("third photo of the second piece") << false << "FR.cgi"
                                                   << "IM000007" << 0 << 5;
            row("third photo of the second day file") << true << "FR.cgi"
                                                      << "IM000106" << 0 << 4;
            // The other requests of a run, over one link.
            if (QLatin1String(link) != "tcp")
                continue;
            row("bookmark check before the second piece") << false << "log.cgi"
                                                          << "&size=1&" << 0 << 5;
            row("second piece") << false << "log.cgi"
                                << "initial=5&size=5" << 0 << 5;
            row("unit read of the second piece") << false << "config.cgi"
                                                 << "getItem=6" << 1 << 5;
            row("year folder listing") << true << "FO.cgi"
                                       << "2024" << 0 << 0;
            row("second day file") << true << "FR.cgi"
                                   << "2024_11" << 0 << 4;
        }
    }

    void cancelBetweenRequests()
    {
        QFETCH(QString, link);
        QFETCH(bool, sdCard);
        QFETCH(QString, cgi);
        QFETCH(QString, containing);
        QFETCH(int, passing);
        QFETCH(int, stored);
        QVERIFY(Connect(link));
        AddLogsWithPhotos(sdCard);
        const TEmulatorStep pressedIn = TEmulatorStep().For(cgi).Containing(containing);
        const auto matching = [&] {
            const QList<TEmulatorRequest> requests = kiosk->Requests();
            return int(
                std::count_if(requests.begin(), requests.end(),
                              [&](const TEmulatorRequest &r) { return pressedIn.AppliesTo(r); }));
        };
        const TSyncProgressCallback callback
            = [&](int, int, bool &cancel) { cancel = matching() > passing; };

        TLog log;
        const TCommsManagerResult result
            = sdCard ? api->SyncSDCardLogs(*store->database, Diagnostics(), log, 0xFFFF, callback)
                     : api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFF, callback);
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(matching(), passing + 1);
        QVERIFY(pressedIn.AppliesTo(kiosk->LastRequest()));
        QCOMPARE(log.Size(), stored);
        VerifyStored(stored, log);

        const TCommsManagerResult resumed = SyncWithPhotos(sdCard, log);
        QVERIFY2(resumed.Success(), qPrintable(resumed.ErrorString()));
        VerifyStored(12, log);
    }

    void cancelAfterTheFirstPiece()
    {
        ring->AddRecords(20, kFirst);
        TLog log;
        const TCommsManagerResult result
            = api->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFE,
                                   [](int done, int, bool &cancel) { cancel = done > 0; });
        QVERIFY(result.Success());
        QCOMPARE(log.Size(), 5);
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
        QList<QPair<int, int>> progress;
        TLog log;
        TCommsManagerResult result = api->SyncLogs(*store->database, Diagnostics(), log, 0xFFFE,
                                                   [&progress](int done, int total, bool &) {
                                                       progress.append({done, total});
                                                   });
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        // No total while the folders are listed; then one piece a file.
        progress.erase(std::unique(progress.begin(), progress.end()), progress.end());
        QCOMPARE(progress, (QList<QPair<int, int>>{{0, 0}, {0, 2}, {1, 2}, {2, 2}}));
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

    // The service log's rows carry no record numbers: a run of the SD-card way puts the bookmark
    // on the kiosk's newest record of internal memory that the files hold (files may lag a few
    // records behind), so the next run reads internal memory; each record is stored once.
    void sdCardRunBookmarksTheNewestRecordTheFilesHold_data()
    {
        QTest::addColumn<int>("inFiles"); // of the 6 records internal memory holds
        QTest::addColumn<int>("bookmark");
        QTest::newRow("files hold the newest record") << 6 << 5;
        QTest::newRow("files behind internal memory") << 5 << 4;
    }

    void sdCardRunBookmarksTheNewestRecordTheFilesHold()
    {
        QFETCH(int, inFiles);
        QFETCH(int, bookmark);
        const auto write = [this](int records, int inFile) {
            ring->AddRecords(records - ring->WritePosition(),
                             kFirst.addSecs(60 * ring->WritePosition()));
            QByteArray lines;
            for (int record = 0; record < inFile; ++record)
                lines += ring->Record(record).toUtf8() + "\r\n";
            card->AddFile("sd:\\SVCLOGS\\2024\\2024_10.CSV", lines);
        };
        write(6, inFiles);
        TLog log;
        TCommsManagerResult result
            = api->SyncSDCardLogs(*store->database, Diagnostics(), log, 0xFFFE, {});
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(StoredRows(), inFiles);
        const TLastLogRecord bookmarked = store->database->GetLastLogRecord(kSerial);
        QCOMPARE(bookmarked.recordNo, bookmark);
        if (bookmark >= 0)
            QCOMPARE(QDateTime(bookmarked.date, bookmarked.time), kFirst.addSecs(60 * bookmark));

        write(8, 8);
        QList<TSyncWay> ways;
        result = api->SyncLogs(*store->database, Diagnostics(), log, 0xFFFE, {},
                               [&ways](TSyncWay way) { ways << way; });
        QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
        QCOMPARE(ways,
                 QList<TSyncWay>{bookmark >= 0 ? TSyncWay::InternalMemory : TSyncWay::SDCard});
        QCOMPARE(StoredRows(), 8);
        QCOMPARE(store->Read("SELECT count(DISTINCT date || time) FROM DeviceLogs;").trimmed(),
                 QString("8"));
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
};

QTEST_MAIN(TestLogSync)
#include "tst_logsync.moc"
