/*
 * Runs the USB connection manager against emulated modules and compares what it announces, what it
 * stores and which command bytes the modules received. A test sets up the fixture's modules, then
 * calls NextChange(), which builds the manager on its first call and returns the device carried by
 * the next ConnectedDeviceChanged signal. Modules meant for the first check must therefore be
 * added before that call. The manager runs on the fixture's clock, so elapsed time is read from
 * that clock too.
 */
#include "modulefixture.h"

#include "samplesystem/TSSConnectionManagerUSB.h"

#include <QSignalSpy>
#include <QtTest>

using Kestrova::TSerialPortInfo;
using Kestrova::Utility::TCommsDeviceInfo;
using Kestrova::Utility::TSSConnectionManagerUSB;

// The USB connection manager finding and identifying modules on pseudo-terminals.
class TestSSConnectionManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reportsNoModule();
    void identifiesModule_data();
    void identifiesModule();
    void closesSilentModule();
    void refusesTwoModules();
    void emitsOnlyChanges();

private:
    TCommsDeviceInfo NextChange();

    std::unique_ptr<TModuleFixture> fixture;
    std::unique_ptr<TSSConnectionManagerUSB> manager;
    std::unique_ptr<QSignalSpy> changes;
};

void TestSSConnectionManager::init()
{
    fixture = std::make_unique<TModuleFixture>();
}

// Goes against the order of dependence: the spy watches the manager, and the manager was given a
// pointer to the fixture's clock, so the fixture goes last.
void TestSSConnectionManager::cleanup()
{
    changes.reset();
    manager.reset();
    fixture.reset();
}

// Returns the first change signalled after the call. The count is taken before waiting and then
// serves as an index: with one signal already recorded, seen is 1 and at(1) is the new one. If the
// wait runs out, a default device comes back without failing the test, so callers also compare the
// count or the status text.
TCommsDeviceInfo TestSSConnectionManager::NextChange()
{
    if (!manager) {
        manager = std::make_unique<TSSConnectionManagerUSB>(nullptr, &fixture->clock);
        fixture->Watch(manager->Port());
        changes = std::make_unique<QSignalSpy>(manager.get(),
                                               &TSSConnectionManagerUSB::ConnectedDeviceChanged);
    }
    const int seen = changes->count();
    if (!TModuleFixture::WaitUntil([&] { return changes->count() > seen; }))
        return TCommsDeviceInfo();
    return changes->at(seen).at(0).value<TCommsDeviceInfo>();
}

void TestSSConnectionManager::reportsNoModule()
{
    const qint64 start = fixture->clock.Now();
    const TCommsDeviceInfo device = NextChange();
    QCOMPARE(changes->count(), 1);
    QCOMPARE(manager->statusMessage, QStringLiteral("No Sample System Connected"));
    QCOMPARE(device.kind, 4);
    QCOMPARE(device.mode, 4);
    QVERIFY(device.port.portName().isEmpty());
    // The first check follows the first port-list poll.
    QVERIFY(fixture->clock.Now() - start >= 1000);
}

void TestSSConnectionManager::identifiesModule_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("bootloaderText");
    QTest::addColumn<QByteArray>("firmwareText");
    QTest::addColumn<QString>("bootloader");
    QTest::addColumn<QString>("firmware");

    QTest::newRow("firmware") << 2 << QByteArray("1.02") << QByteArray("1.0805") << "1.02"
                              << "1.0805";
    // The module has a firmware text to give here too, so the empty result shows that it was not
    // requested.
    QTest::newRow("bootloader asks no firmware text")
        << 3 << QByteArray("1.02") << QByteArray("1.0805") << "1.02"
        << "";
    // The lengths are passed explicitly because a QByteArray built from a plain literal would stop
    // at the NUL; 7 covers 1.02, the NUL and two more characters.
    QTest::newRow("text ends at NUL")
        << 2 << QByteArray("1.02\0zz", 7) << QByteArray("2.1\0", 4) << "1.02"
        << "2.1";
    QTest::newRow("nine characters kept")
        << 2 << QByteArray("ABCDEFGHIJKL") << QByteArray("123456789012") << "ABCDEFGHI"
        << "123456789";
    // The literal is split because a hexadecimal escape takes in the hex digits after it: unsplit,
    // the 5 would become part of the escape.
    QTest::newRow("text ends at unprintable byte") << 3
                                                   << QByteArray("1.0\x01"
                                                                 "5")
                                                   << QByteArray() << "1.0"
                                                   << "";
}

void TestSSConnectionManager::identifiesModule()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, bootloaderText);
    QFETCH(QByteArray, firmwareText);
    QFETCH(QString, bootloader);
    QFETCH(QString, firmware);

    TSSModuleEmulator &module = fixture->AddModule(mode);
    module.SetBootloaderText(bootloaderText);
    module.SetFirmwareText(firmwareText);

    const TCommsDeviceInfo device = NextChange();
    QCOMPARE(manager->statusMessage, QString());
    QCOMPARE(device.kind, mode);
    QCOMPARE(device.mode, mode);
    QCOMPARE(device.bootloaderVersion, bootloader);
    QCOMPARE(device.firmwareVersion, firmware);
    QCOMPARE(device.port.portName(), fixture->Listing().last().portName());
    QCOMPARE(device.port.productIdentifier(), mode == 2 ? quint16(0x2003) : quint16(0x2004));
    QVERIFY(manager->Port().isOpen());
    // The order is checked too. 0xB4 is expected in mode 2 only, which matches the firmware text
    // staying empty in mode 3.
    const QList<quint8> expected
        = mode == 2 ? QList<quint8>{0xB7, 0xC8, 0xB4} : QList<quint8>{0xB7, 0xC8};
    QCOMPARE(module.ReceivedCommands(), expected);
}

void TestSSConnectionManager::closesSilentModule()
{
    TSSModuleEmulator &module = fixture->AddModule(2);
    module.SetSilent(true);
    const qint64 start = fixture->clock.Now();
    const TCommsDeviceInfo device = NextChange();
    QCOMPARE(manager->statusMessage, QStringLiteral("Unable to communicate with Sample System"));
    QCOMPARE(device.kind, 4);
    QVERIFY(!manager->Port().isOpen());
    // 0xB7 and 0xC8, each sent three times two seconds apart; 0xB4 never.
    QCOMPARE(module.ReceivedCommands(), (QList<quint8>{0xB7, 0xB7, 0xB7, 0xC8, 0xC8, 0xC8}));
    // Six sends at 2000 ms each account for the 12000; with the 1000 before the first check the
    // whole sum is 13200 ms.
    QVERIFY(fixture->clock.Now() - start >= 1000 + 200 + 12000);
}

// Modules in different modes, 2 and 3 here, still count together. The empty payload lists show
// that neither is asked anything before the refusal.
void TestSSConnectionManager::refusesTwoModules()
{
    TSSModuleEmulator &first = fixture->AddModule(2);
    TSSModuleEmulator &second = fixture->AddModule(3);
    const TCommsDeviceInfo device = NextChange();
    QCOMPARE(manager->statusMessage, QStringLiteral("Too many Sample Systems Connected"));
    QCOMPARE(device.kind, 4);
    QVERIFY(!manager->Port().isOpen());
    QVERIFY(first.ReceivedPayloads().isEmpty());
    QVERIFY(second.ReceivedPayloads().isEmpty());
}

void TestSSConnectionManager::emitsOnlyChanges()
{
    NextChange();
    QCOMPARE(manager->statusMessage, QStringLiteral("No Sample System Connected"));

    // The same outcome again: nothing.
    manager->CheckConnection();
    QCOMPARE(changes->count(), 1);

    // Another reason for having no module: one signal.
    fixture->AddModule(2);
    fixture->AddModule(2);
    // With both modules added before this wait, the manager goes from none to two with one signal
    // and does not report a single module in between.
    NextChange();
    QCOMPARE(changes->count(), 2);
    QCOMPARE(manager->statusMessage, QStringLiteral("Too many Sample Systems Connected"));
    manager->CheckConnection();
    QCOMPARE(changes->count(), 2);

    // One module left: identified once; an unrelated port coming and going changes nothing.
    fixture->modules.pop_back();
    const TCommsDeviceInfo device = NextChange();
    QCOMPARE(device.kind, 2);
    TSSModuleEmulator &module = *fixture->modules.front().emulator;
    // The identification requests are dropped from the record, so an empty list later means that
    // nothing was sent again.
    module.ClearRecords();
    fixture->others << TSerialPortInfo(QStringLiteral("ttyUSB7"), 0x0403, 0x6001);
    const qint64 until = fixture->clock.Now() + 2500;
    QVERIFY(TModuleFixture::WaitUntil([&] { return fixture->clock.Now() > until; }));
    // Three in all: no module, too many, one identified.
    QCOMPARE(changes->count(), 3);
    QVERIFY(module.ReceivedPayloads().isEmpty());
    QCOMPARE(manager->currentDevice.kind, 2);
    QVERIFY(manager->Port().isOpen());
}

QTEST_GUILESS_MAIN(TestSSConnectionManager)
#include "tst_ssconnectionmanager.moc"
