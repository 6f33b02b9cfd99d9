// The log page's Sync Log with kiosk records the program cannot read (a date the kiosk's failed
// clock wrote, a NUL byte that ends the answer inside a record): every readable record after
// them is stored, the page names the unreadable ones, and the next press starts after the
// last stored record.

#include "logformfixture.h"

#include "comms/singletonregistry.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "records/TLastLogRecord.h"
#include "tests/support/sqlfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

const QDateTime kFirst(QDate(2024, 1, 10), QTime(8, 0, 0));
using Damage = TEmulatedKioskLog::Damage;

// The page's text for unreadable records, each "-" of the list an en dash.
QString Unreadable(int count, const QString &records)
{
    return QStringLiteral("Could not read %1 log record%2: ").arg(count).arg(count == 1 ? "" : "s")
           + QString(records).replace('-', QChar(0x2013));
}

} // namespace

class TestLogFormUnreadableRecords : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir templateDir;
    QString templateFile;

private slots:
    void initTestCase()
    {
        QVERIFY(templateDir.isValid());
        templateFile = templateDir.filePath("template.db");
        QVERIFY(MakeKioskTemplateDatabase(templateFile));
    }

    void cleanup() { SetDatabase(nullptr); }

    // Pieces of 5 records (1.0800 on) or the whole log in one request (before). A bookmark on
    // record 2 makes the pieces straddle the damaged records.
    void storesEveryReadableRecord_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("records");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QList<int>>("damaged");
        QTest::addColumn<bool>("bookmarked");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        const QList<int> stretch{10, 11, 12, 13, 14};
        const QString five = Unreadable(5, "records 10-14");
        const QString one = Unreadable(1, "record 12");
        const QString none = "Added 0 logs from Kestrova 00012345 into database";
        QTest::newRow("clock failed, first sync")
            << "1.0900" << 25 << Damage::ClockFailed << stretch << false << five << none;
        QTest::newRow("clock failed, bookmarked")
            << "1.0900" << 25 << Damage::ClockFailed << stretch << true << five << none;
        QTest::newRow("NUL byte, first sync")
            << "1.0900" << 25 << Damage::NulByte << QList<int>{12} << false << one << none;
        QTest::newRow("NUL byte, bookmarked")
            << "1.0900" << 25 << Damage::NulByte << QList<int>{12} << true << one << none;
        QTest::newRow("NUL byte, whole log at once")
            << "1.0700" << 25 << Damage::NulByte << QList<int>{12} << false << one << none;
        // A record cut in its last field still reads; the records after it follow.
        QTest::newRow("NUL byte in a last field, whole log at once")
            << "1.0700" << 25 << Damage::LateNulByte << QList<int>{12} << false
            << "Added 25 logs from Kestrova 00012345 into database" << none;
        QTest::newRow("clock failed, whole log at once")
            << "1.0700" << 25 << Damage::ClockFailed << stretch << true << five << none;
        // Two stretches, and records scattered over more stretches than are named.
        QTest::newRow("two stretches")
            << "1.0900" << 25 << Damage::ClockFailed << QList<int>{10, 11, 12, 13, 14, 17} << true
            << Unreadable(6, "records 10-14 and 17") << none;
        QTest::newRow("many stretches")
            << "1.0900" << 30 << Damage::ClockFailed
            << QList<int>{3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 24} << false
            << Unreadable(12, "records 3, 5, 7, 9, 11, 13, 15, 17, 19, 21 and 2 more") << none;
        // Nothing readable after them: every press reads them again and says so.
        QTest::newRow("newest records unreadable")
            << "1.0900" << 15 << Damage::ClockFailed << stretch << false << five << five;
    }

    void storesEveryReadableRecord()
    {
        QFETCH(QString, firmware);
        QFETCH(int, records);
        QFETCH(Damage, damage);
        QFETCH(QList<int>, damaged);
        QFETCH(bool, bookmarked);
        QFETCH(QString, first);
        QFETCH(QString, second);

        LogFormFixture fixture;
        QVERIFY2(fixture.connected, qPrintable(fixture.kiosk->ErrorString()));
        const QString file = fixture.settings.Path("kvu.db");
        QVERIFY(QFile::copy(templateFile, file));
        const auto database = std::make_shared<Database::TKVDatabase>(fixture.settings.settings,
                                                                      SqliteSettings(file));
        QVERIFY(database->IsOpen());
        SetDatabase(database);
        fixture.firmware = firmware;
        fixture.ring->AddRecords(records, kFirst);
        QMap<int, QByteArray> inPlace;
        for (const int position : qAsConst(damaged))
            inPlace[position] = TEmulatedKioskLog::Damaged(fixture.ring->Record(position), damage);
        fixture.ring->ServeInPlace(inPlace);
        TLastLogRecord bookmark;
        bookmark.recordNo = 2;
        bookmark.date = kFirst.addSecs(2 * 60).date();
        bookmark.time = kFirst.addSecs(2 * 60).time();
        if (bookmarked)
            QVERIFY(database->DeviceStateTable()
                        .SetJsonColumn(bookmark.ToJson(), 9, "serial", fixture.serial)
                        .IsOk());
        QStringList readable;
        for (int position = bookmarked ? 3 : 0; position < records; ++position) {
            if (damage == Damage::LateNulByte || !damaged.contains(position))
                readable << QString::number(position);
        }
        TLogForm &form = fixture.MakeForm();
        fixture.settings.settings->SetSyncImages(1);

        for (const QString &message : {first, second}) {
            const bool fails = !message.startsWith("Added");
            if (fails)
                fixture.answers.AnswerNextBox(QMessageBox::Ok);
            form.SynchroniseWithDatabase();
            QCOMPARE(fixture.Source(), message);
            QCOMPARE(fixture.answers.Boxes().size(), fails ? 1 : 0);
            if (fails)
                QCOMPARE(fixture.answers.Boxes().constFirst().text, message);
            QVERIFY2(fixture.answers.Unexpected().isEmpty(),
                     qPrintable(fixture.answers.Unexpected().join("; ")));
            fixture.answers.Clear();
            QCOMPARE(Sqlite3(file, "SELECT group_concat(recordNo, ' ') FROM (SELECT recordNo "
                                   "FROM DeviceLogs ORDER BY recordNo);")
                         .trimmed(),
                     readable.join(' '));
            QCOMPARE(database->GetLastLogRecord(fixture.serial).recordNo,
                     readable.constLast().toInt());
            // The table shows what was stored, also when the sync ended naming unreadable ones.
            QCOMPARE(fixture.ShownRows(), readable.size());
        }
    }
};

QTEST_MAIN(TestLogFormUnreadableRecords)
#include "tst_logformunreadablerecords.moc"
