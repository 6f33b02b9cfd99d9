#include "foundation/TOnScreenKeyboard.h"

#include <QtTest>

namespace {

// The variables that init saves and clears. One that a test sets must be listed here, or its value
// would leak into the next test.
const char *const KeyboardVariables[]
    = {"PATH", "CommonProgramW6432", "CommonProgramFiles(x86)", "windir"};

const QString DBusShow = QStringLiteral(
    "dbus-send --type=method_call --dest=org.onboard.Onboard /org/onboard/Onboard/Keyboard "
    "org.onboard.Onboard.Keyboard.Show");
const QString DBusHide = QStringLiteral(
    "dbus-send --type=method_call --dest=org.onboard.Onboard /org/onboard/Onboard/Keyboard "
    "org.onboard.Onboard.Keyboard.Hide");

} // namespace

// Every keyboard program is a stand-in script that writes its name and
// arguments to a log, so the tests see what was started and how. The on-screen
// keyboard's stand-in runs until the test closes it (CloseKeyboard) or its folder goes.
class tst_OnScreenKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void choosesKeyboardInOrder_data();
    void choosesKeyboardInOrder();
    void ignoresFoldersNotNamedAbsolutely();
    void onScreenKeyboardStartsOnceWhileRunning();
    void onboardStartsThenIsDrivenOverDBus();
    void hideDoesNothingOutsideOnboard_data();
    void hideDoesNothingOutsideOnboard();

private:
    QString MakeProgram(const QString &relativePath, const QString &extra = QString());
    void Install(const QString &programs);
    QStringList Log() const;
    void CloseKeyboard();

    std::unique_ptr<QTemporaryDir> dir;
    // A null value stands for a variable that was not set, as opposed to one set to empty text.
    QHash<QByteArray, QByteArray> savedEnvironment;
};

void tst_OnScreenKeyboard::init()
{
    for (const char *name : KeyboardVariables) {
        // Saved before it is cleared; cleanup runs after each test and puts the values back.
        savedEnvironment.insert(name, qgetenv(name));
        qunsetenv(name);
    }
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("bin")));
    qputenv("PATH", QFile::encodeName(dir->filePath(QStringLiteral("bin"))));
    // These two only carry out requests for a keyboard, so they are present in each test, also
    // where no keyboard is installed.
    MakeProgram(QStringLiteral("bin/explorer.exe"));
    MakeProgram(QStringLiteral("bin/dbus-send"));
}

void tst_OnScreenKeyboard::cleanup()
{
    dir.reset(); // ends the stand-ins still running
    for (auto it = savedEnvironment.cbegin(); it != savedEnvironment.cend(); ++it) {
        if (it.value().isNull())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
    savedEnvironment.clear();
}

// Writes a shell script that appends its own name without the folder and its arguments to the log,
// then runs the extra commands. Paths in the extra text must be filled in by the caller.
QString tst_OnScreenKeyboard::MakeProgram(const QString &relativePath, const QString &extra)
{
    const QString path = dir->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QStringLiteral("#!/bin/sh\necho \"${0##*/} $*\" >> '%1'\n%2\n")
                   .arg(dir->filePath(QStringLiteral("log")), extra)
                   .toUtf8());
    // Closed before it is made executable, so the script is complete, and no longer open for
    // writing, when a test starts it.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Installs the named keyboards: "64" TabTip.exe, "32" TabTip32.exe, "osk", "onboard".
void tst_OnScreenKeyboard::Install(const QString &programs)
{
    const QStringList wanted = programs.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wanted.contains(QLatin1String("64"))) {
        MakeProgram(QStringLiteral("common64/Microsoft Shared/ink/TabTip.exe"));
        qputenv("CommonProgramW6432", QFile::encodeName(dir->filePath(QStringLiteral("common64"))));
    }
    if (wanted.contains(QLatin1String("32"))) {
        MakeProgram(QStringLiteral("common32/Microsoft Shared/ink/TabTip32.exe"));
        qputenv("CommonProgramFiles(x86)",
                QFile::encodeName(dir->filePath(QStringLiteral("common32"))));
    }
    if (wanted.contains(QLatin1String("osk"))) {
        MakeProgram(QStringLiteral("windows/system32/osk.exe"),
                    QStringLiteral("while [ -d '%1' ] && [ ! -e '%1/close' ]; do /bin/sleep 0.02; "
                                   "done\n/bin/rm -f '%1/close'")
                        .arg(dir->path()));
        qputenv("windir", QFile::encodeName(dir->filePath(QStringLiteral("windows"))));
    }
    if (wanted.contains(QLatin1String("onboard")))
        MakeProgram(QStringLiteral("bin/onboard"));
}

// A missing log gives an empty list, the same as no program started. Trimming removes the space
// that the script leaves after the name when there are no arguments.
QStringList tst_OnScreenKeyboard::Log() const
{
    QFile file(dir->filePath(QStringLiteral("log")));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines.append(QString::fromUtf8(line.trimmed()));
    return lines;
}

// As the user closing the on-screen keyboard: its stand-in ends.
void tst_OnScreenKeyboard::CloseKeyboard()
{
    const QString close = dir->filePath(QStringLiteral("close"));
    QFile file(close);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QTRY_VERIFY(!QFile::exists(close));
}

void tst_OnScreenKeyboard::choosesKeyboardInOrder_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>(
        "started"); // the log line of the first Show, "@" the test folder; empty for none

    // With everything installed, the touch keyboard is started through explorer.exe, which gets
    // the path as its argument, and the 64-bit folder comes first.
    QTest::newRow("touch keyboard before the rest")
        << "64 32 osk onboard"
        << "explorer.exe @/common64/Microsoft Shared/ink/TabTip.exe";
    QTest::newRow("32-bit touch keyboard")
        << "32 osk"
        << "explorer.exe @/common32/Microsoft Shared/ink/TabTip32.exe";
    QTest::newRow("on-screen keyboard before Onboard") << "osk onboard"
                                                       << "osk.exe";
    QTest::newRow("Onboard") << "onboard"
                             << "onboard";
    QTest::newRow("none") << ""
                          << "";
}

void tst_OnScreenKeyboard::choosesKeyboardInOrder()
{
    QFETCH(QString, installed);
    QFETCH(QString, started);
    // The temporary folder is new for each row, so its path can be filled in only here.
    started.replace(QLatin1Char('@'), dir->path());
    Install(installed);

    TOnScreenKeyboard keyboard;
    QCOMPARE(keyboard.IsAvailable(), !started.isEmpty());
    keyboard.Show();
    if (started.isEmpty()) {
        // There is no log line to wait for, so an unwanted start gets 100 ms to show itself.
        QTest::qWait(100);
        QCOMPARE(Log(), QStringList());
    } else {
        QTRY_COMPARE(Log(), QStringList{started});
    }
}

void tst_OnScreenKeyboard::ignoresFoldersNotNamedAbsolutely()
{
    // A relative folder would pick up whatever lies in the working folder.
    QDir().mkpath(QStringLiteral("planted/system32"));
    QFile planted(QStringLiteral("planted/system32/osk.exe"));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.close();
    // The program exists below this folder, so only the check for an absolute path can make the
    // keyboard unavailable.
    qputenv("windir", "planted");

    TOnScreenKeyboard keyboard;
    QVERIFY(!keyboard.IsAvailable());
    // This folder lies in the working folder and not in the temporary one, so cleanup would not
    // remove it.
    QVERIFY(QDir(QStringLiteral("planted")).removeRecursively());
}

void tst_OnScreenKeyboard::onScreenKeyboardStartsOnceWhileRunning()
{
    Install(QStringLiteral("osk"));
    TOnScreenKeyboard keyboard;
    keyboard.Show();
    // The second call comes at once, perhaps before the script has written its line, and must
    // still not start another one.
    keyboard.Show();
    QTRY_COMPARE(Log(), QStringList{"osk.exe"});
    QTest::qWait(100);
    keyboard.Show();
    QCOMPARE(Log(), QStringList{"osk.exe"}); // still running: not started again

    // Once the user closed it, Show starts it again, as soon as its end is seen.
    CloseKeyboard();
    // Each poll calls Show first and then reads the log. Calls made before the end of the old
    // process is noticed do nothing, so the repeats lead to one new start.
    QTRY_COMPARE((keyboard.Show(), Log()), (QStringList{"osk.exe", "osk.exe"}));
    // Gives a third start time to appear, in case one of the repeated calls launched a second
    // program.
    QTest::qWait(100);
    QCOMPARE(Log(), (QStringList{"osk.exe", "osk.exe"}));
}

void tst_OnScreenKeyboard::onboardStartsThenIsDrivenOverDBus()
{
    Install(QStringLiteral("onboard"));
    TOnScreenKeyboard keyboard;
    QVERIFY(keyboard.IsAvailable());

    keyboard.Hide(); // nothing to hide before the first Show
    keyboard.Show();
    QTRY_COMPARE(Log(), QStringList{"onboard"});
    keyboard.Show();
    QTRY_COMPARE(Log(), (QStringList{"onboard", DBusShow}));
    keyboard.Hide();
    QTRY_COMPARE(Log(), (QStringList{"onboard", DBusShow, DBusHide}));

    keyboard.Detect(); // forgets that Onboard was started
    keyboard.Show();
    // After Detect, Show starts the program as it did the first time, so the last line is
    // "onboard" and not another D-Bus call.
    QTRY_COMPARE(Log(), (QStringList{"onboard", DBusShow, DBusHide, "onboard"}));
}

void tst_OnScreenKeyboard::hideDoesNothingOutsideOnboard_data()
{
    QTest::addColumn<QString>("installed");
    QTest::newRow("none") << "";
    QTest::newRow("on-screen keyboard") << "osk";
    QTest::newRow("touch keyboard") << "64";
}

void tst_OnScreenKeyboard::hideDoesNothingOutsideOnboard()
{
    QFETCH(QString, installed);
    Install(installed);
    TOnScreenKeyboard keyboard;
    // Hide must not start a program or send a D-Bus call here; dbus-send is installed in each row,
    // so a call would be logged.
    keyboard.Hide();
    keyboard.Hide();
    QTest::qWait(100);
    QCOMPARE(Log(), QStringList());
}

QTEST_GUILESS_MAIN(tst_OnScreenKeyboard)
#include "tst_onscreenkeyboard.moc"
