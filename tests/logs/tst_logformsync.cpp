// The log page with the application database: synchronisation from the emulated kiosk into a
// real SQLite file (the way chosen, piece sizes, photos, cancel), the device list and the Sync
// Log button.

#include "logformfixture.h"

#include "comms/singletonregistry.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "foundation/TKVUSettings.h"
#include "foundation/sharedfunctions.h"
#include "logs/TLogGraph.h"
#include "logs/TLogRecordPages.h"
#include "logs/TLogReportForm.h"
#include "logs/TLogTableModel.h"
#include "logs/TLogTableModelSQL.h"
#include "records/TLastLogRecord.h"
#include "tests/support/emulator/TDuringRequest.h"
#include "tests/support/logfixture/TLogFixture.h"
#include "tests/support/sqlfixture.h"

#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtTest>

#include <atomic>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

QtMessageHandler defaultHandler = nullptr;

// As the program does: a corrupt-data warning of the image reader marks the image as corrupt.
void FlagCorruptImages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("Corrupt JPEG data")))
        SetCorruptJpegFlag();
    else if (defaultHandler)
        defaultHandler(type, context, text);
}

const QDateTime kFirst(QDate(2024, 1, 10), QTime(8, 0, 0));
constexpr quint64 kSDCardInserted = 0x2000;
constexpr quint64 kSyncingToSD = 0x8000;

// The computer's clock for one test: from the start given, a second on at every look and the
// days set on; the real clock again at the end.
struct TMovingClock
{
    explicit TMovingClock(const QDateTime &start)
    {
        TKVSettingsBase::SetClock([this, start] { return start.addDays(days).addSecs(++looks); });
    }
    ~TMovingClock() { TKVSettingsBase::SetClock(nullptr); }
    TMovingClock(const TMovingClock &) = delete;
    TMovingClock &operator=(const TMovingClock &) = delete;

    std::atomic<int> looks{0};
    std::atomic<int> days{0};
};

} // namespace

class TestLogFormSync : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LogFormFixture> fixture;
    std::shared_ptr<Database::TKVDatabase> database;
    QTemporaryDir templateDir;
    QString templateFile;
    QString file;

    TLogForm &Form() { return *fixture->form; }
    template <typename T>
    T *Child(const char *name)
    {
        return Form().findChild<T *>(QLatin1String(name));
    }
    QString Query(const QString &sql) const { return Sqlite3(file, sql).trimmed(); }
    int StoredRows() const { return Query("SELECT count(*) FROM DeviceLogs;").toInt(); }
    // The ring's records from one to before another as a service-log file holds them.
    QByteArray ServiceLogLines(int from, int to) const
    {
        QByteArray lines;
        for (int record = from; record < to; ++record)
            lines += fixture->ring->Record(record).toUtf8() + "\r\n";
        return lines;
    }
    // The "size" argument of every internal-memory request.
    QStringList PieceSizes() const
    {
        QStringList sizes;
        for (const QString &text : fixture->Requests("log.cgi")) {
            const int at = text.indexOf("&size=");
            if (text.contains("downloadInternal") && at >= 0 && !text.contains("&size=1&"))
                sizes << text.mid(at + 6).section('&', 0, 0);
        }
        return sizes;
    }
    void Sync(int syncImages = 1)
    {
        fixture->settings.settings->SetSyncImages(syncImages);
        Form().SynchroniseWithDatabase();
    }
    bool SetBookmark(int recordNo, const QDateTime &when)
    {
        TLastLogRecord bookmark;
        bookmark.recordNo = recordNo;
        bookmark.date = when.date();
        bookmark.time = when.time();
        return database->DeviceStateTable()
            .SetJsonColumn(bookmark.ToJson(), 9, QStringLiteral("serial"), fixture->serial)
            .IsOk();
    }

    // Stores generated rows of the kiosks, every row dated, and shows the first kiosk's rows
    // under the filter.
    void ShowGeneratedLogs(int rows, int photoEvery, int filter,
                           const QStringList &serials = QStringList{"00054321"})
    {
        TLogFixtureOptions options;
        options.rows = rows;
        options.serials = serials;
        options.photoEvery = photoEvery;
        options.undatedEvery = 0;
        QCOMPARE(TLogFixture::Generate(*database, options), QString());
        Child<QComboBox>("cbLogFilter")->setCurrentIndex(filter);
        const Database::TDeviceState kiosk(serials.first(), QDateTime(),
                                           Database::TDeviceState::Offline);
        Form().UpdateDeviceList({kiosk}, kiosk);
    }

private slots:
    // One database at the current version with the kiosk's Devices row, copied for every test.
    void initTestCase()
    {
        defaultHandler = qInstallMessageHandler(FlagCorruptImages);
        QVERIFY(templateDir.isValid());
        templateFile = templateDir.filePath("template.db");
        QVERIFY(MakeKioskTemplateDatabase(templateFile));
        QVERIFY(!QFile::exists(templateFile + "-wal")
                || QFileInfo(templateFile + "-wal").size() == 0);
    }

    void init()
    {
        fixture = std::make_unique<LogFormFixture>();
        QVERIFY2(fixture->connected, qPrintable(fixture->kiosk->ErrorString()));
        file = fixture->settings.Path("kvu.db");
        QVERIFY(QFile::copy(templateFile, file));
        database = std::make_shared<Database::TKVDatabase>(fixture->settings.settings,
                                                           SqliteSettings(file));
        QVERIFY(database->IsOpen());
        SetDatabase(database);
        fixture->MakeForm();
        QVERIFY(Form().DatabaseMode());
    }

    void cleanup()
    {
        const QStringList unexpected = fixture->answers.Unexpected();
        fixture.reset();
        SetDatabase(nullptr);
        database.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join("; ")));
    }

    void databaseModeLayout()
    {
        QVERIFY(Child<QPushButton>("pbDownloadService")->isHidden());
        QVERIFY(Child<QPushButton>("pbDownloadTests")->isHidden());
        QVERIFY(!Child<QWidget>("fDBTools")->isHidden());
        QVERIFY(!Child<QPushButton>("pbSyncLog")->isEnabled());
        QCOMPARE(Child<QPushButton>("pbSaveLogFile")->text(), QString("Export To CSV"));
        QCOMPARE(Child<QPushButton>("pbSaveSelectionFile")->text(),
                 QString("Export Selection To CSV"));
    }

    // Which way the records are read: the SD card's service-log files only with new enough
    // firmware, a card, no mirroring under way and the kiosk's option set; internal memory
    // otherwise, and always while the kiosk still holds the bookmarked record.
    void wayChosen_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<quint32>("item39");
        QTest::addColumn<bool>("itemFails");
        QTest::addColumn<bool>("bookmarked");
        QTest::addColumn<bool>("itemAsked");
        QTest::addColumn<bool>("sdCard");
        QTest::newRow("SD card") << "1.0805" << kSDCardInserted << 0u << false << false << true
                                 << true;
        QTest::newRow("older firmware")
            << "1.0804" << kSDCardInserted << 0u << false << false << false << false;
        QTest::newRow("no card") << "1.0900" << quint64(0) << 0u << false << false << false
                                 << false;
        QTest::newRow("mirroring") << "1.0900" << (kSDCardInserted | kSyncingToSD) << 0u << false
                                   << false << false << false;
        QTest::newRow("service log not mirrored")
            << "1.0900" << kSDCardInserted << 0x1000000u << false << false << true << false;
        QTest::newRow("item 39 fails")
            << "1.0900" << kSDCardInserted << 0u << true << false << true << false;
        QTest::newRow("bookmark in the ring")
            << "1.0900" << kSDCardInserted << 0u << false << true << true << false;
    }

    void wayChosen()
    {
        QFETCH(QString, firmware);
        QFETCH(quint64, flags);
        QFETCH(quint32, item39);
        QFETCH(bool, itemFails);
        QFETCH(bool, bookmarked);
        QFETCH(bool, itemAsked);
        QFETCH(bool, sdCard);
        fixture->ring->AddRecords(6, kFirst);
        fixture->card->AddFile(
            "sd:\\SVCLOGS\\2024\\2024_10.CSV",
            TEmulatedKioskLog::Line(fixture->serial, kFirst, -1).toUtf8() + "\r\n"
                + TEmulatedKioskLog::Line(fixture->serial, kFirst.addSecs(60), -1).toUtf8());
        fixture->firmware = firmware;
        fixture->statusFlags = flags;
        fixture->state->SetConfigValue(39, item39);
        if (itemFails)
            fixture->kiosk->Script(
                TEmulatorStep()
                    .For("config.cgi")
                    .Answering(TEmulatorAnswer::Failure("config.cgi", "Access Denied")));
        if (bookmarked)
            QVERIFY(SetBookmark(1, kFirst.addSecs(60)));
        // The progress box while the first records are read.
        QString label;
        const TDuringRequest reading(*fixture->kiosk,
                                     sdCard ? TEmulatorStep().For("FO.cgi")
                                            : TEmulatorStep().For("log.cgi").Containing("&size=5"),
                                     0, [&] {
                                         if (auto *progress = Form().findChild<QProgressDialog *>())
                                             label = progress->labelText();
                                     });

        Sync();

        QCOMPARE(label, sdCard ? QString("Syncing Log from SD Card")
                               : QString("Syncing Log from Internal Memory"));
        QVERIFY(fixture->answers.Boxes().isEmpty());
        QCOMPARE(fixture->Requests("config.cgi").contains("config.cgi?getItem=39"), itemAsked);
        QCOMPARE(!fixture->Requests("FO.cgi").isEmpty(), sdCard);
        QCOMPARE(PieceSizes().isEmpty(), sdCard);
        const int added = sdCard ? 2 : (bookmarked ? 4 : 6);
        QCOMPARE(fixture->Source(),
                 QString("Added %1 logs from Kestrova 00012345 into database").arg(added));
        QCOMPARE(StoredRows(), added);
        QCOMPARE(Form().LogSource(), 2);
        QCOMPARE(Child<QComboBox>("cbDeviceList")->currentText(), fixture->serial);
        // The stored logs of the kiosk are shown.
        QVERIFY(dynamic_cast<TLogTableModelSQL *>(Form().Model()));
        QCOMPARE(Form().Model()->Name(), fixture->serial);
    }

    // Pieces grow with the number of new records; older firmware asks for the whole log at once.
    // The kiosk claims that many new records but serves only its first twelve, then empty logs.
    void pieceSizes_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("requests");
        QTest::newRow("99 new") << "1.0800" << 99 << "5" << 4;
        QTest::newRow("100 new") << "1.0800" << 100 << "25" << 2;
        QTest::newRow("999 new") << "1.0900" << 999 << "25" << 2;
        QTest::newRow("1000 new") << "1.0900" << 1000 << "250" << 2;
        QTest::newRow("before 1.0800") << "1.0799" << 30 << "-1" << 1;
    }

    void pieceSizes()
    {
        QFETCH(QString, firmware);
        QFETCH(int, records);
        QFETCH(QString, size);
        QFETCH(int, requests);
        constexpr int served = 12;
        // The last record served is a "MULTI" row: stored, but not counted.
        fixture->ring->AddRecords(served, kFirst, 60);
        fixture->currentRecord = records;
        fixture->kiosk->SetHandler("log.cgi", [this](const TEmulatorRequest &request) {
            const int initial = request.Argument("initial").toInt();
            const int asked = request.Argument("size").toInt();
            const int from = initial < 0 ? 0 : initial;
            const int count = asked < 0 ? served - from : qMin(asked, served - from);
            QByteArray text;
            for (int slot = from; slot < from + qMax(0, count); ++slot) {
                QString line = fixture->ring->Record(slot);
                if (slot == served - 1)
                    line.replace("Normal Test", "MULTI");
                text += QByteArray::number(slot) + ',' + line.toUtf8() + "\r\n";
            }
            return TEmulatorAnswer::Chunked(text, "LOG.CSV");
        });
        fixture->firmware = firmware;

        Sync();

        const QStringList sizes = PieceSizes();
        QCOMPARE(sizes.size(), requests);
        QCOMPARE(sizes.count(size), requests);
        QCOMPARE(fixture->Source(),
                 QString("Added %1 logs from Kestrova 00012345 into database").arg(served - 1));
        QCOMPARE(StoredRows(), served);
        QCOMPARE(database->GetLastLogRecord(fixture->serial).recordNo, served - 1);
    }

    void photosBySetting_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("always") << 0 << int(QMessageBox::NoButton) << false << true;
        QTest::newRow("never") << 1 << int(QMessageBox::NoButton) << false << false;
        QTest::newRow("prompt, yes") << 2 << int(QMessageBox::Yes) << true << true;
        QTest::newRow("prompt, no") << 2 << int(QMessageBox::No) << true << false;
        QTest::newRow("other value prompts") << 7 << int(QMessageBox::No) << true << false;
    }

    void photosBySetting()
    {
        QFETCH(int, setting);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, fetched);
        fixture->ring->AddRecords(3, kFirst, 60, true);
        fixture->AddPhotos(3);
        if (asked)
            fixture->answers.AnswerNextBox(QMessageBox::StandardButton(answer));
        Sync(setting);
        QCOMPARE(fixture->answers.Boxes().size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(fixture->answers.Boxes().at(0).title, QString("Download Images"));
            QCOMPARE(fixture->answers.Boxes().at(0).buttons, QMessageBox::Yes | QMessageBox::No);
        }
        QCOMPARE(fixture->Requests("FR.cgi").size(), fetched ? 3 : 0);
        QCOMPARE(Query("SELECT count(*) FROM DeviceImages;"), QString::number(fetched ? 3 : 0));
        QCOMPARE(StoredRows(), 3);
    }

    // A photo the kiosk does not give: its row is stored without it, which a later sync does
    // not mend, so the page names the photo and its row.
    void rowStoredWithoutItsPhotoIsNamed()
    {
        fixture->ring->AddRecords(3, kFirst, 60, true);
        fixture->AddPhotos(3);
        fixture->card->SetReadError(TCommsAPI::ImagePathFolders(1), "File Not Found");
        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Sync(0);
        QCOMPARE(fixture->answers.Boxes().size(), 1);
        QCOMPARE(fixture->answers.Boxes().at(0).title, QString("Photos Missing"));
        QVERIFY2(fixture->answers.Boxes().at(0).text.startsWith(
                     "1 photo could not be read from the kiosk. Its row is kept without it:\n"
                     "IM000001.JPG of record 1 of "),
                 qPrintable(fixture->answers.Boxes().at(0).text));
        QVERIFY(fixture->answers.Boxes().at(0).text.endsWith(": File Not Found"));
        QCOMPARE(StoredRows(), 3);
        QCOMPARE(Query("SELECT count(*) FROM DeviceImages;"), QString("2"));
        QCOMPARE(fixture->Source(),
                 QString("Added 3 logs from Kestrova %1 into database").arg(fixture->serial));
    }

    // A kiosk slow with two photo reads in a row, each answer coming after the link's time-out,
    // over TCP (the late one goes with its connection) and over the serial line at its rate;
    // and a late photo whose bytes hold what looks like whole answers, the next record's photo
    // among them: every photo is read again and stored with the kiosk's own bytes for its own
    // record.
    void slowPhotoReadsStoreEveryPhotoAsItsOwn_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("planted");
        QTest::newRow("tcp: two late photo reads") << false << false;
        QTest::newRow("serial: two late photo reads") << true << false;
        QTest::newRow("tcp: a late photo holding whole replies") << false << true;
        QTest::newRow("serial: a late photo holding whole replies") << true << true;
    }

    void slowPhotoReadsStoreEveryPhotoAsItsOwn()
    {
        QFETCH(bool, serial);
        QFETCH(bool, planted);
        if (serial)
            QVERIFY(fixture->UseSerialLine());
        fixture->api->SetReplyTimeout(300);
        fixture->ring->AddRecords(4, kFirst, 60, true);
        fixture->AddPhotos(4);
        QList<QByteArray> photos;
        for (int record = 0; record < 4; ++record)
            photos << LogFormFixture::Jpeg(record);
        TEmulatorStep late = TEmulatorStep().For("FR.cgi").Delayed(450);
        if (planted) {
            photos[0] = LogFormFixture::PlantedJpeg(0);
            fixture->card->AddFile(TCommsAPI::ImagePathFolders(0), photos[0]);
            // In one chunk, so that the planted reply is whole on the wire, and delivered in two
            // reads: the second begins with the planted file read's reply.
            const TEmulatorAnswer answer
                = TEmulatorAnswer::Chunked(photos[0], TCommsAPI::ImageFileName(0), false, 8192);
            late.Answering(answer).PausedAfter(answer.Wire(QString()).indexOf("</status.cgi>") + 13,
                                               50);
        }
        for (int i = 0; i < 2; ++i)
            fixture->kiosk->Script(late);
        Sync(0);
        QVERIFY2(fixture->answers.Boxes().isEmpty(),
                 qPrintable(fixture->answers.Boxes().value(0).text));
        QCOMPARE(StoredRows(), 4);
        const QStringList stored
            = Query("SELECT l.recordNo || ' ' || hex(i.data) FROM DeviceLogs l JOIN DeviceImages i "
                    "ON i.DeviceLogsID = l.DeviceLogsID ORDER BY l.recordNo;")
                  .split('\n');
        QCOMPARE(stored.size(), 4);
        for (int record = 0; record < 4; ++record)
            QCOMPARE(stored.at(record),
                     QString::number(record) + " " + QString(photos.at(record).toHex().toUpper()));
        // The first photo was asked three times: twice late, then answered.
        QCOMPARE(fixture->Requests("FR.cgi").count(fixture->Requests("FR.cgi").first()), 3);
        fixture->api->SetReplyTimeout(0);
    }

    // A second synchronisation finds nothing new; on firmware before 1.0800 the single request
    // brings only stored records, which ends as the kiosk's duplicate failure.
    void nothingNew_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("error");
        QTest::newRow("current firmware") << "1.0900"
                                          << "";
        QTest::newRow("before 1.0800") << "1.0700"
                                       << "All logs were duplicates";
    }

    void nothingNew()
    {
        QFETCH(QString, firmware);
        QFETCH(QString, error);
        fixture->firmware = firmware;
        fixture->ring->AddRecords(4, kFirst);
        Sync();
        QCOMPARE(StoredRows(), 4);
        if (firmware == "1.0700") {
            // A bookmark the kiosk does not hold: the old firmware's single request reads every
            // record again.
            QVERIFY(SetBookmark(3, kFirst.addDays(-1)));
        }
        QSignalSpy finished(&Form(), &TLogForm::CommsFinished);
        if (!error.isEmpty())
            fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Sync();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(StoredRows(), 4);
        if (error.isEmpty()) {
            QVERIFY(fixture->answers.Boxes().isEmpty());
            QCOMPARE(fixture->Source(),
                     QString("Added 0 logs from Kestrova 00012345 into database"));
        } else {
            QCOMPARE(fixture->answers.Boxes().size(), 1);
            QCOMPARE(fixture->answers.Boxes().at(0).title, QString("Comms Error"));
            QCOMPARE(fixture->answers.Boxes().at(0).text, error);
            QCOMPARE(fixture->Source(), error);
            QCOMPARE(database->GetLastLogRecord(fixture->serial).recordNo, 3);
        }
    }

    // A kiosk whose clock is three days ahead of the computer's, which moves on at every look:
    // its rows are stamped with the present, anew at every read. Each Sync Log stores the new
    // records only, once each, and says how many: also after a bookmark as earlier builds wrote
    // it (the stamp its record was stored with), from a kiosk that sends records of one piece
    // again in the next, and from one whose first Sync Log reads its SD card's service log
    // (whose rows carry no record numbers): the later ones read internal memory.
    void kioskDaysAheadStoresEachRecordOnce_data()
    {
        QTest::addColumn<bool>("stampInBookmark");
        QTest::addColumn<bool>("sentAgain");
        QTest::addColumn<bool>("sdCard");
        QTest::newRow("bookmark as the kiosk wrote it") << false << false << false;
        QTest::newRow("bookmark holding the stamp") << true << false << false;
        QTest::newRow("records sent again") << false << true << false;
        QTest::newRow("first from the SD card") << false << false << true;
    }

    void kioskDaysAheadStoresEachRecordOnce()
    {
        QFETCH(bool, stampInBookmark);
        QFETCH(bool, sentAgain);
        QFETCH(bool, sdCard);
        const QDateTime start(QDate(2024, 1, 10), QTime(8, 0, 0));
        const TMovingClock clock(start);
        const QDateTime ahead = start.addDays(3);
        // The service log of the kiosk's day, written as its internal memory is.
        const QString dayFile = "sd:\\SVCLOGS\\2024\\2024_13.CSV";
        const auto writeRecords = [&](int count, int before) {
            fixture->ring->AddRecords(count, ahead.addSecs(60 * before));
            fixture->card->AddFile(dayFile, ServiceLogLines(0, before + count));
        };
        if (sdCard)
            fixture->statusFlags = kSDCardInserted;
        writeRecords(10, 0);
        if (sentAgain)
            fixture->ring->ServePieces({{0, 1, 2, 3, 4}, {3, 4, 5, 6, 7, 8, 9}});
        Sync();
        QCOMPARE(fixture->Requests("FR.cgi").filter("2024_13").size(), sdCard ? 1 : 0);
        QCOMPARE(fixture->Source(), QString("Added 10 logs from Kestrova 00012345 into database"));
        fixture->ring->ServePieces({});
        if (stampInBookmark) {
            const QStringList stamp
                = Query("SELECT date, time FROM DeviceLogs WHERE recordNo = 9;").split('|');
            QCOMPARE(stamp.size(), 2);
            QVERIFY(SetBookmark(9, QDateTime(QDate::fromString(stamp.at(0), Qt::ISODate),
                                             QTime::fromString(stamp.at(1), Qt::ISODate))));
        }

        int written = 10;
        for (const int added : {3, 2}) {
            writeRecords(added, written);
            written += added;
            Sync();
            QCOMPARE(fixture->Source(),
                     QString("Added %1 logs from Kestrova 00012345 into database").arg(added));
        }
        QVERIFY(fixture->answers.Boxes().isEmpty());
        QCOMPARE(fixture->Requests("FR.cgi").filter("2024_13").size(), sdCard ? 1 : 0);
        QCOMPARE(StoredRows(), written);
        // Rows from the service log have no record number.
        QCOMPARE(
            Query("SELECT count(DISTINCT recordNo) FROM DeviceLogs WHERE recordNo >= 0;").toInt(),
            sdCard ? 5 : written);
        // Stamped, and the bookmark as the kiosk wrote its record.
        QCOMPARE(Query("SELECT count(*) FROM DeviceLogs WHERE date = '2024-01-10';").toInt(),
                 written);
        const TLastLogRecord bookmark = database->GetLastLogRecord(fixture->serial);
        QCOMPARE(bookmark.recordNo, written - 1);
        QCOMPARE(QDateTime(bookmark.date, bookmark.time), ahead.addSecs(60 * (written - 1)));
    }

    // The same kiosk three days ahead, read again through its SD card's service log after its
    // ring no longer holds the bookmarked record (written over): the rows stored before,
    // stamped at an earlier Sync Log (and all of the same texts), are not stored again, also
    // when the computer's clock has since passed them, so that they are no longer stamped;
    // the new records are. Stored first from internal memory or from the card, and from a
    // card whose file lags internal memory by two records (the bookmark goes on the newest
    // record the file holds, and the next Sync Log reads the rest from internal memory).
    void kioskDaysAheadReadAgainFromTheSDCard_data()
    {
        QTest::addColumn<bool>("firstFromCard");
        QTest::addColumn<int>("lagging");
        QTest::addColumn<int>("daysLater");
        QTest::newRow("stored from internal memory") << false << 0 << 0;
        QTest::newRow("stored from the card") << true << 0 << 0;
        QTest::newRow("read again no longer ahead") << false << 0 << 4;
        QTest::newRow("stored from the card, no longer ahead") << true << 0 << 4;
        QTest::newRow("card lagging memory") << true << 2 << 0;
    }

    void kioskDaysAheadReadAgainFromTheSDCard()
    {
        QFETCH(bool, firstFromCard);
        QFETCH(int, lagging);
        QFETCH(int, daysLater);
        const QDateTime start(QDate(2024, 1, 10), QTime(8, 0, 0));
        TMovingClock clock(start);
        const QDateTime ahead = start.addDays(3);
        const QString dayFile = "sd:\\SVCLOGS\\2024\\2024_13.CSV";
        int written = 0;
        const auto writeRecords = [&](int count, int fileLacks) {
            fixture->ring->AddRecords(count, ahead.addSecs(60 * written));
            written += count;
            fixture->card->AddFile(dayFile, ServiceLogLines(0, written - fileLacks));
        };
        const auto added = [this](int count) {
            return QString("Added %1 logs from Kestrova 00012345 into database").arg(count);
        };

        if (firstFromCard)
            fixture->statusFlags = kSDCardInserted;
        writeRecords(10, lagging);
        Sync();
        QCOMPARE(fixture->Source(), added(10 - lagging));
        QCOMPARE(database->GetLastLogRecord(fixture->serial).recordNo, 9 - lagging);
        if (lagging > 0) {
            Sync();
            QCOMPARE(fixture->Source(), added(lagging));
        }
        fixture->statusFlags = kSDCardInserted;
        const int fileReads = fixture->Requests("FR.cgi").filter("2024_13").size();

        // The bookmarked slot now holds a later record: the bookmark names none the kiosk holds.
        writeRecords(3, 0);
        fixture->ring->ServeInPlace(
            {{9, TEmulatedKioskLog::Line(fixture->serial, ahead.addDays(1), -1).toUtf8()}});
        clock.days = daysLater;
        fixture->kioskClock = ahead.addDays(daysLater).addSecs(60 * written);
        Sync();
        QCOMPARE(fixture->Requests("FR.cgi").filter("2024_13").size(), fileReads + 1);
        QCOMPARE(fixture->Source(), added(3));
        QCOMPARE(StoredRows(), 13);
        QCOMPARE(database->GetLastLogRecord(fixture->serial).recordNo, 12);

        writeRecords(2, 0);
        Sync();
        QCOMPARE(fixture->Source(), added(2));
        QCOMPARE(fixture->Requests("FR.cgi").filter("2024_13").size(), fileReads + 1);
        QVERIFY(fixture->answers.Boxes().isEmpty());
        QCOMPARE(StoredRows(), 15);
    }

    // The kiosk's clock, three days ahead at the first Sync Log, set back to one day ahead
    // before its ring lost the bookmarked record: its new records carry dates and times that
    // its old ones had, with the same texts, so none of the rows read from the card is taken
    // for one stored stamped before. The new ones are stored (the old ones may come again).
    void kioskClockSetBackLosesNoRecordReadFromTheSDCard()
    {
        const QDateTime start(QDate(2024, 1, 10), QTime(8, 0, 0));
        TMovingClock clock(start);
        const QDateTime ahead = start.addDays(3);
        fixture->ring->AddRecords(10, ahead);
        fixture->card->AddFile("sd:\\SVCLOGS\\2024\\2024_13.CSV", ServiceLogLines(0, 10));
        fixture->kioskClock = ahead.addSecs(600);
        Sync();
        QCOMPARE(StoredRows(), 10);

        clock.days = 1;
        const QDateTime setBack = start.addDays(2).addSecs(4 * 3600);
        fixture->ring->AddRecords(3, setBack);
        fixture->card->AddFile("sd:\\SVCLOGS\\2024\\2024_12.CSV", ServiceLogLines(10, 13));
        fixture->ring->ServeInPlace(
            {{9, TEmulatedKioskLog::Line(fixture->serial, setBack.addSecs(-60), -1).toUtf8()}});
        fixture->kioskClock = setBack.addSecs(600);
        fixture->statusFlags = kSDCardInserted;
        Sync();
        QVERIFY(fixture->answers.Boxes().isEmpty());
        QCOMPARE(Query("SELECT count(*) FROM DeviceLogs WHERE date = '2024-01-12';").toInt(), 3);
    }

    // A kiosk whose clock is right, read through its card after its ring lost the bookmarked
    // record: rows of the bookmark's day that the database never held are stored, even where
    // rows of the same texts were stored days before (only a kiosk that was ahead had its rows
    // stored at other dates and times than its own).
    void kioskOnTimeReadAgainStoresRowsNeverHeld()
    {
        const QDateTime start(QDate(2024, 1, 13), QTime(12, 0, 0));
        const TMovingClock clock(start);
        // Five records three days before, then five of the morning.
        fixture->ring->AddRecords(5, start.addDays(-3).addSecs(-3600));
        fixture->ring->AddRecords(5, start.addSecs(-3 * 3600));
        Sync();
        QCOMPARE(StoredRows(), 10);
        QCOMPARE(database->GetLastLogRecord(fixture->serial).recordNo, 9);

        // The day's file holds two records before those that the database never held.
        QByteArray lines;
        for (int earlier = 2; earlier >= 1; --earlier)
            lines += TEmulatedKioskLog::Line(fixture->serial,
                                             start.addSecs(-3 * 3600 - 60 * earlier), -1)
                         .toUtf8()
                     + "\r\n";
        lines += ServiceLogLines(5, 10);
        fixture->card->AddFile("sd:\\SVCLOGS\\2024\\2024_13.CSV", lines);
        fixture->ring->ServeInPlace(
            {{9, TEmulatedKioskLog::Line(fixture->serial, start.addSecs(60), -1).toUtf8()}});
        fixture->statusFlags = kSDCardInserted;
        Sync();
        QCOMPARE(fixture->Source(), QString("Added 2 logs from Kestrova 00012345 into database"));
        QCOMPARE(StoredRows(), 12);
    }

    // Cancelled between pieces: what was stored stays, whole, with the bookmark on it, and the
    // next synchronisation goes on from there. The page sits in tab pages that are disabled
    // while it talks to the kiosk, as in the main window; its Cancel button still takes a click.
    void cancelKeepsStoredPieces()
    {
        fixture->ring->AddRecords(60, kFirst);
        QWidget window;
        auto *tabs = new QTabWidget(&window);
        tabs->addTab(&Form(), QStringLiteral("Test Logs"));
        connect(&Form(), &TLogForm::CommsStarted, tabs, [tabs] { tabs->setEnabled(false); });
        connect(&Form(), &TLogForm::CommsFinished, tabs, [tabs] { tabs->setEnabled(true); });
        window.show();
        QTimer canceller;
        bool cancelled = false;
        connect(&canceller, &QTimer::timeout, this, [&] {
            auto *progress = window.findChild<QProgressDialog *>();
            if (progress && progress->value() >= 15 && !cancelled) {
                QCOMPARE(progress->labelText(), QString("Syncing Log from Internal Memory"));
                // Not modal, so that a close of the window reaches it.
                QCOMPARE(progress->windowModality(), Qt::NonModal);
                cancelled = true;
                auto *cancel = progress->findChild<QPushButton *>();
                QVERIFY(cancel && cancel->isEnabled());
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        canceller.start(1);
        Sync();
        canceller.stop();
        tabs->removeTab(0);
        Form().setParent(nullptr);
        QVERIFY(cancelled);
        const int stored = StoredRows();
        QVERIFY2(stored >= 15 && stored < 60 && stored % 5 == 0,
                 qPrintable(QString::number(stored)));
        QCOMPARE(fixture->Source(),
                 QString("Added %1 logs from Kestrova 00012345 into database").arg(stored));
        QCOMPARE(database->GetLastLogRecord(fixture->serial).recordNo, stored - 1);
        QCOMPARE(Query("PRAGMA integrity_check;"), QString("ok"));
        QVERIFY(!Form().findChild<QProgressDialog *>()
                || !Form().findChild<QProgressDialog *>()->isVisible());

        Sync();
        QCOMPARE(StoredRows(), 60);
        QCOMPARE(Query("SELECT count(DISTINCT recordNo) FROM DeviceLogs;"), QString("60"));
    }

    // Cancel clicked while the kiosk holds back the third photo of the second piece: the kiosk
    // is asked nothing more, the piece is not stored, and the first stays whole with the
    // bookmark on it.
    void cancelWithinAPiece()
    {
        fixture->ring->AddRecords(12, kFirst, 60, true);
        fixture->AddPhotos(12);
        const TEmulatorStep heldPhoto = TEmulatorStep().For("FR.cgi").Containing("IM000007");
        const TDuringRequest click(*fixture->kiosk, heldPhoto, 0, [this] {
            auto *progress = Form().findChild<QProgressDialog *>();
            QVERIFY(progress && progress->isVisible());
            QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        });
        Sync(0);
        QVERIFY(click.Called());
        QVERIFY(heldPhoto.AppliesTo(fixture->kiosk->LastRequest()));
        QCOMPARE(StoredRows(), 5);
        QCOMPARE(Query("SELECT count(*) FROM DeviceImages;"), QString("5"));
        QCOMPARE(database->GetLastLogRecord(fixture->serial).recordNo, 4);
        QCOMPARE(fixture->Source(), QString("Added 5 logs from Kestrova 00012345 into database"));
        QVERIFY(fixture->answers.Boxes().isEmpty());
    }

    // The serial line still owes most of an 80 KB answer (seven seconds at its rate) when the
    // synchronisation starts, so its first request waits while the link re-aligns: Cancel ends
    // the synchronisation at once, nothing is stored, and the next request, once the kiosk has
    // sent the rest, gets its own answer.
    void cancelWhileTheLinkReAligns()
    {
        QVERIFY(fixture->UseSerialLine());
        fixture->api->SetReplyTimeout(300);
        fixture->ring->AddRecords(5, kFirst);
        fixture->card->AddFile("sd:\\BIG.TXT", QByteArray("0123456789abcdef").repeated(5000));
        fixture->kiosk->Script(TEmulatorStep().For("FR.cgi").PausedAfter(2000, 450));
        QVERIFY(!fixture->api->FileRead("sd:\\BIG.TXT", 0).Success());

        QElapsedTimer clock;
        QTimer canceller;
        connect(&canceller, &QTimer::timeout, this, [&] {
            auto *progress = Form().findChild<QProgressDialog *>();
            if (progress && progress->isVisible() && !clock.isValid()) {
                clock.start();
                QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
            }
        });
        canceller.start(50);
        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Sync(0);
        canceller.stop();
        QVERIFY(clock.isValid());
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(fixture->answers.Boxes().value(0).text, QString("Cancelled"));
        QCOMPARE(StoredRows(), 0);
        TStatus status;
        const TCommsManagerResult next = fixture->api->GetStatus(status);
        QVERIFY2(next.Success(), qPrintable(next.ErrorString()));
        QVERIFY(status.IsValid());
        fixture->api->SetReplyTimeout(0);
    }

    void deviceList()
    {
        auto *list = Child<QComboBox>("cbDeviceList");
        const Database::TDeviceState known(QStringLiteral("00012345"), QDateTime(),
                                           Database::TDeviceState::Online);
        const Database::TDeviceState other(QStringLiteral("00054321"), QDateTime(),
                                           Database::TDeviceState::Offline);
        tLogTableModelInterface *before = Form().Model();

        // No valid current device: "None" and the table kept.
        Form().UpdateDeviceList({known, other},
                                Database::TDeviceState(QStringLiteral("12AB"), QDateTime(),
                                                       Database::TDeviceState::Online));
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->itemText(1), QString("Show All"));
        QCOMPARE(list->itemText(3), QString("00054321"));
        QCOMPARE(list->currentText(), QString("None"));
        QCOMPARE(Form().Model(), before);
        QVERIFY(list->completer());
        QCOMPARE(list->completer()->filterMode(), Qt::MatchContains);

        Form().UpdateDeviceList({known, other}, known);
        QCOMPARE(list->currentText(), QString("00012345"));
        QCOMPARE(Form().Model()->Name(), QString("00012345"));
        QCOMPARE(fixture->Source(), QString("Showing logs for Kestrova 00012345 from database"));
        tLogTableModelInterface *shown = Form().Model();
        Form().UpdateDeviceList({known, other}, known);
        QCOMPARE(Form().Model(), shown);

        Form().DeviceListChanged("show all");
        QCOMPARE(Form().Model()->Name(), QString());
        QCOMPARE(fixture->Source(), QString("Showing all logs from database"));
        Form().DeviceListChanged("None");
        QVERIFY(dynamic_cast<TLogTableModel *>(Form().Model()));
        QCOMPARE(fixture->ShownRows(), 0);
        QCOMPARE(fixture->Source(), QString());
    }

    // A Sync Log that fails on a link gone leaves its failure on the source line, also through
    // the disconnect; at the reconnect the line says again what the page shows: the kiosk's
    // stored rows, which are shown then if they were not yet (a page that had none to show).
    void sourceLineAfterAFailedSyncAndAReconnect_data()
    {
        QTest::addColumn<bool>("connectedBefore");
        QTest::newRow("kiosk's rows shown") << true;
        QTest::newRow("nothing shown yet") << false;
    }

    void sourceLineAfterAFailedSyncAndAReconnect()
    {
        QFETCH(bool, connectedBefore);
        const QString showing = "Showing logs for Kestrova 00012345 from database";
        const Database::TDeviceState kiosk(fixture->serial, QDateTime(),
                                           Database::TDeviceState::Online);
        fixture->ring->AddRecords(3, kFirst);
        if (connectedBefore) {
            Form().UpdateDeviceList({kiosk}, kiosk);
            QCOMPARE(fixture->Source(), showing);
            Sync();
        } else {
            Sync();
            Form().DeviceListChanged("None");
        }
        tLogTableModelInterface *shown = Form().Model();

        QVERIFY(fixture->api->CloseConnectionBlocking());
        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Sync();
        QCOMPARE(fixture->answers.Boxes().size(), 1);
        QCOMPARE(fixture->Source(), QString("Device not connected"));
        QCOMPARE(Form().Model(), shown);
        Form().CommsDisconnected();
        QCOMPARE(fixture->Source(), QString("Device not connected"));

        QVERIFY(fixture->api->OpenConnectionBlocking());
        Form().CommsConnected();
        Form().UpdateDeviceList({kiosk}, kiosk);
        QCOMPARE(fixture->Source(), showing);
        QCOMPARE(Form().Model()->Name(), fixture->serial);
        QCOMPARE(fixture->ShownRows(), 3);
        // Shown already: the same table, not read again.
        QCOMPARE(Form().Model() == shown, connectedBefore);
    }

    // The device list changes (the kiosk logs in) while stored rows are copied for an export or
    // a graph: the copy is made whole from the model it started on, and the change is applied
    // once it has ended.
    void deviceListChangeWaitsForACopy_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::newRow("export") << "export";
        QTest::newRow("export selection") << "selection";
        QTest::newRow("graph") << "graph";
    }

    void deviceListChangeWaitsForACopy()
    {
        QFETCH(QString, copy);
        TLogFixtureOptions options;
        options.rows = 1250;
        options.serials = QStringList{"00054321"};
        options.photoEvery = 0;
        options.undatedEvery = 0;
        QCOMPARE(TLogFixture::Generate(*database, options), QString());
        const Database::TDeviceState kiosk(fixture->serial, QDateTime(),
                                           Database::TDeviceState::Online);
        const Database::TDeviceState other(QStringLiteral("00054321"), QDateTime(),
                                           Database::TDeviceState::Offline);
        Child<QComboBox>("cbLogFilter")->setCurrentIndex(3); // "Everything"
        Form().UpdateDeviceList({kiosk, other}, other);
        QCOMPARE(Form().Model()->Name(), QString("00054321"));
        auto *table = Child<QTableView>("mainContents");
        while (table->model()->canFetchMore(QModelIndex()))
            table->model()->fetchMore(QModelIndex());
        const int rows
            = Query(
                  "SELECT count(*) FROM DeviceLogs WHERE serial = '00054321' AND type <> 'MULTI';")
                  .toInt();
        QCOMPARE(table->model()->rowCount(), rows);
        // A copy lets events run every 1,000 rows: the change comes while it runs.
        QVERIFY(rows > 1000);
        table->selectAll();
        int tests = 0;
        if (copy == "graph") {
            TLogCopy whole = Form().Model()->LogCopy();
            whole.log->KeepListedEventTypes();
            tests = whole.log->Size();
        }

        bool changedDuringCopy = false;
        QMetaObject::invokeMethod(
            &Form(),
            [&] {
                changedDuringCopy = Form().Activity() == TLogForm::TActivity::Copy;
                Form().UpdateDeviceList({kiosk, other}, kiosk);
            },
            Qt::QueuedConnection);
        const QString path = fixture->settings.Path("export.csv");
        if (copy == "graph") {
            Form().GraphSelectedClicked();
        } else {
            fixture->answers.AnswerNextFile(path);
            Form().SaveLog(copy == "selection");
        }

        QVERIFY(changedDuringCopy);
        QVERIFY(fixture->answers.Boxes().isEmpty());
        if (copy == "graph") {
            TLogGraph *graph = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *window = qobject_cast<TLogGraph *>(top))
                    graph = window;
            }
            QVERIFY(graph);
            QCOMPARE(graph->UnadjustedLog().Size(), tests);
            graph->close();
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
            QCOMPARE(QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts).size(),
                     rows);
        }
        // The change, held while the copy ran, is shown now.
        QCOMPARE(Form().Model()->Name(), fixture->serial);
        QCOMPARE(fixture->Source(), QString("Showing logs for Kestrova 00012345 from database"));
        QVERIFY(Form().isEnabled());
    }

    // Each signal that can reach the page while a synchronisation or an export runs: the
    // operation ends on the model and list it started with, and the signal, held meanwhile, is
    // applied once the page is idle.
    void signalsWaitForTheOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("signal");
        // A graph copies rows as an export does (see deviceListChangeWaitsForACopy).
        for (const char *operation : {"sync", "export"}) {
            for (const char *signal :
                 {"device list", "device chosen", "filter", "dates", "disconnect", "login"})
                QTest::addRow("%s, %s", operation, signal) << operation << signal;
        }
    }

    void signalsWaitForTheOperation()
    {
        QFETCH(QString, operation);
        QFETCH(QString, signal);
        TLogFixtureOptions options;
        // A copy lets events run every 1,000 rows.
        options.rows = operation == "sync" ? 20 : 1001;
        options.serials = QStringList{"00054321"};
        options.photoEvery = 0;
        options.undatedEvery = 0;
        QCOMPARE(TLogFixture::Generate(*database, options), QString());
        fixture->ring->AddRecords(20, kFirst);
        const Database::TDeviceState kiosk(fixture->serial, QDateTime(),
                                           Database::TDeviceState::Online);
        const Database::TDeviceState other(QStringLiteral("00054321"), QDateTime(),
                                           Database::TDeviceState::Offline);
        // The shown kiosk the signal asks for: another than the one the operation ends on.
        const Database::TDeviceState &target = operation == "sync" ? other : kiosk;
        auto *list = Child<QComboBox>("cbDeviceList");
        auto *filter = Child<QComboBox>("cbLogFilter");
        auto *latest = Child<QDateEdit>("deLatest");
        auto *oldest = Child<QDateEdit>("deOldest");
        filter->setCurrentIndex(3); // "Everything"
        Form().UpdateDeviceList({kiosk, other}, other);
        if (signal == "disconnect")
            Form().CommsConnected();
        auto *table = Child<QTableView>("mainContents");
        while (table->model()->canFetchMore(QModelIndex()))
            table->model()->fetchMore(QModelIndex());
        table->selectAll();
        const int rows = table->model()->rowCount();
        QCOMPARE(
            rows,
            Query("SELECT count(*) FROM DeviceLogs WHERE serial = '00054321' AND type <> 'MULTI';")
                .toInt());
        const int stored = StoredRows();
        const QDate latestAsked = latest->date().addDays(-1);
        // What the signals change, as one text.
        const auto shown = [&] {
            return QStringList{Form().Model()->Name(),
                               QString::number(Form().Model()->FilterType()),
                               oldest->maximumDate().toString(Qt::ISODate),
                               list->isEnabled() ? "list enabled" : "list disabled"}
                .join(" | ");
        };

        QString during;
        QString afterSignal;
        QMetaObject::invokeMethod(
            &Form(),
            [&] {
                during = operation == "sync"
                             ? (Form().Activity() == TLogForm::TActivity::Sync ? "sync" : "")
                             : (Form().Activity() == TLogForm::TActivity::Copy ? "copy" : "");
                const QString before = shown();
                if (signal == "device list")
                    Form().UpdateDeviceList({kiosk, other}, target);
                else if (signal == "device chosen")
                    Form().DeviceListChanged(target.Serial());
                else if (signal == "filter")
                    filter->setCurrentIndex(1); // "Formal Tests"
                else if (signal == "dates")
                    latest->setDate(latestAsked);
                else if (signal == "disconnect")
                    Form().CommsDisconnected();
                else
                    Form().CommsConnected();
                afterSignal = shown() == before ? "held" : "applied at once: " + shown();
            },
            Qt::QueuedConnection);
        QString finished;
        connect(&Form(), &TLogForm::CommsFinished, this, [&] { finished = fixture->Source(); });
        const QString path = fixture->settings.Path("export.csv");
        if (operation == "sync") {
            Sync();
        } else {
            fixture->answers.AnswerNextFile(path);
            Form().SaveLog(false);
        }

        QCOMPARE(during, operation == "sync" ? QString("sync") : QString("copy"));
        QCOMPARE(afterSignal, QString("held"));
        QVERIFY(fixture->answers.Boxes().isEmpty());
        QCOMPARE(Form().Activity(), TLogForm::TActivity::Idle);
        QVERIFY(Form().isEnabled());
        // The operation's own outcome, on what it started with.
        if (operation == "sync") {
            QCOMPARE(StoredRows(), stored + 20);
            QCOMPARE(finished, QString("Added 20 logs from Kestrova 00012345 into database"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
            QCOMPARE(QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts).size(),
                     rows);
        }
        // The held signal, applied.
        if (signal == "device list" || signal == "device chosen") {
            QCOMPARE(Form().Model()->Name(), target.Serial());
            QCOMPARE(fixture->Source(),
                     "Showing logs for Kestrova " + target.Serial() + " from database");
        } else if (signal == "filter") {
            QCOMPARE(Form().Model()->FilterType(), 1);
        } else if (signal == "dates") {
            QCOMPARE(oldest->maximumDate(), latestAsked);
        } else {
            QCOMPARE(list->isEnabled(), signal == "disconnect");
        }
    }

    // Export To CSV writes the rows as it reads them, a page at a time, its photos judged on
    // several threads: the files are byte for byte those of the rows copied one by one and
    // written whole. Some stored photos are cut short: their headers read, but they do not
    // decode, and neither way writes them.
    void exportMatchesWholeCopy_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<bool>("selection");
        QTest::newRow("all tests, newest first") << 0 << 0 << false;
        QTest::newRow("everything by name") << 3 << 5 << false;
        QTest::newRow("qa tests factory") << 5 << 0 << false;
        QTest::newRow("selected rows by result") << 3 << 4 << true;
    }

    void exportMatchesWholeCopy()
    {
        QFETCH(int, filter);
        QFETCH(int, sortColumn);
        QFETCH(bool, selection);
        TLogFixtureOptions options;
        options.rows = 1500;
        options.serials = QStringList{"00054321", "00054322"};
        options.photoEvery = 6;
        // A row without date or time would be copied one by one as an empty row.
        options.undatedEvery = 0;
        QCOMPARE(TLogFixture::Generate(*database, options), QString());
        QCOMPARE(Query("UPDATE DeviceImages SET data = substr(data, 1, length(data) - 24) WHERE "
                       "DeviceImagesID % 5 = 1;"),
                 QString());
        const QByteArray cut = QByteArray::fromHex(
            Query("SELECT hex(data) FROM DeviceImages WHERE DeviceImagesID = 6;").toLatin1());
        QVERIFY(IsImageHeaderValid(cut) && !IsImageDataValid(cut));

        Child<QComboBox>("cbLogFilter")->setCurrentIndex(filter);
        const Database::TDeviceState kiosk(QStringLiteral("00054321"), QDateTime(),
                                           Database::TDeviceState::Offline);
        Form().UpdateDeviceList({kiosk}, kiosk);
        auto *table = Child<QTableView>("mainContents");
        table->sortByColumn(sortColumn, sortColumn == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
        while (table->model()->canFetchMore(QModelIndex()))
            table->model()->fetchMore(QModelIndex());
        QModelIndexList rows;
        for (int r = 0; r < table->model()->rowCount(); r += selection ? 3 : 1)
            rows << table->model()->index(r, 0);
        QVERIFY(rows.size() > 40);
        if (selection) {
            for (const QModelIndex &row : qAsConst(rows))
                table->selectionModel()->select(row, QItemSelectionModel::Select
                                                         | QItemSelectionModel::Rows);
        }

        const TLogCopy whole = Form().Model()->RowsCopy(rows);
        QVERIFY(whole.IsComplete());
        const QString expected = fixture->settings.Path("whole.csv");
        QVERIFY(Form().WriteLogFile(*whole.log, expected));
        const QString path = fixture->settings.Path("streamed.csv");
        fixture->answers.AnswerNextFile(path);
        Form().SaveLog(selection);
        QVERIFY(fixture->answers.Boxes().isEmpty());

        const auto contents = [](const QString &file) {
            QFile read(file);
            return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray("missing");
        };
        QCOMPARE(contents(path), contents(expected));
        const QDir photos(LogImageFolder(path));
        const QDir wholePhotos(LogImageFolder(expected));
        const QStringList names = photos.entryList(QDir::Files, QDir::Name);
        QCOMPARE(names, wholePhotos.entryList(QDir::Files, QDir::Name));
        for (const QString &name : names)
            QCOMPARE(contents(photos.filePath(name)), contents(wholePhotos.filePath(name)));
        if (filter != 5) {
            QVERIFY(names.size() > 20);
            // The photos cut short are left out.
            int named = 0;
            for (const TLogRow &row : *whole.log) {
                for (const QString &name : {row.ImageName1(), row.ImageName2(), row.ImageName3()})
                    named += name != "IM_None" ? 1 : 0;
            }
            QVERIFY(names.size() < named);
        }
    }

    // The selection made again while an export is being written: the export says why it
    // failed, and the file it would have replaced keeps its old contents.
    void exportOfAChangedSelectionKeepsTheOldFile()
    {
        ShowGeneratedLogs(1500, 0, 3);
        const QString path = fixture->settings.Path("export.csv");
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old log\n");
        }
        // Queued now, run by the first events the export lets through.
        QMetaObject::invokeMethod(
            &Form(), [this] { Form().Model()->SetFilter(3, "00054321", QDate(), QDate()); },
            Qt::QueuedConnection);
        fixture->answers.AnswerNextFile(path);
        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Form().SaveLog(false);
        QCOMPARE(fixture->answers.Boxes().size(), 1);
        QCOMPARE(fixture->answers.Boxes().last().text, kLogChangedWhileCopied);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old log\n"));
    }

    // Kiosks number their photos from 1, so "Show All" holds photos of one name from several
    // kiosks: the export writes every row's own photo, under a name of its own where another
    // photo took its name, and the program's own Open shows every row the photo stored for it.
    void exportKeepsEveryRowsOwnPhotos_data()
    {
        QTest::addColumn<QList<int>>("seconds"); // photo seed of each of the second kiosk's rows
        QTest::addColumn<int>("files");
        QTest::newRow("two kiosks, same names, other photos") << QList<int>{4, 5, 6} << 6;
        QTest::newRow("same names and same photos written once") << QList<int>{1, 2, 3} << 3;
    }

    void exportKeepsEveryRowsOwnPhotos()
    {
        QFETCH(QList<int>, seconds);
        QFETCH(int, files);
        const QStringList serials{"00054321", "00054322"};
        QString statements;
        for (int k = 0; k < serials.size(); ++k) {
            statements
                += "INSERT INTO Devices (serial, connected) VALUES ('" + serials.at(k) + "', 0);";
            for (int r = 0; r < 3; ++r) {
                const int id = 10 * (k + 1) + r;
                const int seed = k == 0 ? r + 1 : seconds.at(r);
                const QString name = QString("IM%1.JPG").arg(r + 1, 6, 10, QChar('0'));
                statements
                    += QString("INSERT INTO DeviceLogs (DeviceLogsID, DevicesID, recordNo, date, "
                               "time, serial, type, outcome, result, firstName, lastName, "
                               "imageName1, imageName2, imageName3, offsetFromUTC) VALUES (%1, "
                               "(SELECT DevicesID FROM Devices WHERE serial = '%2'), %3, "
                               "'2024-01-0%4', '08:0%5:00', '%2', 'Normal Test', 'Test "
                               "Successful', '0.010', 'P1', 'N%1', '%6', 'IM_None', 'IM_None', 0);"
                               "INSERT INTO DeviceImages (DeviceLogsID, imageNo, filename, data) "
                               "VALUES (%1, 0, 'sd:/IMAGES/IF000000/%6', x'%7');")
                           .arg(id)
                           .arg(serials.at(k))
                           .arg(r)
                           .arg(r + 1)
                           .arg(k)
                           .arg(name, QString(TLogFixture::Jpeg(seed).toHex()));
            }
        }
        QCOMPARE(Query(statements), QString());
        Child<QComboBox>("cbLogFilter")->setCurrentIndex(3);
        Form().DeviceListChanged("Show All");
        QCOMPARE(fixture->ShownRows(), 6);

        const QString path = fixture->settings.Path("export.csv");
        fixture->answers.AnswerNextFile(path);
        Form().SaveLog(false);
        QVERIFY(fixture->answers.Boxes().isEmpty());
        QCOMPARE(QDir(LogImageFolder(path)).entryList(QDir::Files).size(), files);

        Form().UpdateDeviceList({}, Database::TDeviceState());
        fixture->answers.AnswerNextFile(path);
        Form().OpenLogFileClicked();
        QCOMPARE(fixture->ShownRows(), 6);
        for (int r = 0; r < 6; ++r) {
            const TLogRow &row = Form().Model()->ViewRow(Form().Model()->ViewModel()->index(r, 0));
            // Each row's last name is its key.
            const QString stored = Query("SELECT hex(data) FROM DeviceImages WHERE DeviceLogsID = "
                                         + row.Column(TLogRow::LastNameColumn).mid(1) + ";");
            QVERIFY(!stored.isEmpty());
            QCOMPARE(row.ImageSlot(0).Data(), QByteArray::fromHex(stored.toLatin1()));
        }
    }

    // A second kiosk's rows name photos of the first kiosk's names but have none stored (a
    // sync without photos), or one that fails the image check; one row is older than the first
    // kiosk's, two are newer, and an earlier export at the path left a photo under one of their
    // names. Exported and opened again by the page, every row shows its own photos, and every
    // name of a row without them names no file of the photo folder.
    void exportNamesNoOtherTestsPhoto()
    {
        const QStringList serials{"00054321", "00054322"};
        // Per row: its kiosk, day and three names; the first kiosk's photos are stored.
        struct TRow
        {
            int kiosk;
            int day;
            QStringList names;
        };
        const QList<TRow> rows{
            {1, 6, {"IM000001.JPG", "IM000002.JPG", "IM000003.JPG"}},
            {1, 5, {"IM000040.JPG", "IM000007.JPG", "IM_None"}},
            {0, 4, {"IM000007.JPG", "IM000008.JPG", "IM000009.JPG"}},
            {0, 3, {"IM000004.JPG", "IM000005.JPG", "IM000006.JPG"}},
            {0, 2, {"IM000001.JPG", "IM000002.JPG", "IM000003.JPG"}},
            {1, 1, {"IM000004.JPG", "IM000005.JPG", "IM000006.JPG"}},
        };
        QString statements;
        for (const QString &serial : serials)
            statements += "INSERT INTO Devices (serial, connected) VALUES ('" + serial + "', 0);";
        QHash<int, QList<QByteArray>> stored; // each row's stored photos, by DeviceLogsID
        for (int r = 0; r < rows.size(); ++r) {
            const TRow &row = rows.at(r);
            const int id = 100 + r;
            statements
                += QString("INSERT INTO DeviceLogs (DeviceLogsID, DevicesID, recordNo, date, time, "
                           "serial, type, outcome, result, firstName, lastName, imageName1, "
                           "imageName2, imageName3, offsetFromUTC) VALUES (%1, (SELECT DevicesID "
                           "FROM Devices WHERE serial = '%2'), %1, '2024-01-0%3', '08:00:00', "
                           "'%2', 'Normal Test', 'Test Successful', '0.010', 'P1', 'N%1', '%4', "
                           "'%5', '%6', 0);")
                       .arg(id)
                       .arg(serials.at(row.kiosk))
                       .arg(row.day)
                       .arg(row.names.at(0), row.names.at(1), row.names.at(2));
            QList<QByteArray> photos{{}, {}, {}};
            for (int slot = 0; slot < 3 && row.kiosk == 0; ++slot)
                photos[slot] = TLogFixture::Jpeg(3 * r + slot);
            // A stored photo that fails the image check is not exported either.
            const QByteArray broken = row.names.at(1) == "IM000007.JPG" && row.kiosk == 1
                                          ? QByteArray("not a photo")
                                          : QByteArray();
            for (int slot = 0; slot < 3; ++slot) {
                const QByteArray data
                    = photos.at(slot).isEmpty() && slot == 1 ? broken : photos.at(slot);
                if (!data.isEmpty())
                    statements += QString("INSERT INTO DeviceImages (DeviceLogsID, imageNo, "
                                          "filename, data) VALUES (%1, %2, 'sd:/IMAGES/%3', "
                                          "x'%4');")
                                      .arg(id)
                                      .arg(slot)
                                      .arg(row.names.at(slot), QString(data.toHex()));
            }
            stored.insert(id, photos);
        }
        QCOMPARE(Query(statements), QString());

        // The earlier export, with a photo of a name the second kiosk's rows give.
        const QString path = fixture->settings.Path("export.csv");
        const QString folder = LogImageFolder(path);
        QVERIFY(QDir().mkpath(folder));
        for (const QString &file : {path, folder + "/IM000040.JPG"}) {
            QFile earlier(file);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write(TLogFixture::Jpeg(99));
        }

        Child<QComboBox>("cbLogFilter")->setCurrentIndex(3);
        Form().DeviceListChanged("Show All");
        QCOMPARE(fixture->ShownRows(), rows.size());
        fixture->answers.AnswerNextFile(path);
        Form().SaveLog(false);
        QVERIFY(fixture->answers.Boxes().isEmpty());
        // The first kiosk's nine photos join the earlier export's file, which stays as it was.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 10);
        QFile kept(folder + "/IM000040.JPG");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), TLogFixture::Jpeg(99));

        Form().UpdateDeviceList({}, Database::TDeviceState());
        fixture->answers.AnswerNextFile(path);
        Form().OpenLogFileClicked();
        QCOMPARE(fixture->ShownRows(), rows.size());
        int withoutPhoto = 0;
        for (int r = 0; r < rows.size(); ++r) {
            const TLogRow &row = Form().Model()->ViewRow(Form().Model()->ViewModel()->index(r, 0));
            const QList<QByteArray> photos
                = stored.value(row.Column(TLogRow::LastNameColumn).mid(1).toInt());
            QCOMPARE(photos.size(), 3);
            for (int slot = 0; slot < 3; ++slot) {
                const QString name = row.Column(TLogRow::ImageName1Column + slot);
                QCOMPARE(row.ImageSlot(slot).Data(), photos.at(slot));
                if (photos.at(slot).isEmpty() && name != "IM_None") {
                    QVERIFY2(!QFileInfo::exists(folder + "/" + name), qPrintable(name));
                    ++withoutPhoto;
                }
            }
        }
        QCOMPARE(withoutPhoto, 8);
    }

    // Photos that cannot be read, in the first block of rows or a later one, end the export
    // with the read failure: the earlier export's file and photos stay as they were, and no
    // temporary file is left. A row copy for the report says so too.
    void photoReadFailureKeepsTheEarlierExport_data()
    {
        QTest::addColumn<int>("failingRow");
        QTest::newRow("first block") << 3;
        QTest::newRow("later block") << 2 * TLogRecordPages::kPageSize + 40;
    }

    void photoReadFailureKeepsTheEarlierExport()
    {
        QFETCH(int, failingRow);
        ShowGeneratedLogs(1500, 3, 3);
        QAbstractItemModel *view = Form().Model()->ViewModel();
        while (view->canFetchMore(QModelIndex()))
            view->fetchMore(QModelIndex());
        while (Form().Model()->ViewRow(view->index(failingRow, 0)).ImageName1() == "IM_None")
            ++failingRow;
        const TLogRow failing = Form().Model()->ViewRow(view->index(failingRow, 0));

        // An earlier export of the same name, with photos of the names this one writes.
        const QString path = fixture->settings.Path("export.csv");
        const QString photos = LogImageFolder(path);
        QVERIFY(QDir().mkpath(photos));
        QStringList names{failing.ImageName1(), "IMG0_0.JPG", "IMG3_1.JPG"};
        names.removeDuplicates();
        names.sort();
        for (const QString &name : QStringList{"export.csv"} + names) {
            QFile old(name.endsWith(".csv") ? path : photos + "/" + name);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier " + name.toLatin1());
        }

        // The stored photos of that row cannot be read: reading them fails part way.
        QCOMPARE(Query("ALTER TABLE DeviceImages RENAME TO DeviceImagesStored; CREATE VIEW "
                       "DeviceImages AS SELECT DeviceImagesID, DeviceLogsID, imageNo, filename, "
                       "CASE WHEN DeviceLogsID = "
                       + QString::number(TLogFixtureOptions().firstId + failing.RecordNo().Value())
                       + " THEN abs(-9223372036854775807 - 1) ELSE data END AS data FROM "
                         "DeviceImagesStored;"),
                 QString());
        // The first block fails before any file is asked for.
        const bool asked = failingRow >= TLogRecordPages::kPageSize;
        if (asked)
            fixture->answers.AnswerNextFile(path);
        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Form().SaveLog(false);
        QCOMPARE(fixture->answers.Boxes().size(), 1);
        QCOMPARE(fixture->answers.Boxes().last().text, kLogReadFailed);
        QCOMPARE(fixture->answers.FileDialogs().size(), asked ? 1 : 0);
        const auto contents = [](const QString &file) {
            QFile read(file);
            return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray("missing");
        };
        QCOMPARE(contents(path), QByteArray("earlier export.csv"));
        QCOMPARE(QDir(photos).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
        for (const QString &name : names)
            QCOMPARE(contents(photos + "/" + name), "earlier " + name.toLatin1());

        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Form().CellDoubleClick(view->index(failingRow, 0));
        QCOMPARE(fixture->answers.Boxes().size(), 2);
        QCOMPARE(fixture->answers.Boxes().last().text, kLogReadFailed);
        QVERIFY(!Form().ReportWindow()->isVisible());
    }

    // A CSV file opened, then "None" chosen: exporting the empty table says so and offers no
    // file, so the opened file cannot be replaced by an empty log.
    void emptyExportOffersNoFile()
    {
        const QString path = fixture->settings.Path("opened.csv");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(TEmulatedKioskLog::Line(fixture->serial, kFirst, -1).toUtf8() + "\r\n");
        }
        fixture->answers.AnswerNextFile(path);
        Form().OpenLogFileClicked();
        QCOMPARE(fixture->ShownRows(), 1);
        Form().DeviceListChanged("None");
        QCOMPARE(fixture->ShownRows(), 0);

        fixture->answers.AnswerNextBox(QMessageBox::Ok);
        Form().SaveLog(false);
        QCOMPARE(fixture->answers.FileDialogs().size(), 1);
        QCOMPARE(fixture->answers.Boxes().last().text, QString("No log rows to save"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith(kFirst.date().toString(Qt::ISODate).toUtf8()));
    }

    // The end date follows the day and the rows stored: a kiosk whose clock is ahead of the
    // computer's stores rows of the next day, and midnight passes while the page is open. An
    // end date the user set earlier stays where it was put.
    void endDateFollowsTheDayAndTheRowsStored()
    {
        const QDate today(2024, 1, 10);
        QDateTime now(today, QTime(23, 0, 0));
        TKVSettingsBase::SetClock([&now] { return now; });
        const auto restore = qScopeGuard([] { TKVSettingsBase::SetClock(nullptr); });
        fixture->MakeForm();
        auto *latest = Child<QDateEdit>("deLatest");
        QCOMPARE(latest->date(), today);

        fixture->ring->AddRecords(2, QDateTime(today, QTime(22, 0, 0)));
        fixture->ring->AddRecords(1, QDateTime(today.addDays(1), QTime(1, 31, 0)));
        Sync();
        QCOMPARE(fixture->Source(), QString("Added 3 logs from Kestrova 00012345 into database"));
        QCOMPARE(fixture->ShownRows(), 3);
        QCOMPARE(latest->date(), today.addDays(1));
        // Exported as shown.
        const QString path = fixture->settings.Path("export.csv");
        fixture->answers.AnswerNextFile(path);
        Form().SaveLog(false);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts).size(), 3);

        // Past midnight on the computer too, and one more day: the page's own timer moves the
        // end date on.
        now = QDateTime(today.addDays(2), QTime(0, 10, 0));
        QTRY_COMPARE(latest->date(), today.addDays(2));
        fixture->ring->AddRecords(1, now.addSecs(-60));
        Sync();
        QCOMPARE(fixture->ShownRows(), 4);

        // Set back by the user: the page shows up to there, also after a sync of a later day
        // and the next midnight.
        latest->setDate(today);
        QVERIFY(!Form().LatestFollows());
        QTRY_COMPARE(fixture->ShownRows(), 2);
        fixture->ring->AddRecords(1, now);
        Sync();
        now = now.addDays(1);
        QSignalSpy looks(Form().findChild<QTimer *>("dayTimer"), &QTimer::timeout);
        QVERIFY(looks.wait());
        QCOMPARE(latest->date(), today);
        QCOMPARE(fixture->ShownRows(), 2);
        // Choosing the kiosk again, as a disconnect and a new login do, shows every row.
        Form().DeviceListChanged(fixture->serial);
        QVERIFY(Form().LatestFollows());
        QCOMPARE(latest->date(), now.date());
        QCOMPARE(fixture->ShownRows(), 5);
        // Typing a later day than the newest is taken.
        latest->setDate(now.date().addDays(3));
        QCOMPARE(latest->date(), now.date().addDays(3));
        QVERIFY(Form().LatestFollows());
    }

    // Another program holds the database locked for longer than a statement waits: the store
    // fails naming that, the log says it, and nothing stored or read is lost: the next Sync Log
    // stores every record.
    void lockedDatabaseIsNamedAndTheNextSyncStoresTheRecords()
    {
        QVERIFY(database->SQL().Execute("PRAGMA busy_timeout = 100;").IsOk());
        fixture->ring->AddRecords(8, kFirst);
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
            locker.setDatabaseName(file);
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec("BEGIN IMMEDIATE;"));
            QVERIFY(lock.exec("UPDATE Devices SET connected = 1;"));

            fixture->answers.AnswerNextBox(QMessageBox::Ok);
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^Failed to add internal logs to database: "
                                                    ".*database is locked"));
            Sync();
            const QString expected
                = "Failed to add internal logs to database: another program holds the database "
                  "locked.\nNothing was lost: the next Sync Log stores these records.";
            QCOMPARE(fixture->answers.Boxes().size(), 1);
            QCOMPARE(fixture->answers.Boxes().at(0).title, QString("Comms Error"));
            QCOMPARE(fixture->answers.Boxes().at(0).text, expected);
            QCOMPARE(fixture->Source(), expected.section('\n', 0, 0));
            QVERIFY(lock.exec("ROLLBACK;"));
            locker.close();
        }
        QSqlDatabase::removeDatabase("locker");
        QCOMPARE(StoredRows(), 0);

        fixture->answers.Clear();
        Sync();
        QVERIFY(fixture->answers.Boxes().isEmpty());
        QCOMPARE(fixture->Source(), QString("Added 8 logs from Kestrova 00012345 into database"));
        QCOMPARE(StoredRows(), 8);
        QCOMPARE(fixture->ShownRows(), 8);
    }

    void syncButtonFollowsPendingLogs()
    {
        auto *button = Child<QPushButton>("pbSyncLog");
        fixture->logsPending = true;
        QList<int> weights;
        for (int i = 0; i < 3; ++i) {
            Form().DiagnosticsChanged(TDiagnostics());
            weights << button->font().weight();
            QVERIFY(button->isEnabled());
        }
        QCOMPARE(weights, (QList<int>{75, 50, 75}));

        Form().CommsConnected();
        QVERIFY(!Child<QComboBox>("cbDeviceList")->isEnabled());
        QVERIFY(!Child<QPushButton>("pbOpenLogFile")->isEnabled());
        Form().CommsDisconnected();
        QVERIFY(Child<QComboBox>("cbDeviceList")->isEnabled());
        QVERIFY(Child<QPushButton>("pbOpenLogFile")->isEnabled());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->font().weight(), 50);

        // A database reserved for the server program leaves the button as it is.
        QVERIFY(database->SetRestrictUtility(true).IsOk());
        Form().DiagnosticsChanged(TDiagnostics());
        QVERIFY(!button->isEnabled());
        QVERIFY(database->SetRestrictUtility(false).IsOk());

        fixture->logsPending = false;
        Form().DiagnosticsChanged(TDiagnostics());
        Form().DiagnosticsChanged(TDiagnostics());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->font().weight(), 50);
    }
};

QTEST_MAIN(TestLogFormSync)
#include "tst_logformsync.moc"
