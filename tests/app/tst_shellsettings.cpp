// The main window's connection controls and Setup page offscreen, on the program's own
// singletons in the test's HOME: errors, the address list, the window's place, the setup
// toggles, the restart question, the password and the About box's links.

#include "app/MainWindow.h"
#include "app/startup.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "tests/foundation/configparser.h"
#include "tests/support/databasefixture.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

// Receives the links the window hands to the desktop.
class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Filled by QDesktopServices through the handlers set in initTestCase(), so a link is recorded
    // here instead of starting a browser or viewer. init() empties it, so the sizes compared below
    // count the links of one test.
    QList<QUrl> urls;

public slots:
    void Open(const QUrl &url) { urls << url; }
};

// One object serves all the tests, and the settings and comms singletons live from initTestCase()
// to cleanupTestCase(). A test that changes a stored setting therefore leaves it for the next one
// unless it puts it back; init() resets just the addresses and the connection method.
class TestShellSettings : public QObject
{
    Q_OBJECT

private:
    // Built by Open() inside a test and destroyed by cleanup(), so a window does not carry over
    // from one test to the next.
    std::unique_ptr<MainWindow> window;
    TUrlCatcher catcher;

    // Gives null when the window has no child of that type and object name. Callers use the result
    // unchecked, so the names in the tests must match the object names in the window.
    template <typename T>
    T *Child(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    // The new window is built before the assignment destroys the old one, so a test that wants a
    // second window resets the pointer first. A failing QVERIFY marks the test as failed but
    // leaves just this helper, not the test that called it.
    void Open()
    {
        window = std::make_unique<MainWindow>(nullptr);
        QVERIFY(window->IsInitialised());
    }

    // Keeps the order of the entries from top to bottom, as the address tests compare positions as
    // well as contents.
    QStringList ComboTexts(const QString &name) const
    {
        QStringList texts;
        auto *combo = Child<QComboBox>(name);
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }

    // Call it before Open(): the window fills its address list from these settings while it is
    // being built.
    void UseEthernet(const QStringList &addresses)
    {
        GetSettings()->SetIPAddresses(addresses);
        GetSettings()->SetConnectionMethod(QStringLiteral("Ethernet"));
    }

private slots:
    void initTestCase()
    {
        // Each run starts from the settings' defaults.
        QFile::remove(TKVUSettings::StandardIniFile());
        // Comes after the removal of the ini file, so the settings object cannot pick up values
        // stored by an earlier run. A missing file just makes the removal return false, which does
        // not matter here.
        CreateSingletons();
        // "file" is in the list because manuals are opened as local file links. The handler is
        // called by the name "Open", so that method has to stay a slot taking a QUrl.
        for (const char *scheme : {"http", "https", "HTTP", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "Open");
    }

    void init()
    {
        catcher.urls.clear();
        // Clears the addresses and the USB choice that an earlier test may have stored.
        UseEthernet({});
    }

    void cleanup()
    {
        // The manual tests never build a window. Where there is one, it is closed before it is
        // destroyed, so that its close handling runs as it does for a user. This slot also runs
        // after a failed test.
        if (window)
            window->close();
        window.reset();
    }

    void cleanupTestCase()
    {
        // The thread is stopped while the singletons still exist; releasing them first could leave
        // it working on objects that are gone.
        GetCommsThread()->Stop();
        ReleaseSingletons();
    }

    void errors_data()
    {
        // An empty "shown" means that no message box may appear. The three rows with code 9 differ
        // in their text alone: the wrong password, in capitals, and the unknown error gain the
        // hint about the Setup tab, while "Failed to Login" is shown unchanged.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("wrong password, capitals")
            << 9 << "PASSWORD INCORRECT"
            << "PASSWORD INCORRECT.\n\nCheck password on Setup tab";
        QTest::newRow("unknown error") << 9 << "Login: Unknown Error"
                                       << "Login: Unknown Error.\n\nCheck password on Setup tab";
        QTest::newRow("other login failure") << 9 << "Failed to Login"
                                             << "Failed to Login";
        QTest::newRow("link error, markup as text") << 6 << "<b>Failed to send</b>"
                                                    << "<b>Failed to send</b>";
        QTest::newRow("lost connection") << 3 << "Lost connection"
                                         << "";
        // Said in the status panel instead.
        QTest::newRow("link closed for want of answers")
            << 14 << "No answer from the kiosk: link closed"
            << "";
    }

    // Every error ends disconnected; only a lost connection says nothing.
    void errors()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Open();
        TScriptedDialogAnswerer answerer;
        answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
        // Puts the controls in the state of a connection attempt. Without this the checks at the
        // end would also pass if CommsError() left the controls untouched, because they would
        // still have their initial state.
        Child<QGroupBox>("gbConnection")->setEnabled(false);
        Child<QPushButton>("pbConnect")->setText("Connecting");
        window->CommsError(code, text);
        QCOMPARE(answerer.Boxes().size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty()) {
            QCOMPARE(answerer.Boxes().first().title, QString("Error"));
            QCOMPARE(answerer.Boxes().first().text, shown);
            // With plain text as the format, the row with the bold tags shows them as characters
            // instead of rendering them.
            QCOMPARE(answerer.Boxes().first().format, Qt::PlainText);
        }
        QCOMPARE(Child<QPushButton>("pbConnect")->text(), QString("Connect"));
        QVERIFY(Child<QGroupBox>("gbConnection")->isEnabled());
        if (code == 14)
            QCOMPARE(Child<QLabel>("lState")->text(), text);
    }

    void addressList()
    {
        UseEthernet({"10.0.0.1", "10.0.0.2", "10.0.0.3:26001", "10.0.0.4", "com3"});
        Open();
        auto *ports = Child<QComboBox>("cbComPort");
        QVERIFY(ports->isEditable());
        QCOMPARE(ComboTexts("cbComPort"), QStringList({"10.0.0.1", "10.0.0.2", "10.0.0.3:26001",
                                                       "10.0.0.4", "com3", "192.168.1.100"}));
        // The third moves first.
        ports->setCurrentIndex(2);
        window->UpdateCommsSettings();
        QCOMPARE(ComboTexts("cbComPort").first(), QString("10.0.0.3:26001"));
        QCOMPARE(GetCommsManager()->Settings().Host(), QString("10.0.0.3"));
        QCOMPARE(GetCommsManager()->Settings().Port(), quint16(26001));
        // A new one keeps the four before it.
        ports->setEditText("10.9.9.9");
        window->UpdateCommsSettings();
        QCOMPARE(ComboTexts("cbComPort"),
                 QStringList({"10.9.9.9", "10.0.0.3:26001", "10.0.0.1", "10.0.0.2", "10.0.0.4"}));
        // Saved without "COM" entries; the default comes back at the next refill.
        window->SaveSettings();
        // Reads the file with a second ini parser, which sees the comma-separated list as one
        // string. The comparison is retried because the settings may reach the disk a little after
        // SaveSettings() returns.
        QTRY_COMPARE(ReadWithConfigParser(TKVUSettings::StandardIniFile())
                         .value("comms")
                         .toObject()
                         .value("IPAddresses")
                         .toString(),
                     QString("10.9.9.9,10.0.0.3:26001,10.0.0.1,10.0.0.2,10.0.0.4"));
        window->cbCOMPortUpdate();
        QCOMPARE(ComboTexts("cbComPort").last(), QString("192.168.1.100"));
    }

    // Connect on USB without a kiosk says so in the status panel and the log, and the controls
    // stay ready; the next attempt to connect takes the text away.
    void usbWithoutKioskSaysSo()
    {
        // Replaces the Ethernet choice made by init(), and has to come before Open() so that the
        // window starts on USB.
        GetSettings()->SetConnectionMethod(QStringLiteral("USB"));
        Open();
        QCOMPARE(ComboTexts("cbComPort"), QStringList({"No devices found"}));
        QVERIFY(!Child<QComboBox>("cbComPort")->isEnabled());
        // Has to be set up before the click. It also makes the test fail if the message is never
        // logged, so this line is the check on the log.
        QTest::ignoreMessage(QtDebugMsg, "Connect on USB: No devices found");
        Child<QPushButton>("pbConnect")->click();
        QCOMPARE(Child<QLabel>("lState")->text(), QString("No devices found"));
        QVERIFY(Child<QGroupBox>("gbConnection")->isEnabled());
        QCOMPARE(Child<QPushButton>("pbConnect")->text(), QString("Connect"));
        // Called directly, since without a device the click above does not get as far as an
        // attempt.
        window->CommsAttemptingConnection();
        QCOMPARE(Child<QLabel>("lState")->text(), QString());
    }

    void windowSavedOffEveryScreenOpensCentred()
    {
        Open();
        window->move(20000, 20000);
        // Stores the position far outside the screens as if it were left over from a monitor since
        // removed. The first window is then destroyed before Open(), so the two never exist side
        // by side.
        GetSettings()->SetGeometry(window->saveGeometry());
        window.reset();
        Open();
        QCOMPARE(window->size(), QSize(1000, 690));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Once the window is shown and events have run (the link's settings are applied in a
        // loop of this thread), the platform may have moved it by the frame it adds.
        const QMargins frame = window->windowHandle()->frameMargins();
        // One pixel allows for the rounding of the centre of a rectangle with an even size, and
        // the larger of the left and top frame margins for the shift by the platform. Margins of 4
        // and 30 would give a slack of 31.
        const int slack = 1 + std::max(frame.left(), frame.top());
        QVERIFY(qAbs(window->geometry().center().x() - area.center().x()) <= slack);
        QVERIFY(qAbs(window->geometry().center().y() - area.center().y()) <= slack);
    }

    void touchOnThenOffRestoresTheBaseStyle()
    {
        Open();
        // Taken after the window is built, so it includes any style the window sets itself. The
        // last comparison then shows that switching touch off leaves nothing of the touch style
        // behind.
        const QString base = qApp->styleSheet();
        auto *touch = Child<QCheckBox>("cbTouchGUI");
        touch->click();
        QVERIFY(GetSettings()->TouchStyle());
        QVERIFY(qApp->styleSheet() != base);
        touch->click();
        QVERIFY(!GetSettings()->TouchStyle());
        QCOMPARE(qApp->styleSheet(), base);
    }

    void useDatabaseOffGreysTheManager()
    {
        Open();
        auto *use = Child<QCheckBox>("cbUseDatabase");
        // Fixes the starting state whatever an earlier test left, so the first click below surely
        // switches off. The second click leaves the database enabled again for later tests.
        use->setChecked(true);
        QVERIFY(Child<QPushButton>("pbDBConnections")->isEnabled());
        use->click();
        QVERIFY(!Child<QPushButton>("pbDBConnections")->isEnabled());
        QVERIFY(!GetSettings()->DatabaseEnabled());
        use->click();
        QVERIFY(GetSettings()->DatabaseEnabled());
    }

    // "Use Selected" in the database manager asks for a restart: Yes closes for a restart, No
    // keeps running.
    void restartQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(QMessageBox::Yes);
        QTest::newRow("no") << int(QMessageBox::No);
    }

    void restartQuestion()
    {
        QFETCH(int, answer);
        QTemporaryDir dir;
        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        // The list and the current database are kept as copies, because the settings object is
        // shared with the other tests and gets both back at the end.
        const TNVXSQLSettingsList savedList = settings->DatabaseList();
        const TNVXSQLSettings savedDatabase = settings->Database();
        TNVXSQLSettings first;
        first.SetConnectionName("First");
        first.SetType(TNVXSQLSettings::TypeSQLite);
        first.SetDatabaseName(dir.filePath("first.db"));
        TNVXSQLSettings second = first;
        second.SetConnectionName("Second");
        second.SetDatabaseName(dir.filePath("second.db"));
        settings->SetDatabaseList(TNVXSQLSettingsList({first, second}));
        // Makes "First" the database in use, so that picking the entry at index 1 in the manager
        // is a real change. Without a change there would be no reason to ask for a restart.
        settings->SetDatabase(first);

        Open();
        // The window must be visible at the start, as a hidden window at the end is taken as proof
        // that Yes closed it.
        window->show();
        TScriptedDialogAnswerer answerer;
        // The script is queued before the click because the click opens the modal manager and does
        // not return until it is closed. It picks "Second", presses the button that raises the
        // question, and then rejects the dialog to let the click return.
        answerer.RunNextDialog([](QDialog &dialog) {
            auto *combo = dialog.findChild<QComboBox *>("cbConnections");
            combo->setCurrentIndex(1);
            dialog.findChild<QPushButton *>("pbUseSelected")->click();
            dialog.reject();
        });
        answerer.AnswerNextBox(QMessageBox::StandardButton(answer));
        Child<QPushButton>("pbDBConnections")->click();
        QCOMPARE(answerer.Boxes().size(), 1);
        QCOMPARE(answerer.Boxes().first().title, QString("Restart Required"));
        QCOMPARE(
            answerer.Boxes().first().text,
            QString(
                "The utility database connection has changed.\nWould you like to restart now?"));
        // Yes must leave a restart request and a hidden window, No neither of them.
        const bool yes = answer == QMessageBox::Yes;
        QCOMPARE(window->RestartRequested(), yes);
        QCOMPARE(window->isVisible(), !yes);
        // What the program does with the request after the window closed: tests/app/tst_program.
        settings->SetDatabaseList(savedList);
        settings->SetDatabase(savedDatabase);
    }

    // The database manager is on screen and modal while its first connection waits for
    // another program's lock, and its button opens no second manager meanwhile.
    void databaseManagerIsModalWhileItConnects()
    {
        QTemporaryDir dir;
        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        const TNVXSQLSettingsList savedList = settings->DatabaseList();
        TNVXSQLSettings locked;
        locked.SetConnectionName("Locked");
        locked.SetType(TNVXSQLSettings::TypeSQLite);
        locked.SetDatabaseName(dir.filePath("locked.db"));
        // The utility's own connection is left alone: the manager picks the only saved one.
        settings->SetDatabaseList(TNVXSQLSettingsList({locked}));

        Open();
        window->show();
        // Taken before the manager opens, so its first connection has to wait. If the lock could
        // not be had, the connecting state might be over too soon to be seen, hence the check that
        // it is held.
        TExclusiveLock lock(locked.DatabaseName());
        QVERIFY(lock.IsHeld());
        TScriptedDialogAnswerer answerer;
        // These four start at values that fail the checks at the end, so the test cannot pass when
        // the poll never catches the dialog while it is connecting.
        bool seenConnecting = false;
        bool modal = false;
        bool enabled = true;
        int dialogs = 0;
        // This callback runs the dialog itself and returns its result, which lets it start a timer
        // first. The captured locals stay valid because the click below does not return before the
        // dialog has ended.
        answerer.AnswerNextDialog([&](QDialog &dialog) {
            QTimer poll;
            // With an interval of zero the timer fires on each pass of the event loop. It can
            // observe the connecting state because the dialog keeps handling events while it
            // waits.
            poll.setInterval(0);
            QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
                if (lock.IsHeld()) {
                    const auto *label = dialog.findChild<QLabel *>("lConnectionResult");
                    // Too early to judge; the next tick looks again.
                    if (!dialog.isVisible() || !label)
                        return;
                    if (label->text().startsWith("Connecting")) {
                        seenConnecting = true;
                        modal = QApplication::activeModalWidget() == &dialog;
                        enabled = dialog.isEnabled();
                        // The click has to come before the lock is released, while the manager is
                        // still busy. A click made in code is not held back by the modal dialog,
                        // so it is the window itself that must refuse to open a second manager.
                        Child<QPushButton>("pbDBConnections")->click();
                        dialogs = answerer.DialogCount();
                        lock.Release();
                    } else if (dialog.isEnabled()) {
                        // Shown only once the connection was over.
                        lock.Release();
                    }
                } else if (dialog.isEnabled()) {
                    // The lock is free and the dialog enabled again, so the connection attempt has
                    // ended. Rejecting the dialog makes exec() return.
                    poll.stop();
                    dialog.reject();
                }
            });
            poll.start();
            return dialog.exec();
        });
        Child<QPushButton>("pbDBConnections")->click();
        // Restored before the checks, so that a failing one cannot leave the list with the
        // temporary database to later tests.
        settings->SetDatabaseList(savedList);

        QVERIFY(seenConnecting);
        QVERIFY(modal);
        QVERIFY(!enabled);
        // The first count was taken right after the second click, the other after the manager
        // closed, so a manager opened late would show up as well.
        QCOMPARE(dialogs, 1);
        QCOMPARE(answerer.DialogCount(), 1);
        QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
    }

    void passwordIsMaskedAndSavedOnClose()
    {
        Open();
        auto *password = Child<QSpinBox>("sbKVLoginPassword");
        QCOMPARE(password->findChild<QLineEdit *>()->echoMode(), QLineEdit::Password);
        Child<QTabWidget>("tabWidget")->setCurrentIndex(4);
        // Selecting the old value makes the typed digits replace it instead of being added to it.
        password->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(password, "00123");
        // Turns the typed text into the value of the spin box at once, without waiting for Enter
        // or a change of focus. "00123" becomes the number 123, which is why the stored password
        // and the PIN of the link have no leading zeros.
        password->interpretText();
        window->close();
        int stored = 0;
        QVERIFY(GetSettings()->Password(stored));
        QCOMPARE(stored, 123);
        QCOMPARE(GetCommsManager()->Settings().UserPin(), QString("123"));
        // Replaces the 123 in the shared settings before the next test runs.
        GetSettings()->SetPassword(46813);
    }

    void aboutLinks()
    {
        Open();
        auto *about = Child<QTextBrowser>("tbAbout");
        // A text browser that followed a link itself would replace its page, so the HTML is kept
        // to compare after each link.
        const QString text = about->toHtml();
        window->LabelLinkOnClicked(QUrl("HTTPS://www.kestrova.example/utility"));
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(about->toHtml(), text);
        QVERIFY(about->toPlainText().contains("The VR7 User Manual can be found here."));
        // Qt's own box comes through the dialog seam.
        TScriptedDialogAnswerer answerer;
        // "aboutQt" is handled inside the program: it raises a box, and the number of links caught
        // stays at one. The answer is queued first because the call blocks until the box is
        // closed.
        answerer.AnswerNextBox(QMessageBox::Ok);
        window->LabelLinkOnClicked(QUrl("aboutQt"));
        QCOMPARE(answerer.Boxes().size(), 1);
        QCOMPARE(answerer.Boxes().first().title, QString("About Qt"));
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(about->toHtml(), text);
    }

    void manuals_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("opened");
        // V1.0 is expected although V2.0 is created first. The next row shows that the match
        // ignores case, and the last that a PDF with another title does not count as the manual.
        QTest::newRow("two versions")
            << QStringList{"Kestrova VR7 User Manual V2.0.pdf", "Kestrova VR7 User Manual V1.0.pdf"}
            << "Kestrova VR7 User Manual V1.0.pdf";
        QTest::newRow("other case")
            << QStringList{"KESTROVA vr7 user manual v3.pdf"} << "KESTROVA vr7 user manual v3.pdf";
        QTest::newRow("missing") << QStringList{"Kestrova VR7 Datasheet V1.pdf"} << "";
    }

    void manuals()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        for (const QString &name : files) {
            // An empty file is enough, since just the name is matched and the link is caught
            // before a viewer could open it.
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The expected message contains the temporary folder, so it is put together at run time.
        // The test fails if it is not logged.
        if (opened.isEmpty())
            QTest::ignoreMessage(QtDebugMsg,
                                 qPrintable("Couldn't find file in " + dir.path()
                                            + " matching: Kestrova VR7 User Manual V*"));
        MainWindow::OpenManual(dir.path(), "userManual");
        if (opened.isEmpty()) {
            QVERIFY(catcher.urls.isEmpty());
        } else {
            QCOMPARE(catcher.urls.size(), 1);
            QCOMPARE(catcher.urls.first().toLocalFile(), dir.filePath(opened));
        }
    }
};

// Creates the application object and runs the private slots. The moc file is included below
// because the classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestShellSettings)
#include "tst_shellsettings.moc"
