#include "modulefixture.h"
#include "srecordlines.h"

#include "samplesystem/SSUpdaterWindow.h"
#include "samplesystem/TSSUpdaterLauncher.h"
#include "samplesystem/tComms.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using Kestrova::Utility::SSUpdaterWindow;
using Kestrova::Utility::TCommsDeviceInfo;
using Kestrova::Utility::TSSUpdaterLauncher;

// The updater window with the module emulator on a pseudo-terminal, offscreen, on virtual time.
class TestSSUpdaterWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensOneWindowAtATime();
    void showsNoModule();
    void showsModuleWithItsVersions_data();
    void showsModuleWithItsVersions();
    void keepsLogOnlyForSameModule_data();
    void keepsLogOnlyForSameModule();
    void keepsLogAfterSuccessfulUpdate();
    void closesCleanlyWhileTickWaits();

private:
    // A window that has seen its first check.
    SSUpdaterWindow &Open();
    QString Text(const char *name) const;
    QString Log() const
    {
        return window->findChild<QTextEdit *>("teFirmwareUpdateStatus")->toPlainText();
    }
    void Click(const char *name)
    {
        QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton);
    }

    QTemporaryDir folder;
    QString image;
    std::unique_ptr<TModuleFixture> fixture;
    std::unique_ptr<SSUpdaterWindow> window;
    std::unique_ptr<TScriptedDialogAnswerer> answerer;
};

void TestSSUpdaterWindow::init()
{
    image = SRecordLines::Write(QDir(folder.path()), "KVSS_01234.S19", SRecordLines::Image(7));
    fixture = std::make_unique<TModuleFixture>();
    answerer = std::make_unique<TScriptedDialogAnswerer>();
}

void TestSSUpdaterWindow::cleanup()
{
    QVERIFY2(answerer->Unexpected().isEmpty(), qPrintable(answerer->Unexpected().join('\n')));
    window.reset();
    answerer.reset();
    fixture.reset();
}

SSUpdaterWindow &TestSSUpdaterWindow::Open()
{
    window = std::make_unique<SSUpdaterWindow>(nullptr, &fixture->clock);
    fixture->Watch(window->Manager().Port());
    QSignalSpy changed(&window->Manager(),
                       &Kestrova::Utility::TSSConnectionManager::ConnectedDeviceChanged);
    TModuleFixture::WaitUntil([&] { return changed.count() > 0; });
    window->show();
    return *window;
}

QString TestSSUpdaterWindow::Text(const char *name) const
{
    return window->findChild<QLabel *>(name)->text();
}

void TestSSUpdaterWindow::opensOneWindowAtATime()
{
    TSSUpdaterLauncher launcher(nullptr, &fixture->clock);
    launcher.Open();
    QPointer<SSUpdaterWindow> first = launcher.Window();
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("KV SS Updater"));
    QVERIFY(first->isVisible());
    QVERIFY(!first->parent());
    launcher.Open();
    QCOMPARE(launcher.Window(), first.data());

    first->close();
    QVERIFY(!launcher.Window());
    QVERIFY(TModuleFixture::WaitUntil([&] { return first.isNull(); }));
    launcher.Open();
    QVERIFY(launcher.Window());
    QVERIFY(launcher.Window()->isVisible());
}

void TestSSUpdaterWindow::showsNoModule()
{
    Open();
    QCOMPARE(Text("lConnectedDevice"), QString());
    QCOMPARE(Text("lConnectedFirmware"), QString());
    QCOMPARE(Text("lConnectedBootloader"), QString());
    QCOMPARE(Text("lFilePath"), QStringLiteral("No File Selected"));
    QCOMPARE(Text("lSuccess"), QString());
    QVERIFY(Log().contains("No Sample System Connected"));

    answerer->AnswerNextFile(image);
    Click("bFindFile");
    QCOMPARE(answerer->FileDialogs().size(), 1);
    QCOMPARE(answerer->FileDialogs().at(0).request.caption, QStringLiteral("Select Firmware File"));
    QCOMPARE(answerer->FileDialogs().at(0).request.filter,
             QStringLiteral("Kestrova SS Firmware (KVSS_*.S19)"));
    QVERIFY(Log().endsWith("Invalid Firmware File"));
    QCOMPARE(window->FirmwarePath(), QString());

    Click("bUpdate");
    QCOMPARE(Log(), QStringLiteral("There is currently no device attached"));
    QVERIFY(!window->Machine());

    const QString shots = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->grab().save(shots + "/ssupdaterwindow-nomodule.png");
}

void TestSSUpdaterWindow::showsModuleWithItsVersions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("bootloaderText");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("bootloader");

    QTest::newRow("firmware") << 2 << QByteArray("1.02") << "Kestrova VR7 Sample System"
                              << "1.0805"
                              << "1.02";
    QTest::newRow("bootloader without texts")
        << 3 << QByteArray() << "Kestrova VR7 Sample System Bootloader"
        << "Unknown"
        << "Unknown";
}

void TestSSUpdaterWindow::showsModuleWithItsVersions()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, bootloaderText);
    QFETCH(QString, name);
    QFETCH(QString, firmware);
    QFETCH(QString, bootloader);

    fixture->AddModule(mode).SetBootloaderText(bootloaderText);
    Open();
    QCOMPARE(Text("lConnectedDevice"), name);
    QCOMPARE(Text("lConnectedFirmware"), firmware);
    QCOMPARE(Text("lConnectedBootloader"), bootloader);

    // A file for the module is taken, and stays taken whatever mode the module is seen in.
    answerer->AnswerNextFile(image);
    Click("bFindFile");
    QCOMPARE(window->FirmwarePath(), image);
    QCOMPARE(Text("lFilePath"), QStringLiteral("KVSS_01234.S19"));
    TCommsDeviceInfo other = window->Manager().currentDevice;
    other.kind = other.mode = mode == 2 ? 3 : 2;
    window->OnConnectedDeviceChanged(other);
    QCOMPARE(window->FirmwarePath(), image);
}

void TestSSUpdaterWindow::keepsLogOnlyForSameModule_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("kept");
    QTest::newRow("same port and mode") << "" << true;
    QTest::newRow("other mode") << "mode" << false;
    QTest::newRow("other port") << "port" << false;
}

void TestSSUpdaterWindow::keepsLogOnlyForSameModule()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);

    fixture->AddModule(2);
    Open();
    Click("bUpdate");
    QCOMPARE(Log(), QStringLiteral("There is currently no firmware file selected"));
    window->ShowResult(false, "Failed To Update");

    TCommsDeviceInfo again = window->Manager().currentDevice;
    if (change == "mode")
        again.mode = again.kind = 3;
    else if (change == "port")
        again.port = Kestrova::TSerialPortInfo("ttyACM9", 0x145A, 0x2003);
    window->OnConnectedDeviceChanged(again);
    QCOMPARE(Log().isEmpty(), !kept);
    QCOMPARE(Text("lSuccess").isEmpty(), !kept);
}

void TestSSUpdaterWindow::keepsLogAfterSuccessfulUpdate()
{
    fixture->AddModule(2);
    Open();
    answerer->AnswerNextFile(image);
    Click("bFindFile");
    Click("bUpdate");
    QVERIFY(!window->findChild<QPushButton *>("bUpdate")->isEnabled());
    QVERIFY(!window->findChild<QPushButton *>("bFindFile")->isEnabled());
    QVERIFY(TModuleFixture::WaitUntil(
        [&] { return window->findChild<QPushButton *>("bUpdate")->isEnabled(); }, 60000));

    QVERIFY(window->findChild<QPushButton *>("bFindFile")->isEnabled());
    QCOMPARE(Text("lSuccess"),
             QStringLiteral("<H3><font color=\"Green\">Updated Successfully</font></H3>"));
    // The module came back on another port, which would clear the log: the update's lines stay.
    QVERIFY(Log().startsWith("Connected to Kestrova VR7 Sample System Version 1.0805"));
    QVERIFY(Log().contains("\nFirmware Updated Successfully\n"));
    QVERIFY(Log().endsWith("Rebooting into firmware"));
    QCOMPARE(Text("lConnectedDevice"), QStringLiteral("Kestrova VR7 Sample System"));
    QCOMPARE(window->FirmwarePath(), image);
    QVERIFY(TModuleFixture::WaitUntil([&] { return !window->Machine(); }));

    const QString shots = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->grab().save(shots + "/ssupdaterwindow.png");
}

void TestSSUpdaterWindow::closesCleanlyWhileTickWaits()
{
    TSSModuleEmulator &module = fixture->AddModule(3);
    TSSUpdaterLauncher launcher(nullptr, &fixture->clock);
    launcher.Open();
    QPointer<SSUpdaterWindow> opened = launcher.Window();
    fixture->Watch(opened->Manager().Port());
    QVERIFY(TModuleFixture::WaitUntil([&] { return opened->Manager().currentDevice.mode == 3; }));

    answerer->AnswerNextFile(image);
    QTest::mouseClick(opened->findChild<QPushButton *>("bFindFile"), Qt::LeftButton);
    // The erase command is answered late; the window is closed while the machine waits for it.
    module.SetReplyDelay(1000);
    bool closedWhileWaiting = false;
    connect(&module, &TSSModuleEmulator::FrameReceived, this, [&](const QByteArray &payload) {
        if (quint8(payload.at(0)) != 0xCC || !opened)
            return;
        opened->close();
        QCoreApplication::processEvents();
        closedWhileWaiting = opened && opened->Manager().GetComms().Waiting() > 0;
    });
    QTest::mouseClick(opened->findChild<QPushButton *>("bUpdate"), Qt::LeftButton);
    QVERIFY(TModuleFixture::WaitUntil([&] { return opened.isNull(); }));
    QVERIFY(closedWhileWaiting);
    QVERIFY(!launcher.Window());
}

QTEST_MAIN(TestSSUpdaterWindow)
#include "tst_ssupdaterwindow.moc"
