// The flow-controller wrapper over the driver stand-ins: loading, the set-point and reading
// scale, the adapter's port, opening and closing, and two controllers sharing the libraries.

#include "diagnostics/TMFCController.h"
#include "tests/diagnostics/mfcfixture.h"

#include <QCoreApplication>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Utility;

Q_DECLARE_METATYPE(MfcFixture::Libraries)

namespace {

// What follows the device name in a logged OpenPort call. With no adapter found the name is empty,
// and the log then holds "OpenPort 0 " followed directly by this text.
const QString kTail = QStringLiteral(", 115200, ECHOOFF");

} // namespace

class TestMFCController : public QObject
{
    Q_OBJECT

private slots:
    // Three results are told apart: 0 when all 39 entry points are found, -1 when both libraries
    // load but an entry point is missing, and -2 when a library does not load. With -2 the count
    // stays 0 even in the row where the protocol library itself is loaded.
    void loadResult_data()
    {
        QTest::addColumn<MfcFixture::Libraries>("libraries");
        QTest::addColumn<bool>("relativeSetting");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("protocolLoaded");
        QTest::addColumn<bool>("controllerLoaded");
        QTest::addColumn<int>("entryPoints");
        QTest::newRow("both") << MfcFixture::Both << false << 0 << true << true << 39;
        QTest::newRow("controller library missing")
            << MfcFixture::ProtocolOnly << false << -2 << true << false << 0;
        QTest::newRow("last entry point missing")
            << MfcFixture::IncompleteController << false << -1 << true << true << 38;
        QTest::newRow("no libraries") << MfcFixture::None << false << -2 << false << false << 0;
        // Only an absolute folder counts; a relative one means the program's own folder, which
        // holds no libraries here, though the working folder does.
        QTest::newRow("relative folder setting")
            << MfcFixture::Both << true << -2 << false << false << 0;
    }

    void loadResult()
    {
        QFETCH(MfcFixture::Libraries, libraries);
        QFETCH(bool, relativeSetting);
        QFETCH(int, result);
        QFETCH(bool, protocolLoaded);
        QFETCH(bool, controllerLoaded);
        QFETCH(int, entryPoints);
        MfcFixture fixture(libraries, relativeSetting ? QStringLiteral("drivers") : QString());
        const QString working = QDir::currentPath();
        // The relative setting "drivers" would resolve here if it were taken against the working
        // folder, so the -2 of that row shows it is not.
        QDir::setCurrent(fixture.dir.path());
        QCOMPARE(LoadMFCLibraries(), result);
        // The working folder belongs to the whole process, so it is put back once the load is
        // done; the later rows and tests start from the usual one.
        QDir::setCurrent(working);
        QCOMPARE(MFCLibraryLoaded(0), protocolLoaded);
        QCOMPARE(MFCLibraryLoaded(1), controllerLoaded);
        QCOMPARE(MFCEntryPointsFound(), entryPoints);
        // No controller exists here to release the libraries, so the test does it. Both must be
        // gone afterwards, whichever of them had loaded, and neither loading nor unloading may
        // reach a driver function.
        UnloadMFCLibraries();
        QVERIFY(!MFCLibraryLoaded(0));
        QVERIFY(!MFCLibraryLoaded(1));
        QVERIFY(fixture.Calls().isEmpty());
    }

    void libraryFilesFollowThePlatform()
    {
        MfcFixture fixture;
        QCOMPARE(MFCLibraryPath(0), fixture.Folder() + QStringLiteral("/libShdlcDriver.so"));
        QCOMPARE(MFCLibraryPath(1), fixture.Folder() + QStringLiteral("/libSFC5xxxDriver.so"));
        // Made while the first fixture is still alive. The path now lies beside the program, so
        // MFCLibraryPath works it out from the current setting at each call and keeps nothing from
        // the first fixture.
        MfcFixture unset(MfcFixture::Both, QStringLiteral(""));
        QCOMPARE(MFCLibraryPath(0),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/libShdlcDriver.so"));
    }

    // Full scale is 200 SLM, and the driver gets the set-point as a fraction of it: 12 / 200 =
    // 0.06. The expected value is text because it is compared with a logged call.
    void flowCrossesAsFractionOfFullScale_data()
    {
        QTest::addColumn<double>("slm");
        QTest::addColumn<QString>("sent");
        QTest::newRow("12 SLM") << 12.0 << "0.06";
        QTest::newRow("stop") << 0.0 << "0";
        QTest::newRow("full scale") << 200.0 << "1";
    }

    void flowCrossesAsFractionOfFullScale()
    {
        QFETCH(double, slm);
        QFETCH(QString, sent);
        MfcFixture fixture;
        fixture.Plug(QStringLiteral("ttyUSB4"));
        TMFCController controller;
        QVERIFY(controller.IsAvailable());
        QVERIFY(controller.SetFlow(slm));
        const QStringList calls = fixture.Calls();
        // Exactly two calls: making the controller sends nothing, and the first SetFlow opens the
        // port before it sends the set-point.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0), QStringLiteral("OpenPort 0 /dev/ttyUSB4") + kTail);
        QCOMPARE(calls.at(1), QStringLiteral("SetSetpoint 1 0 %1 0").arg(sent));
        QVERIFY(controller.IsOpen());
    }

    void readingIsScaledToSLM()
    {
        MfcFixture fixture;
        fixture.Plug(QStringLiteral("ttyUSB4"));
        TMFCController controller;
        QCOMPARE(controller.ReadFlow(), 0.0); // not open: nothing is read
        QVERIFY(fixture.Calls().isEmpty());
        // The stand-in reads back its set-point: half of full scale.
        QVERIFY(controller.SetFlow(100.0));
        // 100 SLM goes out as 100 / 200 = 0.5 and comes back multiplied by 200. One half is exact
        // in binary, so the doubles can be compared directly.
        QCOMPARE(controller.ReadFlow(), 100.0);
        fixture.Fail(QStringLiteral("ReadMeasuredValue"));
        // A failed read gives 0.0, not the last good value, though the port is still open.
        QCOMPARE(controller.ReadFlow(), 0.0);
    }

    void adapterIsFoundBySerialNumber_data()
    {
        QTest::addColumn<QStringList>("accepted");
        QTest::addColumn<QString>("port");
        // B2 is named first in the accepted list, yet A1's port is expected: the order of the
        // ports decides, not the order of the accepted serial numbers.
        QTest::newRow("first accepted in list order") << QStringList{"B2", "A1"} << "/dev/ttyUSB1";
        QTest::newRow("the other accepted") << QStringList{"B2"} << "/dev/ttyUSB2";
        QTest::newRow("case matters") << QStringList{"a1", "b2"} << "";
        QTest::newRow("none accepted") << QStringList{"C3"} << "";
        QTest::newRow("empty entry accepts no port without serial") << QStringList{""} << "";
    }

    void adapterIsFoundBySerialNumber()
    {
        QFETCH(QStringList, accepted);
        QFETCH(QString, port);
        MfcFixture fixture(MfcFixture::Both, QString(), accepted);
        // A port without a serial number comes first in the list, so accepting a missing serial
        // number would show as ttyS0 being picked.
        fixture.ports << TSerialPortInfo(QStringLiteral("ttyS0"));
        fixture.Plug(QStringLiteral("ttyUSB1"), QStringLiteral("A1"));
        fixture.Plug(QStringLiteral("ttyUSB2"), QStringLiteral("B2"));
        QCOMPARE(TMFCController::FindAdapterPort(), port);
        TMFCController controller;
        // Without an accepted adapter the driver is asked for the empty name and finds nothing.
        QCOMPARE(controller.SetFlow(12.0), !port.isEmpty());
        // Just the first call is compared, because a set-point follows it when an adapter was
        // accepted.
        QCOMPARE(fixture.Calls().first(), QStringLiteral("OpenPort 0 ") + port + kTail);
    }

    void portIsOpenedOnceAndSearchedAgainAfterAFailedOpen()
    {
        MfcFixture fixture;
        TMFCController controller;
        // Nothing plugged in: no controller is found.
        QVERIFY(!controller.SetFlow(12.0));
        QVERIFY(!controller.IsOpen());
        QCOMPARE(fixture.Calls(), QStringList{QStringLiteral("OpenPort 0 ") + kTail});
        fixture.Plug(QStringLiteral("ttyUSB6"));
        fixture.Fail(QStringLiteral("OpenPort"));
        QVERIFY(!controller.SetFlow(12.0));
        QVERIFY(!controller.IsOpen());

        // The adapter moves to another port between two attempts. The next SetFlow has to search
        // the ports again; a name kept from the failed open would still be ttyUSB6.
        fixture.Unplug();
        fixture.Plug(QStringLiteral("ttyUSB7"));
        // Replaces the failure set for OpenPort, so this time the port opens and the set-point is
        // what fails.
        fixture.Fail(QStringLiteral("SetSetpoint"));
        QVERIFY(!controller.SetFlow(12.0));
        QVERIFY(controller.IsOpen()); // a refused set-point leaves the port open
        fixture.Fail(QString());
        QVERIFY(controller.SetFlow(9.0));
        const QStringList calls = fixture.Calls();
        // Two SetFlow calls ran since the adapter moved, but the port was opened once: the second
        // call used the port left open by the refused set-point. Its 9 SLM gives 9 / 200 = 0.045.
        QCOMPARE(calls.count(QStringLiteral("OpenPort 0 /dev/ttyUSB7") + kTail), 1);
        QCOMPARE(calls.last(), QStringLiteral("SetSetpoint 1 0 0.045 0"));
    }

    void closeStopsTheFlowAndUnloads()
    {
        MfcFixture fixture;
        fixture.Plug(QStringLiteral("ttyUSB4"));
        {
            TMFCController controller;
            QVERIFY(controller.SetFlow(36.0));
            // Drops the calls of the start, so that the next check sees just what Close sends.
            fixture.Calls();
            controller.Close();
            // The order matters: the zero set-point has to go out while the port is still open.
            QCOMPARE(fixture.Calls(), QStringList({"SetSetpoint 1 0 0 0", "ClosePort 1"}));
            QVERIFY(!controller.IsOpen());
            QVERIFY(!MFCLibraryLoaded(0));
            // Close is final for this controller: a later SetFlow neither loads the libraries nor
            // opens the port again.
            QVERIFY(!controller.SetFlow(12.0));
            QCOMPARE(controller.ReadFlow(), 0.0);
        } // the destructor does not close again
        QVERIFY(fixture.Calls().isEmpty());

        TMFCController neverOpened;
        QVERIFY(MFCLibraryLoaded(1));
        // With no port open there is no flow to stop, so Close makes no driver call, but it still
        // gives up the libraries loaded by the constructor.
        neverOpened.Close();
        QVERIFY(fixture.Calls().isEmpty());
        QVERIFY(!MFCLibraryLoaded(0));
        QVERIFY(!MFCLibraryLoaded(1));
    }

    void unavailableControllerCallsNothing()
    {
        MfcFixture fixture(MfcFixture::IncompleteController);
        // Has to come before the constructor, which logs the message. QTest also fails the test if
        // the message does not arrive.
        QTest::ignoreMessage(QtDebugMsg, "Failed to load mfc dll");
        TMFCController controller;
        QVERIFY(!controller.IsAvailable());
        QVERIFY(!controller.SetFlow(12.0));
        QCOMPARE(controller.ReadFlow(), 0.0);
        controller.Close();
        QVERIFY(fixture.Calls().isEmpty());
        QVERIFY(!MFCLibraryLoaded(0));
    }

    void standInIsToldFromTheMakersLibraries_data()
    {
        QTest::addColumn<MfcFixture::Libraries>("libraries");
        QTest::addColumn<bool>("standIn");
        QTest::newRow("the stand-ins") << MfcFixture::Both << true;
        // Without the mark the libraries work the same, and the set-point below is accepted; the
        // two rows differ just in what IsStandIn answers.
        QTest::newRow("libraries without their mark") << MfcFixture::Unmarked << false;
    }

    void standInIsToldFromTheMakersLibraries()
    {
        QFETCH(MfcFixture::Libraries, libraries);
        QFETCH(bool, standIn);
        MfcFixture fixture(libraries);
        fixture.Plug(QStringLiteral("ttyUSB4"));
        TMFCController controller;
        QVERIFY(controller.IsAvailable());
        QCOMPARE(controller.IsStandIn(), standIn);
        QVERIFY(controller.SetFlow(12.0));
        controller.Close();
        QVERIFY(!controller.IsStandIn());
        QVERIFY(!MFCStandInLoaded());
    }

    // In the technician's words: what happens, and what to put where.
    void standInNoticeSaysWhatToDo()
    {
        MfcFixture fixture;
        // Static, so the notice can be had without a controller. Its parts are looked for one by
        // one, which leaves the wording around them free to change.
        const QString notice = TMFCController::StandInNotice();
        for (const QString &part :
             {QStringLiteral("No air flows"), fixture.Folder(), QStringLiteral("libShdlcDriver.so"),
              QStringLiteral("libSFC5xxxDriver.so"), QStringLiteral("misc/mfcLibraryFolder")})
            QVERIFY2(notice.contains(part), qPrintable(part + " missing from: " + notice));
    }

    void closingOneControllerLeavesTheOtherWorking()
    {
        MfcFixture fixture;
        fixture.Plug(QStringLiteral("ttyUSB4"));
        // Held by pointer so that the test chooses when each one is destroyed.
        auto bench = std::make_unique<TMFCController>();
        auto tester = std::make_unique<TMFCController>();
        QVERIFY(bench->SetFlow(18.0));
        QVERIFY(tester->SetFlow(12.0));
        bench->Close();
        QVERIFY(MFCLibraryLoaded(0) && MFCLibraryLoaded(1));
        // 12 / 200 has no exact binary form, so the value is compared as float, where QCOMPARE
        // allows a wider relative difference than for double.
        QCOMPARE(float(tester->ReadFlow()), 12.0f);
        QVERIFY(tester->SetFlow(24.0));
        QCOMPARE(float(tester->ReadFlow()), 24.0f);
        // This controller is already closed. Were its destructor to release the libraries a second
        // time, the other controller would lose them.
        bench.reset();
        QVERIFY(MFCLibraryLoaded(1));
        // Destroyed without Close: the destructor of the last user has to unload both libraries.
        tester.reset();
        QVERIFY(!MFCLibraryLoaded(0));
        QVERIFY(!MFCLibraryLoaded(1));
    }
};

// A QCoreApplication is enough here; applicationDirPath() needs one. The .moc include after it is
// required because a class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestMFCController)
#include "tst_mfccontroller.moc"
