// The real program, offscreen, in the test's own HOME: it comes up on its embedded defaults
// with the kiosk link set to a closed local port, and a SIGTERM closes it as its Close button
// does. Its run is also driven in this process, to see it start again when asked.

#include "app/MainWindow.h"
#include "app/program.h"
#include "app/startup.h"
#include "comms/TCommsAPI.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/TNVXRS232Comms.h"
#include "comms/loginconstants.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "logs/TLogForm.h"
#include "logs/tLogTableModelInterface.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TDuringRequest.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedKioskLog.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/logfixture/TLogFixture.h"
#include "tests/support/patience.h"
#include "tests/support/sqlfixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTableView>
#include <QTcpServer>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

// Counts the events of one type that reach an object.
class TEventCount : public QObject
{
public:
    TEventCount(QObject *watched, QEvent::Type type) : type(type)
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == type ? 1 : 0;
        return false;
    }

    const QEvent::Type type;
    int count = 0;
};

} // namespace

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
        const QString log = data + QStringLiteral("/log.txt");
        QVERIFY(StartProgram(program, log));
        const QStringList started = Lines(log);
        QVERIFY2(started.value(0).endsWith(" Debug: Kestrova Utility Started"),
                 qPrintable(started.join('\n')));
        QVERIFY(started.value(1).endsWith(" Debug: Creating Main Window"));

        QCOMPARE(Sqlite3(data + QStringLiteral("/kvu.db"), "SELECT dbVersion FROM Info;"),
                 QString("15"));
        QSettings written(data + QStringLiteral("/KestrovaUtility.ini"), QSettings::IniFormat);
        QVERIFY(written.contains(QStringLiteral("comms/accessLevel")));

        ::kill(program.processId(), SIGTERM);
        QVERIFY(program.waitForFinished(KestrovaTest::Patient(15000)));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(Lines(log).last().endsWith(" Debug: Exiting Kestrova Utility"));
        QSettings saved(data + QStringLiteral("/KestrovaUtility.ini"), QSettings::IniFormat);
        QVERIFY(!saved.value(QStringLiteral("GUI/geometry")).toByteArray().isEmpty());
    }

    // A second copy started on the settings folder of a running one says so and ends: the
    // first one's log, settings, key and working files stay as they were, and it goes on and
    // ends as usual. The second copy is the program's run in this process, named as the first.
    // What the lock file holds does not matter: the running copy holds the lock itself.
    void secondCopyOnTheSameFolderEndsAtOnce()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + QStringLiteral("/KestrovaUtility");
        QVERIFY(PrepareDataFolder(data));
        QProcess first;
        const QString log = data + QStringLiteral("/log.txt");
        QVERIFY(StartProgram(first, log));
        const QString lock = data + QStringLiteral("/KestrovaUtility.lock");
        QVERIFY(QFile::exists(lock));
        QVERIFY(QFile::resize(lock, 0));
        {
            // What the first copy read from a kiosk's e-mail configuration.
            QFile working(data + QStringLiteral("/tempEmailGlobal"));
            QVERIFY(working.open(QIODevice::WriteOnly));
            working.write("[smtp]\r\nhostname=smtp.example.com\r\nusername=alerts\r\n");
        }
        const QMap<QString, QByteArray> before = Files(data);

        TScriptedDialogAnswerer answers;
        answers.SetDefaultBoxAnswer(QMessageBox::Ok);
        bool sameFolder = false;
        bool secondRan = false;
        const int code = RunAsTheProgram(secondRan, [&sameFolder, &data] {
            sameFolder = Kestrova::TKVUSettings::StandardSetupPath() == data + '/';
        });

        QVERIFY(sameFolder);
        QVERIFY(!secondRan);
        QCOMPARE(code, 1);
        QCOMPARE(answers.Boxes().size(), 1);
        QCOMPARE(answers.Boxes().first().title, QString("Kestrova Utility"));
        QCOMPARE(answers.Boxes().first().text,
                 QStringLiteral("Kestrova Utility is already running.\n\nOnly one copy at a time "
                                "may use the settings in \"%1\"; the running copy holds \"%2\".")
                     .arg(data, lock));
        const QMap<QString, QByteArray> after = Files(data);
        QCOMPARE(after.keys(), before.keys());
        for (const QString &name : before.keys())
            QVERIFY2(after.value(name) == before.value(name), qPrintable(name));

        QCOMPARE(first.state(), QProcess::Running);
        ::kill(first.processId(), SIGTERM);
        QVERIFY(first.waitForFinished(KestrovaTest::Patient(15000)));
        QCOMPARE(first.exitCode(), 0);
        const QStringList lines = Lines(log);
        QCOMPARE(lines.filter(QStringLiteral(" Debug: Kestrova Utility Started")).size(), 1);
        QVERIFY(lines.last().endsWith(" Debug: Exiting Kestrova Utility"));
    }

    // A copy killed outright leaves its lock behind; the next start takes it over and runs.
    void startsAfterACopyThatWasKilled()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + QStringLiteral("/KestrovaUtility");
        QVERIFY(PrepareDataFolder(data));
        QProcess first;
        const QString log = data + QStringLiteral("/log.txt");
        QVERIFY(StartProgram(first, log));
        first.kill();
        QVERIFY(first.waitForFinished(KestrovaTest::Patient(15000)));
        QVERIFY(QFile::exists(data + QStringLiteral("/KestrovaUtility.lock")));

        TScriptedDialogAnswerer answers;
        answers.SetDefaultBoxAnswer(QMessageBox::Ok);
        bool ran = false;
        const int code = RunAsTheProgram(ran);

        QVERIFY(ran);
        QCOMPARE(code, 0);
        QVERIFY2(answers.Boxes().isEmpty(), qPrintable(answers.Boxes().value(0).text));
        QCOMPARE(Lines(log).filter(QStringLiteral(" Debug: Kestrova Utility Started")).size(), 1);
    }

    void startsWhateverALockFileLeftHolds_data()
    {
        QTest::addColumn<QByteArray>("held"); // the lock file's bytes
        // What a power cut soon after a start leaves on a disk that writes data late.
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("another computer's")
            << QByteArray("4242\nKestrovaUtility\nother-computer\n0123456789abcdef\n");
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        const qint64 pid = gone.waitForStarted(KestrovaTest::Patient(7500)) ? gone.processId() : 0;
        gone.waitForFinished(KestrovaTest::Patient(7500));
        QTest::newRow("a process that is gone")
            << (QByteArray::number(pid) + "\nKestrovaUtility\n"
                + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
                + QSysInfo::bootUniqueId() + '\n');
    }

    // A lock file whose holder is gone keeps no start away, whatever it holds; the run removes
    // it when it ends.
    void startsWhateverALockFileLeftHolds()
    {
        QFETCH(QByteArray, held);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + QStringLiteral("/KestrovaUtility");
        QVERIFY(PrepareDataFolder(data));
        const QString lock = data + QStringLiteral("/KestrovaUtility.lock");
        {
            QFile file(lock);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(held), qint64(held.size()));
        }

        TScriptedDialogAnswerer answers;
        answers.SetDefaultBoxAnswer(QMessageBox::Ok);
        bool ran = false;
        const int code = RunAsTheProgram(ran);

        QVERIFY(ran);
        QCOMPARE(code, 0);
        QVERIFY2(answers.Boxes().isEmpty(), qPrintable(answers.Boxes().value(0).text));
        const QStringList lines = Lines(data + QStringLiteral("/log.txt"));
        QCOMPARE(lines.filter(QStringLiteral("Kestrova Utility Started")).size(), 1);
        QVERIFY2(lines.filter(QStringLiteral("not locked")).isEmpty(),
                 qPrintable(lines.join('\n')));
        QVERIFY(!QFile::exists(lock));
    }

    // What the program writes in its folder is its user's alone from the first start on; a
    // folder an older copy left open to every user is closed at the next start, which says so
    // in the log. The documents keep the user's usual modes.
    void keepsItsFolderToItsUser()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + QStringLiteral("/KestrovaUtility");
        QDir(data).removeRecursively();
        const QString documents
            = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
              + QStringLiteral("/Kestrova Utility");
        QDir(documents).removeRecursively();
        // No serial port, so that the first start's USB connection finds no kiosk.
        Kestrova::TNVXRS232Comms::SetPortListSource(
            [] { return QList<Kestrova::TSerialPortInfo>(); });
        const mode_t mask = ::umask(022);
        QMap<QString, int> running;
        bool ran = false;
        QCOMPARE(RunAsTheProgram(ran, nullptr, [&] { running = Modes(data); }), 0);
        QVERIFY(ran);
        const QStringList firstLog = Lines(data + QStringLiteral("/log.txt"));

        // Its files while it runs, and the database's journals with them.
        for (const char *name :
             {"KestrovaUtility.ini", "KestrovaUtility.lock", "kvu.db", "kvu.db-wal", "kvu.db-shm",
              "log.txt", "keys/KestrovaUtility.key", "tempCustomData", "tempEmailGlobal"})
            QVERIFY2(running.contains(QLatin1String(name)), name);
        QCOMPARE(running.value(QStringLiteral(".")), 0700);
        for (auto it = running.cbegin(); it != running.cend(); ++it)
            QVERIFY2(it.value() == (QFileInfo(data + '/' + it.key()).isDir() ? 0700 : 0600),
                     qPrintable(QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 8)));
        QVERIFY2(firstLog.filter(QStringLiteral("folder private")).isEmpty(),
                 qPrintable(firstLog.join('\n')));
        QCOMPARE(Modes(documents).value(QStringLiteral("Logs")), 0755);

        // As a copy of the program before this one left them.
        const QMap<QString, int> left = Modes(data);
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            const QString path = data + '/' + it.key();
            QCOMPARE(
                ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644),
                0);
        }
        QCOMPARE(RunAsTheProgram(ran, nullptr, [&] { running = Modes(data); }), 0);
        ::umask(mask);
        Kestrova::TNVXRS232Comms::SetPortListSource(nullptr);
        QVERIFY(ran);
        for (auto it = running.cbegin(); it != running.cend(); ++it)
            QVERIFY2(it.value() == (QFileInfo(data + '/' + it.key()).isDir() ? 0700 : 0600),
                     qPrintable(QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 8)));
        const QStringList told
            = Lines(data + QStringLiteral("/log.txt"))
                  .filter(
                      QStringLiteral(" Debug: Made the program's folder private to this user: "));
        QCOMPARE(told.size(), 1);
        for (const QString &change :
             {data + QStringLiteral(" 0755 -> 0700"), QStringLiteral(" kvu.db 0644 -> 0600"),
              QStringLiteral(" KestrovaUtility.ini 0644 -> 0600"),
              QStringLiteral(" keys/KestrovaUtility.key 0644 -> 0600")})
            QVERIFY2(told.first().contains(change), qPrintable(told.first()));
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

    void endsOnOneCloseDuringATransfer_data()
    {
        QTest::addColumn<bool>("database");
        QTest::newRow("synchronisation into the database") << true;
        QTest::newRow("download without a database") << false;
    }

    // The main window closed once, as its title bar's close button does, while the log page
    // synchronises the kiosk's twelve records with photos in pieces of five, or downloads them,
    // and the kiosk holds back the third photo of the second piece: the kiosk is asked nothing
    // more, no message box waits for a click, and the program ends. The database holds the
    // first piece whole and nothing of the second; a download shows nothing.
    void endsOnOneCloseDuringATransfer()
    {
        QFETCH(bool, database);
        const QString data = Kestrova::TKVUSettings::StandardSetupPath();
        QVERIFY(PrepareDataFolder(data));
        const QString serial = QStringLiteral("00012345");
        const QString pin = QStringLiteral("4321");
        TKioskEmulator kiosk;
        QVERIFY2(kiosk.IsReady(), qPrintable(kiosk.ErrorString()));
        TEmulatedKiosk state(kiosk);
        TEmulatedKioskLog ring(kiosk, serial);
        TEmulatedSDCard card(kiosk);
        state.SetChallenge(QStringLiteral("5555"));
        state.SetUser(pin, QStringLiteral("service"));
        state.SetSerial(serial);
        state.SetFirmware(QStringLiteral("1.0900"));
        state.SetConfigValue(6, 10);
        ring.AddRecords(12, QDateTime(QDate(2024, 1, 10), QTime(8, 0)), 60, true);
        state.SetLogPosition(ring.WritePosition(), ring.OldestRecord());
        for (int photo = 0; photo < 12; ++photo)
            card.AddFile(Kestrova::TCommsAPI::ImagePathFolders(photo), TLogFixture::Jpeg(photo));
        {
            QSettings ini(data + QStringLiteral("/KestrovaUtility.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("misc/dbEnabled"), database);
        }
        TScriptedDialogAnswerer answers;
        if (!database)
            answers.AnswerNextBox(QMessageBox::Ok); // photos with the download
        const TEmulatorStep heldPhoto = TEmulatorStep().For("FR.cgi").Containing("IM000007");

        QString failure;
        int closeClicks = 0;
        bool transferEnded = false;
        int shownRows = -1;
        QString source;
        bool started = false;
        std::unique_ptr<TEventCount> closesAfter;
        QTimer driver;
        connect(&driver, &QTimer::timeout, [&] {
            Kestrova::Utility::MainWindow *window = started ? nullptr : RunningWindow();
            if (!window)
                return;
            started = true;
            const auto manager = Kestrova::GetCommsManager();
            state.SetLoginConstants(Kestrova::KioskLoginConstants());
            Kestrova::TCommsManagerSettings link = manager->Settings();
            link.SetUserPin(pin);
            manager->SetConfig(link);
            Kestrova::GetSettings()->SetSyncImages(0);
            window->findChild<QComboBox *>(QStringLiteral("cbConnectionMethod"))
                ->setCurrentIndex(Kestrova::TCommsManagerSettings::LinkEthernet);
            window->findChild<QComboBox *>(QStringLiteral("cbComPort"))
                ->setCurrentText(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
            window->findChild<QPushButton *>(QStringLiteral("pbConnect"))->click();
            auto *button = window->findChild<QPushButton *>(
                database ? QStringLiteral("pbSyncLog") : QStringLiteral("pbDownloadService"));
            // Sync Log is enabled once the kiosk's records are found to be pending.
            if (!QTest::qWaitFor([&] { return manager->IsLoggedIn() && button->isEnabled(); },
                                 KestrovaTest::Patient(20000))) {
                failure = QStringLiteral("not logged in with the transfer's button enabled");
                window->close();
                return;
            }
            const TDuringRequest close(kiosk, heldPhoto, 0, [&closeClicks, window] {
                ++closeClicks;
                window->windowHandle()->close();
            });
            button->click();
            // The transfer has ended; the window closes by itself once this returns.
            transferEnded = true;
            auto *form = window->findChild<Kestrova::Utility::TLogForm *>();
            shownRows = form->Model()->ViewModel()->rowCount();
            source = form->findChild<QLabel *>(QStringLiteral("lLogSource"))->text();
            // Comes after the close that the end of the transfer queued: a window that has had
            // no close since has lost the one clicked.
            closesAfter.reset(new TEventCount(window, QEvent::Close));
            QMetaObject::invokeMethod(
                &driver,
                [&failure, &closesAfter, window = QPointer<QWidget>(window)] {
                    if (!window || closesAfter->count > 0)
                        return;
                    failure = QStringLiteral("the close was lost");
                    window->close();
                },
                Qt::QueuedConnection);
        });
        driver.start(10);
        // Fails the test rather than leaving the run open when the close is lost.
        bool keptRunning = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [&keptRunning] {
            keptRunning = true;
            QCoreApplication::quit();
        });
        watchdog.start(120000);
        const int code = Run();
        watchdog.stop();

        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!keptRunning);
        QCOMPARE(code, 0);
        QVERIFY(transferEnded);
        QCOMPARE(closeClicks, 1);
        // The held photo was the last request of the transfer.
        const QList<TEmulatorRequest> requests = kiosk.Requests();
        int held = -1;
        for (int i = 0; i < requests.size(); ++i) {
            if (heldPhoto.AppliesTo(requests.at(i)))
                held = i;
        }
        QVERIFY(held >= 0);
        for (int i = held + 1; i < requests.size(); ++i) {
            const QString cgi = requests.at(i).cgi;
            QVERIFY2(cgi == QLatin1String("status.cgi") || cgi == QLatin1String("diagnostics.cgi"),
                     qPrintable(requests.at(i).text));
        }
        QCOMPARE(answers.Boxes().size(), database ? 0 : 1);
        QVERIFY2(answers.Unexpected().isEmpty(), qPrintable(answers.Unexpected().join("; ")));
        if (database) {
            const QString file = data + QStringLiteral("/kvu.db");
            QCOMPARE(Sqlite3(file, "SELECT count(*) FROM DeviceLogs;").trimmed(), QString("5"));
            QCOMPARE(Sqlite3(file, "SELECT count(*) FROM DeviceImages;").trimmed(), QString("5"));
            QCOMPARE(Sqlite3(file, "SELECT max(recordNo) FROM DeviceLogs;").trimmed(),
                     QString("4"));
            QVERIFY(Sqlite3(file, "SELECT lastLogRecord FROM Devices WHERE serial = '00012345';")
                        .contains(QStringLiteral("\"recordNo\": 4")));
            QCOMPARE(source, QString("Added 5 logs from Kestrova 00012345 into database"));
        } else {
            QCOMPARE(shownRows, 0);
            QCOMPARE(source, QString());
        }
        const QStringList lines = Lines(data + QStringLiteral("/log.txt"));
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
    // The program's run in this process under the program's own name, so that it takes the
    // program's folders (named is called then); its window is closed once it runs. Ran tells
    // whether it got that far.
    // Running is called once the window runs, before it closes.
    static int RunAsTheProgram(bool &ran, const std::function<void()> &named = nullptr,
                               const std::function<void()> &running = nullptr)
    {
        const QString ownName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("KestrovaUtility"));
        if (named)
            named();
        ran = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&ran, &running] {
            if (Kestrova::Utility::MainWindow *window = RunningWindow()) {
                ran = true;
                if (running)
                    running();
                window->close();
            }
        });
        closer.start(10);
        const int code = Run();
        closer.stop();
        QCoreApplication::setApplicationName(ownName);
        return code;
    }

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

    // Empties the program's data folder and sets the kiosk link to a closed local port; the
    // folder and the settings file have the modes the program gives them.
    static bool PrepareDataFolder(const QString &data)
    {
        QDir(data).removeRecursively();
        if (!QDir().mkpath(data) || ::chmod(QFile::encodeName(data).constData(), 0700) != 0)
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
        ini.sync();
        return ini.status() == QSettings::NoError
               && ::chmod(QFile::encodeName(ini.fileName()).constData(), 0600) == 0;
    }

    // Every file under the folder by its path there, with its bytes; the database's own files
    // are left out (their pages and index are the database's affair while it is open).
    static QMap<QString, QByteArray> Files(const QString &folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = QDir(folder).relativeFilePath(path);
            if (name.startsWith(QLatin1String("kvu.db")))
                continue;
            QFile file(path);
            files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
        }
        return files;
    }

    // The mode of the folder (".") and of everything under it, by its path there.
    static QMap<QString, int> Modes(const QString &folder)
    {
        QMap<QString, int> modes;
        const auto add = [&modes, &folder](const QString &path) {
            struct stat info
            {};
            if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
                modes.insert(QDir(folder).relativeFilePath(path), int(info.st_mode & 07777));
        };
        add(folder);
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            add(it.next());
        return modes;
    }

    static QStringList Lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Starts the real program and waits until its event loop runs, as its log file says.
    static bool StartProgram(QProcess &program, const QString &log)
    {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(KV_PROGRAM), QStringList());
        return program.waitForStarted(KestrovaTest::Patient(7500))
               && QTest::qWaitFor(
                   [&log] {
                       return QFile::exists(log) && Lines(log).join('\n').contains("app.exec()");
                   },
                   KestrovaTest::Patient(60000));
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
