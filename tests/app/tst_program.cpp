// The real program, offscreen, in the test's own HOME: it comes up on its embedded defaults
// with the kiosk link set to a closed local port, and a SIGTERM closes it as its Close button
// does.

#include "tests/support/sqlfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void startsAndEndsOnTerminationSignal()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/KestrovaUtility");
        QDir(data).removeRecursively();
        QVERIFY(QDir().mkpath(data));
        // A local port that nobody listens on.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        {
            QSettings ini(data + QStringLiteral("/KestrovaUtility.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("comms/connection"), QStringLiteral("Ethernet"));
            ini.setValue(QStringLiteral("comms/IPAddresses"), QStringList{QStringLiteral("127.0.0.1:%1").arg(closedPort)});
        }

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(KV_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted());
        const QString log = data + QStringLiteral("/log.txt");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log) && Lines(log).join('\n').contains("app.exec()"), 60000);
        const QStringList started = Lines(log);
        QVERIFY2(started.value(0).endsWith(" Debug: Kestrova Utility Started"), qPrintable(started.join('\n')));
        QVERIFY(started.value(1).endsWith(" Debug: Creating Main Window"));

        QCOMPARE(Sqlite3(data + QStringLiteral("/kvu.db"), "SELECT dbVersion FROM Info;"), QString("15"));
        QSettings written(data + QStringLiteral("/KestrovaUtility.ini"), QSettings::IniFormat);
        QVERIFY(written.contains(QStringLiteral("comms/accessLevel")));

        ::kill(program.processId(), SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(Lines(log).last().endsWith(" Debug: Exiting Kestrova Utility"));
        QSettings saved(data + QStringLiteral("/KestrovaUtility.ini"), QSettings::IniFormat);
        QVERIFY(!saved.value(QStringLiteral("GUI/geometry")).toByteArray().isEmpty());
    }

private:
    static QStringList Lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
