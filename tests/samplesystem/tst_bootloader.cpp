/*
 * Runs whole firmware updates against an emulated module and checks the lines logged, the commands
 * the module received and the firmware lines it was given. Each test has Connect find a module in
 * the wanted mode, then builds a TBootloader on that manager, directly or through Run, and waits
 * for Finished. The table test sets the emulator to misbehave in one way per row and expects the
 * matching last log line. The fixture's clock and the manager have to outlive the updater.
 */
#include "modulefixture.h"
#include "srecordlines.h"

#include "samplesystem/TBootloader.h"
#include "samplesystem/TSSConnectionManagerUSB.h"
#include "samplesystem/tComms.h"
#include "samplesystem/tRequestBase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Kestrova::SS::Comms::MakeFrame;
using Kestrova::SS::Comms::Request::tRequestBase;
using Kestrova::Utility::TBootloader;
using Kestrova::Utility::TSSConnectionManagerUSB;

// The firmware update machine against the module emulator on a pseudo-terminal, on virtual time.
class TestBootloader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void updatesModuleInItsFirmware();
    void endsAsTheModuleBehaves_data();
    void endsAsTheModuleBehaves();
    void keepsModuleWhenAnotherPortArrivesMidUpdate();
    void refusesSecondStartWithoutDisturbing();
    void failsCommandAtOnceWhenQueueIsFull();

private:
    // A manager that has identified a module in that mode (none: no module).
    void Connect(int mode);
    // Runs one update; the lines logged, and whether it succeeded.
    bool Run(const QString &path, QStringList &lines);

    QTemporaryDir folder;
    QString image;
    std::unique_ptr<TModuleFixture> fixture;
    std::unique_ptr<TSSConnectionManagerUSB> manager;
    std::unique_ptr<TBootloader> machine;
    TSSModuleEmulator *module = nullptr;
};

void TestBootloader::init()
{
    QVERIFY(folder.isValid());
    image = SRecordLines::Write(QDir(folder.path()), "KVSS_01234.S19", SRecordLines::Image(7));
    fixture = std::make_unique<TModuleFixture>();
    module = nullptr;
}

// Users go before what they use: the updater holds the manager's pointer, and the manager holds
// the address of the fixture's clock.
void TestBootloader::cleanup()
{
    machine.reset();
    manager.reset();
    fixture.reset();
}

// Mode 0 is this helper's way to ask for no module; the manager then reports mode 4, which is what
// the comparison expects. A failed check here returns from the helper alone, and the test goes on.
void TestBootloader::Connect(int mode)
{
    if (mode)
        module = &fixture->AddModule(mode);
    manager = std::make_unique<TSSConnectionManagerUSB>(nullptr, &fixture->clock);
    fixture->Watch(manager->Port());
    QSignalSpy changed(manager.get(), &TSSConnectionManagerUSB::ConnectedDeviceChanged);
    QVERIFY(TModuleFixture::WaitUntil([&] { return changed.count() > 0; }));
    QCOMPARE(manager->currentDevice.mode, mode ? mode : 4);
    // Drops the commands of this first identification, so that a count of 0xB7 or a list of
    // received commands covers the update alone.
    if (module)
        module->ClearRecords();
}

// Builds the updater, collects its lines and waits for its end. A refused start, no end within the
// limit, a second Finished and a Finished carrying false all give false, so the last line logged
// is what tells the failures apart.
bool TestBootloader::Run(const QString &path, QStringList &lines)
{
    machine = std::make_unique<TBootloader>(nullptr, manager.get());
    connect(machine.get(), &TBootloader::EventOccurred, this,
            [&lines](const QString &line) { lines << line; });
    QSignalSpy finished(machine.get(), &TBootloader::Finished);
    if (!machine->Start(path))
        return false;
    if (!TModuleFixture::WaitUntil([&] { return finished.count() > 0; }, 15000))
        return false;
    return finished.count() == 1 && finished.first().at(0).toBool();
}

void TestBootloader::updatesModuleInItsFirmware()
{
    Connect(2);
    QStringList lines;
    QVERIFY(Run(image, lines));
    // The percentages are whole-number results over the seven lines of the image: 1 * 100 / 7
    // gives 14, 4 * 100 / 7 gives 57, and 7 of 7 gives 100. Changing the image size in init
    // changes this list.
    QCOMPARE(lines,
             (QStringList{"Connected to Kestrova VR7 Sample System Version 1.0805",
                          "Firmware file validated", "Rebooting into bootloader",
                          "Erasing firmware", "Erase Complete", "Updating firmware...", "...0%",
                          "...14%", "...28%", "...42%", "...57%", "...71%", "...85%", "...100%",
                          "Firmware Updated Successfully", "Rebooting into firmware"}));
    QCOMPARE(module->WrittenLines(), SRecordLines::DataLines(7));
    QCOMPARE(module->Mode(), 2);
    QCOMPARE(manager->currentDevice.mode, 2);
    // Restart, the manager's identification of the bootloader, then the erase.
    QCOMPARE(module->ReceivedCommands().mid(0, 4), (QList<quint8>{0xCA, 0xB7, 0xC8, 0xCC}));
}

// Mode is what Connect gets, knob is the misbehaviour the test decodes, and eraseSent tells
// whether 0xCC reached the module, even if it was refused there.
void TestBootloader::endsAsTheModuleBehaves_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("knob");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<bool>("eraseSent");

    QTest::newRow("in its bootloader: no restart first")
        << 3 << "" << true << "Rebooting into firmware" << true;
    // 0x0006 is 0x0002 and 0x0004 together. This row succeeds and the next, with 0x0004 alone,
    // fails, so 0x0002 decides when both are set.
    QTest::newRow("both erase bits are complete")
        << 2 << "erase 0006" << true << "Rebooting into firmware" << true;
    QTest::newRow("erase failed") << 2 << "erase 0004" << false << "Erase Failed" << true;
    QTest::newRow("erase never completes")
        << 3 << "erase 0000" << false << "Timed out waiting for erase to complete" << true;
    QTest::newRow("restarts between two looks at the ports")
        << 2 << "quick" << true << "Rebooting into firmware" << true;
    QTest::newRow("back in the wrong mode")
        << 2 << "return 2" << false
        << "The firmware in this device cannot be upgraded with this program" << false;
    QTest::newRow("never back from restart")
        << 2 << "never" << false << "Timed out waiting to reboot into bootloader" << false;
    // The same knob as the row above, but a module already in its bootloader skips the first
    // restart, so the failure shows at the last one, after the erase.
    QTest::newRow("never back in its firmware")
        << 3 << "never" << false << "Timed out waiting to reboot into firmware" << true;
    QTest::newRow("restart refused")
        << 2 << "nak CA" << false << "Failed to send reboot command" << false;
    QTest::newRow("erase refused")
        << 3 << "nak CC" << false << "Failed to start erasing firmware" << true;
    QTest::newRow("status silent") << 3 << "silent CB" << false << "Failed to read status" << true;
    QTest::newRow("start refused")
        << 3 << "nak CD" << false << "Failed to Start Updating Firmware" << true;
    QTest::newRow("line refused") << 3 << "nak CE" << false << "Failed to Update Firmware Line"
                                  << true;
    // Works because the image starts at 0x0ABC0000: its addresses contain letters, so an echo in
    // the other case differs from what was sent.
    QTest::newRow("address echoed in the other case")
        << 3 << "echo" << false << "Failed to Update Firmware Line" << true;
    QTest::newRow("finalise refused")
        << 3 << "nak CF" << false << "Failed to Finalise Firmware Update" << true;
    QTest::newRow("no module") << 0 << "" << false << "Device not connected" << false;
    QTest::newRow("no file") << 3 << "nofile" << false << "Unable to Open firmware file" << false;
    QTest::newRow("no data in the file")
        << 3 << "nodata" << false << "Unable to validate firmware file" << false;
    QTest::newRow("wrong file name")
        << 3 << "badname" << false << "Unable to validate firmware file" << false;
}

void TestBootloader::endsAsTheModuleBehaves()
{
    QFETCH(int, mode);
    QFETCH(QString, knob);
    QFETCH(bool, success);
    QFETCH(QString, lastLine);
    QFETCH(bool, eraseSent);

    Connect(mode);
    QString path = image;
    const QStringList words = knob.split(' ');
    if (words.at(0) == "erase")
        module->SetErase(1200, static_cast<quint16>(words.at(1).toUInt(nullptr, 16)));
    // Replaces the setting just made for this row: status 0 and a time far longer than the
    // updater's wait, so that the wait runs out.
    if (knob == "erase 0000")
        module->SetErase(1000000, 0);
    else if (words.at(0) == "return")
        module->SetReturnMode(words.at(1).toInt());
    else if (knob == "quick")
        module->SetRebootTimes(20, 300);
    else if (knob == "never")
        module->SetNeverReturns(true);
    else if (words.at(0) == "nak")
        module->SetAnswer(static_cast<quint8>(words.at(1).toUInt(nullptr, 16)),
                          TSSModuleEmulator::Answer::Nak);
    else if (words.at(0) == "silent")
        module->SetAnswer(static_cast<quint8>(words.at(1).toUInt(nullptr, 16)),
                          TSSModuleEmulator::Answer::Silent);
    else if (knob == "echo")
        module->SetEchoOtherCase(true);
    else if (knob == "nofile")
        path = QDir(folder.path()).filePath("KVSS_99999.S19");
    else if (knob == "nodata")
        path = SRecordLines::Write(QDir(folder.path()), "KVSS_00000.S19",
                                   QStringList{SRecordLines::S0(), SRecordLines::S1(0x100)});
    else if (knob == "badname")
        path = SRecordLines::Write(QDir(folder.path()), "KVSS_0000.S19", SRecordLines::Image(3));

    QStringList lines;
    QCOMPARE(Run(path, lines), success);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last(), lastLine);
    if (module) {
        QCOMPARE(module->CommandCount(0xCC) > 0, eraseSent);
        // Holds for the successful row too: the return to firmware at the end of an update goes
        // without 0xCA, which is sent for the first restart.
        if (mode == 3)
            QCOMPARE(module->CommandCount(0xCA), 0);
    }
    if (knob == "erase 0000") {
        // Polled every half second for a minute.
        QVERIFY(module->CommandCount(0xCB) >= 110);
        // A minute of half-second polls makes 120, and 121 with one at the very start; the lower
        // bound leaves room for polls that take time themselves.
        QVERIFY(module->CommandCount(0xCB) <= 121);
    }
}

void TestBootloader::keepsModuleWhenAnotherPortArrivesMidUpdate()
{
    Connect(3);
    module->SetErase(3000, 0x0002);
    machine = std::make_unique<TBootloader>(nullptr, manager.get());
    QStringList lines;
    connect(machine.get(), &TBootloader::EventOccurred, this, [&](const QString &line) {
        lines << line;
        if (line == "Erasing firmware")
            fixture->others << Kestrova::TSerialPortInfo(QStringLiteral("ttyUSB3"), 0x0403, 0x6001);
    });
    QSignalSpy changed(manager.get(), &TSSConnectionManagerUSB::ConnectedDeviceChanged);
    QSignalSpy finished(machine.get(), &TBootloader::Finished);
    QVERIFY(machine->Start(image));
    QVERIFY(TModuleFixture::WaitUntil([&] { return finished.count() > 0; }, 15000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    // Only the module's own restart was seen: it left and came back in its firmware.
    QCOMPARE(changed.count(), 2);
    // The one identification is of the module back in its firmware; a second would mean the new
    // port made the manager look at the module again.
    QCOMPARE(module->CommandCount(0xB7), 1);
    QCOMPARE(module->WrittenLines(), SRecordLines::DataLines(7));
}

void TestBootloader::refusesSecondStartWithoutDisturbing()
{
    Connect(3);
    machine = std::make_unique<TBootloader>(nullptr, manager.get());
    QStringList lines;
    connect(machine.get(), &TBootloader::EventOccurred, this,
            [&lines](const QString &line) { lines << line; });
    QSignalSpy finished(machine.get(), &TBootloader::Finished);
    QVERIFY(machine->Start(image));
    QVERIFY(TModuleFixture::WaitUntil([&] { return lines.contains("Erasing firmware"); }));

    // The refusal is reported on the same signals as a real end, before Start returns: one
    // Finished with false and one line. The running update then sends its own Finished, which
    // makes two.
    QVERIFY(!machine->Start(image));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(lines.last(), QStringLiteral("Cannot start update, already running"));

    QVERIFY(TModuleFixture::WaitUntil([&] { return finished.count() == 2; }, 15000));
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QCOMPARE(module->WrittenLines(), SRecordLines::DataLines(7));
}

void TestBootloader::failsCommandAtOnceWhenQueueIsFull()
{
    Connect(3);
    machine = std::make_unique<TBootloader>(nullptr, manager.get());
    QStringList lines;
    // Other requests fill the queue as the file is found good, before the erase command.
    std::vector<tRequestBase> others(24);
    auto &comms = manager->GetComms();
    connect(machine.get(), &TBootloader::EventOccurred, this, [&](const QString &line) {
        lines << line;
        if (line != "Firmware file validated")
            return;
        // Held for the whole fill and released as the handler returns, before the updater goes on
        // to its erase command. The queue takes pointers, so others has to keep its size from here
        // on.
        QMutexLocker lock(&comms.queueMutex);
        for (tRequestBase &request : others) {
            request.frame = MakeFrame(QByteArray(1, char(0xB7)));
            comms.queue.push_back(&request);
        }
    });
    QSignalSpy finished(machine.get(), &TBootloader::Finished);
    QVERIFY(machine->Start(image));
    QVERIFY(TModuleFixture::WaitUntil([&] { return finished.count() > 0; }));
    QCOMPARE(lines.last(), QStringLiteral("Failed to start erasing firmware"));
    // Waits until each request has a status, because the queue was given pointers into others,
    // which goes away when this function returns.
    QVERIFY(TModuleFixture::WaitUntil([&] {
        return std::all_of(others.cbegin(), others.cend(),
                           [](const tRequestBase &r) { return r.status != 0; });
    }));
    QCOMPARE(module->CommandCount(0xCC), 0);
}

QTEST_GUILESS_MAIN(TestBootloader)
#include "tst_bootloader.moc"
