// The log page on a shared server database (the stand-in SQL Server): rows held by another
// computer's change are named, and the page shows them once they can be read.

#include "logformfixture.h"

#include "comms/singletonregistry.h"
#include "database/TKVDatabase.h"
#include "tests/database/recordingserver.h"

#include <QLabel>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Utility;

class TestLogFormServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
    }

    // The technician chooses the kiosk while another computer holds its rows: the label says
    // the shared database is busy, the page stays usable, and choosing again once the lock is
    // gone shows the rows under the kiosk's own label.
    void rowsHeldByAnotherComputerAreNamedBusy()
    {
        TRecordingServer::Reset();
        LogFormFixture fixture;
        auto database = std::make_shared<Database::TKVDatabase>(fixture.settings.settings,
                                                                RecordingServerSettings());
        QVERIFY(database->Initialise(false).IsOk());
        QVERIFY(database->SQL()
                    .Execute("INSERT INTO Devices (serial, connected) VALUES ('00012345', 0)")
                    .IsOk());
        TLog log(QStringLiteral("00012345"));
        log.AppendRow(TLogRow("7,2024-01-10,09:00:00,00012345,Normal Test,Pass,.050,1111,Lee"));
        QVERIFY(database->SaveDownloadedLogs(log, false, true).IsOk());
        SetDatabase(database);
        TLogForm &form = fixture.MakeForm();
        QVERIFY(form.DatabaseMode());
        const auto label
            = [&] { return form.findChild<QLabel *>(QStringLiteral("lLogSource"))->text(); };

        TOtherConnection otherComputer;
        QVERIFY(otherComputer.HoldRows("DeviceLogs", "outcome"));
        form.DeviceListChanged(QStringLiteral("00012345"));
        QCOMPARE(label(), kLogReadBusy);
        QCOMPARE(fixture.ShownRows(), 0);

        QVERIFY(otherComputer.Rollback());
        form.DeviceListChanged(QStringLiteral("00012345"));
        QCOMPARE(label(), QString("Showing logs for Kestrova 00012345 from database"));
        QCOMPARE(fixture.ShownRows(), 1);

        // A log file opened while the error shows keeps its own source when the rows can be read
        // again, not the one the error covered.
        QVERIFY(otherComputer.HoldRows("DeviceLogs", "outcome"));
        form.DeviceListChanged(QStringLiteral("00012345"));
        QCOMPARE(label(), kLogReadBusy);
        QVERIFY(otherComputer.Rollback());
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("opened.csv"));
        QVERIFY(log.WriteFile(path));
        fixture.answers.AnswerNextFile(path);
        form.OpenLogFileClicked();
        QCOMPARE(label(), path);
        QCOMPARE(fixture.ShownRows(), 1);
        fixture.form.reset();
        SetDatabase(nullptr);
    }
};

QTEST_MAIN(TestLogFormServer)
#include "tst_logformserver.moc"
