// The real program, offscreen, in the test's own HOME: it comes up on its embedded defaults
// with the kiosk link set to a closed local port, and a SIGTERM closes it as its Close button
// does. Its run is also driven in this process, to see it start again when asked.

#include "app/MainWindow.h"
#include "app/program.h"
#include "app/startup.h"
#include "foundation/TKVUSettings.h"
#include "logs/TLogForm.h"
#include "tests/support/sqlfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTcpServer>
#include <QTimer>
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
        QVERIFY(PrepareDataFolder(data));

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(KV_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted());
        const QString log = data + QStringLiteral("/log.txt");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log) && Lines(log).join('\n').contains("app.exec()"),
                                 60000);
        const QStringList started = Lines(log);
        QVERIFY2(started.value(0).endsWith(" Debug: Kestrova Utility Started"),
                 qPrintable(started.join('\n')));
        QVERIFY(started.value(1).endsWith(" Debug: Creating Main Window"));

        QCOMPARE(Sqlite3(data + QStringLiteral("/kvu.db"), "SELECT dbVersion FROM Info;"),
                 QString("15"));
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

    void startsAgainWhenTheWindowClosesAskingForIt_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("closed asking for a restart") << true;
        QTest::newRow("closed") << false;
    }

    // The entry point's run in this process, with the launcher injected: once its event loop
    // runs, the window closes, and the run starts the program again only when asked to.
    void startsAgainWhenTheWindowClosesAskingForIt()
    {
        QFETCH(bool, restart);
        // This process's own folder, named after it.
        const QString data = Kestrova::TKVUSettings::StandardSetupPath();
        QVERIFY(PrepareDataFolder(data));
        QStringList launched;
        Kestrova::Utility::SetLauncher(
            [&launched](const QString &program, const QStringList &arguments) {
                launched << program << arguments;
                return true;
            });
        bool closed = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&closed, restart] {
            Kestrova::Utility::MainWindow *window = closed ? nullptr : RunningWindow();
            if (!window)
                return;
            closed = true;
            if (restart)
                window->Restart();
            else
                window->close();
        });
        closer.start(10);
        const int code = Run();
        Kestrova::Utility::SetLauncher(nullptr);

        QVERIFY(closed);
        QCOMPARE(code, 0);
        const QStringList expected = restart ? QStringList{QCoreApplication::applicationFilePath()}
                                                   + QCoreApplication::arguments().mid(1)
                                             : QStringList();
        QCOMPARE(launched, expected);
        const QStringList lines = Lines(data + QStringLiteral("/log.txt"));
        QCOMPARE(lines.filter(QStringLiteral(" Debug: Restarting Kestrova Utility")).size(),
                 restart ? 1 : 0);
        QVERIFY(!lines.isEmpty() && lines.last().endsWith(" Debug: Exiting Kestrova Utility"));
    }

    void endsWithItsWindowWhateverElseIsOpen_data()
    {
        QTest::addColumn<QString>("other"); // the button that opens it
        QTest::newRow("log graph") << "pbGraph";
        QTest::newRow("log report") << "report";
        QTest::newRow("flow bench") << "pMFC";
        QTest::newRow("QA tester") << "pQATests";
        QTest::newRow("sample-system updater") << "pSSUpdater";
    }

    // The main window closed while another window of the program is open: that one closes with
    // it and the run ends.
    void endsWithItsWindowWhateverElseIsOpen()
    {
        QFETCH(QString, other);
        QVERIFY(PrepareDataFolder(Kestrova::TKVUSettings::StandardSetupPath()));
        QObject watch;
        bool quitting = false;
        connect(qApp, &QGuiApplication::lastWindowClosed, &watch, [&quitting] { quitting = true; });
        bool closed = false;
        bool wasOpened = false;
        bool shownAfterClose = true;
        bool keptRunning = false;
        QPointer<QWidget> opened;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            Kestrova::Utility::MainWindow *window = closed ? nullptr : RunningWindow();
            if (!window)
                return;
            closed = true;
            opened = Open(window, other);
            wasOpened = opened;
            window->close();
            shownAfterClose = opened && opened->isVisible();
            if (!quitting) {
                // The run would go on: end it, so that the test fails instead of waiting.
                keptRunning = true;
                for (QWidget *top : QApplication::topLevelWidgets())
                    top->close();
            }
        });
        closer.start(10);
        const int code = Run();

        QVERIFY(closed);
        QVERIFY(wasOpened);
        QVERIFY(!shownAfterClose);
        QVERIFY(!keptRunning);
        QCOMPARE(code, 0);
        // Gone with the run, not left behind.
        QVERIFY(opened.isNull());
        const QStringList lines
            = Lines(Kestrova::TKVUSettings::StandardSetupPath() + QStringLiteral("/log.txt"));
        QVERIFY(!lines.isEmpty() && lines.last().endsWith(" Debug: Exiting Kestrova Utility"));
    }

private:
    // The program's main window once its event loop runs; none while the program starts.
    static Kestrova::Utility::MainWindow *RunningWindow()
    {
        if (QThread::currentThread()->loopLevel() == 0)
            return nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<Kestrova::Utility::MainWindow *>(widget);
            if (window && window->IsInitialised() && window->isVisible())
                return window;
        }
        return nullptr;
    }

    // The program's run in this process. It installs the log file's handler; the test's own
    // comes back after it.
    static int Run()
    {
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(testHandler);
        const int code = Kestrova::Utility::RunProgram(*qApp);
        qInstallMessageHandler(testHandler);
        return code;
    }

    // Opens another window from the main window: a graph or a report of a log shown in the log
    // tab, or the window a button opens. Returns it.
    static QWidget *Open(Kestrova::Utility::MainWindow *window, const QString &other)
    {
        QSet<QWidget *> before;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible())
                before << top;
        }
        auto *logForm = window->findChild<Kestrova::Utility::TLogForm *>();
        logForm->ShowLog(Kestrova::TLog(
            QString(), QStringLiteral("2019-03-07,08:00:00,12345678,Normal Test,Test Successful,"
                                      "0.045,Jo,Smith\n")));
        auto *table = logForm->findChild<QTableView *>(QStringLiteral("mainContents"));
        if (other == QLatin1String("report")) {
            logForm->CellDoubleClick(table->model()->index(0, 2));
        } else {
            table->selectAll();
            window->findChild<QPushButton *>(other)->click();
        }
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !before.contains(top))
                return top;
        }
        return nullptr;
    }

    // Empties the program's data folder and sets the kiosk link to a closed local port.
    static bool PrepareDataFolder(const QString &data)
    {
        QDir(data).removeRecursively();
        if (!QDir().mkpath(data))
            return false;
        // A local port that nobody listens on.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost))
                return false;
            closedPort = probe.serverPort();
        }
        QSettings ini(data + QStringLiteral("/KestrovaUtility.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("comms/connection"), QStringLiteral("Ethernet"));
        ini.setValue(QStringLiteral("comms/IPAddresses"),
                     QStringList{QStringLiteral("127.0.0.1:%1").arg(closedPort)});
        return true;
    }

    static QStringList Lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
