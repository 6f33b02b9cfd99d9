/*
 * Drives the updater window as a user would, by clicking its buttons, and reads back its labels
 * and log while an emulated module answers at the other end of the port. The usual course is to
 * add a module, call Open(), which returns after the window's first connection check, queue an
 * answer for the file dialog and then click. The launcher tests instead let TSSUpdaterLauncher
 * create the window and follow it with a QPointer. Faults set on the emulator cut an update at a
 * chosen command, and the emulator's records show what was really sent and written.
 */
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
    void endsCutUpdateAndUpdatesAgain_data();
    void endsCutUpdateAndUpdatesAgain();
    void closesCleanlyWhileTickWaits_data();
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
    // Clicks "Update" and waits until the update has ended.
    bool Update()
    {
        Click("bUpdate");
        return TModuleFixture::WaitUntil(
            [&] { return window->findChild<QPushButton *>("bUpdate")->isEnabled(); }, 60000);
    }

    QTemporaryDir folder;
    QString image;
    std::unique_ptr<TModuleFixture> fixture;
    std::unique_ptr<SSUpdaterWindow> window;
    std::unique_ptr<TScriptedDialogAnswerer> answerer;
};

void TestSSUpdaterWindow::init()
{
    // The argument 7 must match the one given to DataLines() later, since the lines written by the
    // module are compared with that list.
    image = SRecordLines::Write(QDir(folder.path()), "KVSS_01234.S19", SRecordLines::Image(7));
    fixture = std::make_unique<TModuleFixture>();
    answerer = std::make_unique<TScriptedDialogAnswerer>();
}

// A dialog that no answer was prepared for fails the test here, so this check comes before the
// answerer is released. The window goes before the fixture because it runs on the fixture's clock.
void TestSSUpdaterWindow::cleanup()
{
    QVERIFY2(answerer->Unexpected().isEmpty(), qPrintable(answerer->Unexpected().join('\n')));
    window.reset();
    answerer.reset();
    fixture.reset();
}

// Waits for one ConnectedDeviceChanged before showing the window, so that callers find the labels
// filled for the module, or the log saying that there is none. Modules have to be added beforehand
// to be seen in that first check. A wait that runs out is not reported here; the caller's
// comparisons show it.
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
    // The launcher forgets the window as soon as it is closed, while the object itself may live on
    // until the event loop deletes it, hence the wait on the QPointer.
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

    // The answer is queued before the click because the dialog has come and gone by the time the
    // click returns. The same image is accepted when a module is connected; without one it is
    // refused and no path is kept.
    answerer->AnswerNextFile(image);
    Click("bFindFile");
    QCOMPARE(answerer->FileDialogs().size(), 1);
    QCOMPARE(answerer->FileDialogs().at(0).request.caption, QStringLiteral("Select Firmware File"));
    QCOMPARE(answerer->FileDialogs().at(0).request.filter,
             QStringLiteral("Kestrova SS Firmware (KVSS_*.S19)"));
    QVERIFY(Log().endsWith("Invalid Firmware File"));
    QCOMPARE(window->FirmwarePath(), QString());

    Click("bUpdate");
    // An exact match: the click replaces the earlier log lines instead of adding to them, and
    // without a device no update machine is created.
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
    // Unknown appears twice for different reasons: the bootloader text comes back empty, and the
    // firmware text is not requested in mode 3.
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
    // A copy with the mode flipped, 2 to 3 or 3 to 2, is handed straight to the slot while the
    // emulator stays as it is.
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
    // Puts text into lSuccess as well; the log already has a line. Otherwise the label would be
    // empty from the start and the rows that expect clearing would prove nothing about it.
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
    // The click is made directly rather than through Update(), so that the buttons can be seen
    // disabled while the update runs.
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
    // The enabled button does not yet mean that the machine is gone, so its end is waited for
    // separately.
    QVERIFY(TModuleFixture::WaitUntil([&] { return !window->Machine(); }));

    const QString shots = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->grab().save(shots + "/ssupdaterwindow.png");
}

// Builds 24 rows by crossing eight steps of the update with three faults. The fault falls on the
// nth arrival of the command, counted from SetFault(), which is called after Open() has already
// identified the module; so 0xB7 with 1 is the update's first identification and with 2 its
// second. Each step has one last log line, whichever fault cuts it.
void TestSSUpdaterWindow::endsCutUpdateAndUpdatesAgain_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("lastLine");

    using Fault = TSSModuleEmulator::Fault;
    const QString wrongMode
        = QStringLiteral("The firmware in this device cannot be upgraded with this program");
    const QString noRestart = QStringLiteral("Failed to send reboot command");
    // The module starts in its firmware, so the update goes through every step.
    const struct
    {
        const char *step;
        int command;
        int nth;
        QString line;
    } steps[] = {
        {"restart into the bootloader", 0xCA, 1, noRestart},
        {"identification in the bootloader", 0xB7, 1, wrongMode},
        {"erase", 0xCC, 1, QStringLiteral("Failed to start erasing firmware")},
        {"erase status", 0xCB, 1, QStringLiteral("Failed to read status")},
        {"a line", 0xCE, 4, QStringLiteral("Failed to Update Firmware Line")},
        {"finalise", 0xCF, 1, QStringLiteral("Failed to Finalise Firmware Update")},
        {"restart into the firmware", 0x43, 1, noRestart},
        {"identification in the firmware", 0xB7, 2, wrongMode},
    };
    const struct
    {
        const char *name;
        Fault fault;
    } faults[]
        = {{"silence", Fault::Silence}, {"noise", Fault::Noise}, {"pulled cable", Fault::Unplug}};
    for (const auto &step : steps) {
        for (const auto &fault : faults)
            QTest::addRow("%s, %s", step.step, fault.name)
                << step.command << step.nth << int(fault.fault) << step.line;
    }
}

// An update cut at any step ends in bounded time with the failure shown and nothing waiting on
// the link; the module plugged back in is updated from the start.
void TestSSUpdaterWindow::endsCutUpdateAndUpdatesAgain()
{
    QFETCH(int, command);
    QFETCH(int, nth);
    QFETCH(int, fault);
    QFETCH(QString, lastLine);

    TSSModuleEmulator &module = fixture->AddModule(2);
    Open();
    answerer->AnswerNextFile(image);
    Click("bFindFile");
    module.SetFault(static_cast<quint8>(command), nth, TSSModuleEmulator::Fault(fault));
    // A request that would never end is ended after a while, so that the row fails instead of
    // hanging.
    QTimer::singleShot(30000, window.get(), [this] { window->Manager().GetComms().Stop(); });
    QVERIFY(Update());
    QVERIFY(module.FaultHit());
    // Two identification requests of three sends each at the most.
    const qint64 took = fixture->clock.Now() - module.FaultTime();
    // Six sends two seconds apart make 12000 ms, which leaves 2000 ms for everything else.
    QVERIFY2(took < 14000, qPrintable(QString::number(took)));
    QCOMPARE(Text("lSuccess"),
             QStringLiteral("<H3><font color=\"Red\">Failed To Update</font></H3>"));
    QVERIFY2(Log().endsWith(lastLine), qPrintable(Log()));
    const auto &comms = window->Manager().GetComms();
    QCOMPARE(comms.Waiting(), 0);
    QVERIFY(comms.queue.empty());
    QVERIFY(!comms.current);

    module.ClearFault();
    // The pulled-cable fault has already unplugged the module; the other two leave it attached.
    if (TSSModuleEmulator::Fault(fault) != TSSModuleEmulator::Fault::Unplug)
        module.Unplug();
    // The absence has to be noticed before the module is plugged back in; otherwise the status
    // could still be empty from before, and the next wait would end without a new identification.
    QVERIFY(TModuleFixture::WaitUntil([&] {
        return window->Manager().statusMessage == QStringLiteral("No Sample System Connected");
    }));
    module.Plug();
    QVERIFY(TModuleFixture::WaitUntil([&] { return window->Manager().statusMessage.isEmpty(); }));
    // Lines from the cut attempt are dropped, for example those before the failing fourth 0xCE, so
    // WrittenLines() holds the second update alone.
    module.ClearRecords();
    QVERIFY(Update());
    QCOMPARE(Text("lSuccess"),
             QStringLiteral("<H3><font color=\"Green\">Updated Successfully</font></H3>"));
    QCOMPARE(module.WrittenLines(), SRecordLines::DataLines(7));
    QCOMPARE(module.Mode(), 2);
}

// The rows in mode 3 start in the bootloader and so need no restart first; only the 0xCA row
// starts in the firmware. In the identification row the silence falls on the window's own first
// check, before any update is started.
void TestSSUpdaterWindow::closesCleanlyWhileTickWaits_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("nth");
    QTest::addRow("identification") << 3 << 0xB7 << 1;
    QTest::addRow("erase") << 3 << 0xCC << 1;
    QTest::addRow("erase status") << 3 << 0xCB << 1;
    QTest::addRow("a line") << 3 << 0xCE << 3;
    QTest::addRow("finalise") << 3 << 0xCF << 1;
    QTest::addRow("restart into the bootloader") << 2 << 0xCA << 1;
}

// Closed while a tick waits for a module that has gone silent: the update ends after that tick
// without another request, the port is free at once, and a new window opened at once takes it.
void TestSSUpdaterWindow::closesCleanlyWhileTickWaits()
{
    QFETCH(int, mode);
    QFETCH(int, command);
    QFETCH(int, nth);

    TSSModuleEmulator &module = fixture->AddModule(mode);
    module.SetFault(static_cast<quint8>(command), nth, TSSModuleEmulator::Fault::Silence);
    TSSUpdaterLauncher launcher(nullptr, &fixture->clock);
    launcher.Open();
    QPointer<SSUpdaterWindow> opened = launcher.Window();
    fixture->Watch(opened->Manager().Port());

    bool closedWhileWaiting = false;
    bool portFreed = false;
    int framesAtClose = -1;
    qint64 closedAt = -1;
    // The connection lasts as long as this object. It is declared after the variables that the
    // lambda captures, so it is destroyed before them, whereas the module lives on until
    // cleanup().
    QObject context;
    connect(&module, &TSSModuleEmulator::FrameReceived, &context, [&] {
        // Frames before the fault are let through and frames after the close are ignored, so the
        // window is closed once, on the frame that gets no answer. A closedAt of -1 means not
        // closed yet.
        if (!module.FaultHit() || closedAt >= 0 || !opened)
            return;
        closedAt = fixture->clock.Now();
        framesAtClose = module.ReceivedPayloads().size();
        opened->close();
        // Pending events are handled before the look at the window: it must still exist while its
        // request waits, yet its port must be closed already.
        QCoreApplication::processEvents();
        closedWhileWaiting = opened && opened->Manager().GetComms().Waiting() > 0;
        portFreed = opened && !opened->Manager().Port().isOpen();
        launcher.Open();
    });
    // A silent 0xB7 is met by the window's first check, without a click. The other rows need the
    // module identified before a file is accepted.
    if (command != 0xB7) {
        QVERIFY(TModuleFixture::WaitUntil(
            [&] { return opened->Manager().currentDevice.mode == mode; }));
        answerer->AnswerNextFile(image);
        QTest::mouseClick(opened->findChild<QPushButton *>("bFindFile"), Qt::LeftButton);
        QTest::mouseClick(opened->findChild<QPushButton *>("bUpdate"), Qt::LeftButton);
    }
    QVERIFY(TModuleFixture::WaitUntil([&] { return opened.isNull(); }));
    QVERIFY(closedWhileWaiting);
    QVERIFY(portFreed);
    // Far less than the two seconds between sends, so closing cut the wait short.
    QVERIFY2(fixture->clock.Now() - closedAt < 50,
             qPrintable(QString::number(fixture->clock.Now() - closedAt)));

    // The new window identifies the module; the old one sent nothing more.
    QVERIFY(launcher.Window());
    QCOMPARE(module.ReceivedPayloads().size(), framesAtClose);
    module.ClearFault();
    SSUpdaterWindow *next = launcher.Window();
    fixture->Watch(next->Manager().Port());
    QVERIFY(TModuleFixture::WaitUntil(
        [&] { return next->Manager().currentDevice.mode == module.Mode(); }));
    QCOMPARE(next->Manager().statusMessage, QString());
    // framesAtClose serves as an index here: the first frame after the close is the new window's
    // identification.
    QCOMPARE(module.ReceivedPayloads().at(framesAtClose).at(0), char(0xB7));
}

QTEST_MAIN(TestSSUpdaterWindow)
#include "tst_ssupdaterwindow.moc"
