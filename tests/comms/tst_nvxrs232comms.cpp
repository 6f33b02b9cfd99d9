/*
 * Checks how the serial port class reports ports that come and go, answers questions about those
 * present, and opens and loses its own port. For the listing tests a shared list stands in for the
 * system's: a test fills it with ShowPorts, calls Poll by hand and compares the signals raised.
 * The source of that list is set for the class as a whole, so initTestCase installs it before the
 * first test, and a test that installs another must put it back. The opening tests use the
 * emulator's serial path instead.
 */
#include "comms/TNVXRS232Comms.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

using Kestrova::TNVXRS232Comms;
using Kestrova::TSerialPortInfo;

namespace {

// The port list the tests show the program.
QMutex listMutex;
// Touched only under listMutex, so the list may be asked for from a thread other than the test's.
QList<TSerialPortInfo> shownPorts;

void ShowPorts(const QList<TSerialPortInfo> &ports)
{
    QMutexLocker lock(&listMutex);
    shownPorts = ports;
}

QList<TSerialPortInfo> ShownPorts()
{
    QMutexLocker lock(&listMutex);
    return shownPorts;
}

// Dates the folder's last change a minute back, as if nothing had come or gone for that long.
bool AgeFolder(const QString &folder)
{
    // The first entry leaves the access time alone; the second sets the modification time to 60
    // seconds ago.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0) == 0;
}

// Ports made from a name alone carry no USB identifiers.
QList<TSerialPortInfo> Named(const QStringList &names)
{
    QList<TSerialPortInfo> ports;
    for (const QString &name : names)
        ports << TSerialPortInfo(name);
    return ports;
}

} // namespace

class TestNVXRS232Comms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pollReportsPortsThatComeAndGo_data();
    void pollReportsPortsThatComeAndGo();
    void portsAreListedAgainWhenTheDeviceFolderChanges();
    void answersQuestionsAboutThePortsPresent();
    void opensOnceAtTheFixedLineSetting();
    void portFailingUnderAnOpenPortIsItsLoss();
};

void TestNVXRS232Comms::initTestCase()
{
    TNVXRS232Comms::SetPortListSource(ShownPorts);
}

void TestNVXRS232Comms::cleanupTestCase()
{
    // The source is held by the class and not by a port object, so it has to be taken back
    // explicitly.
    TNVXRS232Comms::SetPortListSource(nullptr);
}

void TestNVXRS232Comms::pollReportsPortsThatComeAndGo_data()
{
    QTest::addColumn<QString>("ownPort");
    // Each inner list is what is present at one Poll. Within a tick the expected order is
    // "changed", then "new" with the added names, then "gone" for the port's own name.
    QTest::addColumn<QList<QStringList>>("ticks");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("first tick names every port")
        << "ttyUSB9" << QList<QStringList>{{"ttyS0", "ttyUSB0", "ttyACM0"}}
        << QStringList{"changed", "new ttyS0 ttyUSB0 ttyACM0"};
    QTest::newRow("same list is no change") << "ttyUSB9" << QList<QStringList>{{"ttyS0"}, {"ttyS0"}}
                                            << QStringList{"changed", "new ttyS0"};
    QTest::newRow("new order is a change without new ports")
        << "ttyUSB9" << QList<QStringList>{{"ttyS0", "ttyUSB0"}, {"ttyUSB0", "ttyS0"}}
        << QStringList{"changed", "new ttyS0 ttyUSB0", "changed"};
    QTest::newRow("own port goes, never opened")
        << "ttyUSB0" << QList<QStringList>{{"ttyS0", "ttyUSB0"}, {"ttyS0"}}
        << QStringList{"changed", "new ttyS0 ttyUSB0", "changed", "gone"};
    // The list holds the bare name, and a port named by its path must still be recognised in it.
    QTest::newRow("own port by path") << "/dev/ttyUSB0" << QList<QStringList>{{"ttyUSB0"}, {}}
                                      << QStringList{"changed", "new ttyUSB0", "changed", "gone"};
    // The second tick has as many ports as the first, so comparing counts would miss the swap.
    QTest::newRow("one out, one in, in the same tick")
        << "ttyUSB0" << QList<QStringList>{{"ttyS0", "ttyUSB0"}, {"ttyS0", "ttyUSB1"}}
        << QStringList{"changed", "new ttyS0 ttyUSB0", "changed", "new ttyUSB1", "gone"};
    // The empty first tick equals the state before any Poll and reports nothing. The last tick
    // empties the list, but "gone" needs the own port to have been seen before.
    QTest::newRow("own port never listed") << "ttyUSB0" << QList<QStringList>{{}, {"ttyS0"}, {}}
                                           << QStringList{"changed", "new ttyS0", "changed"};
}

void TestNVXRS232Comms::pollReportsPortsThatComeAndGo()
{
    QFETCH(QString, ownPort);
    QFETCH(QList<QStringList>, ticks);
    QFETCH(QStringList, events);

    TNVXRS232Comms port;
    port.setPortName(ownPort);
    // The three signals write to one list, so their order is checked along with their number.
    QStringList seen;
    connect(&port, &TNVXRS232Comms::PortsChanged, this, [&] { seen << QStringLiteral("changed"); });
    connect(&port, &TNVXRS232Comms::PortsChangedNew, this,
            [&](const QList<TSerialPortInfo> &added) {
                QString text = QStringLiteral("new");
                for (const TSerialPortInfo &info : added)
                    text += QLatin1Char(' ') + info.portName();
                seen << text;
            });
    connect(&port, &TNVXRS232Comms::PortNoLongerAvailable, this,
            [&] { seen << QStringLiteral("gone"); });
    for (const QStringList &names : ticks) {
        ShowPorts(Named(names));
        port.Poll();
    }
    QCOMPARE(seen, events);
}

// Listing the ports is far dearer than a look at the device folder: a tick lists them again
// only when the folder changed, and at every tick while the change is recent.
void TestNVXRS232Comms::portsAreListedAgainWhenTheDeviceFolderChanges()
{
    QTemporaryDir folder;
    int listings = 0;
    // The second argument names the folder to watch; a temporary one plays the device folder here.
    // The counter tells a real listing from a mere look at the folder.
    TNVXRS232Comms::SetPortListSource(
        [&listings] {
            ++listings;
            return ShownPorts();
        },
        folder.path());
    // Runs even when a check returns early. Without it later tests would call a lambda whose
    // counter is gone.
    const auto restore = qScopeGuard([] { TNVXRS232Comms::SetPortListSource(ShownPorts); });
    TNVXRS232Comms port;
    QSignalSpy changed(&port, &TNVXRS232Comms::PortsChanged);
    QSignalSpy added(&port, &TNVXRS232Comms::PortsChangedNew);

    ShowPorts(Named({"ttyS0"}));
    // The folder was created a moment ago and would count as recently changed. Aged, it is listed
    // at the first Poll and left alone at the second.
    QVERIFY(AgeFolder(folder.path()));
    port.Poll();
    port.Poll();
    QCOMPARE(listings, 1);
    QCOMPARE(changed.count(), 1);

    // A port plugged in adds its device file: the next tick sees it.
    ShowPorts(Named({"ttyS0", "ttyUSB0"}));
    // Creating the file updates the folder's modification time, as a new device file would.
    QFile device(folder.filePath("ttyUSB0"));
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    port.Poll();
    QCOMPARE(listings, 2);
    QCOMPARE(changed.count(), 2);
    // The signal hands over just the added port, not the whole list.
    QCOMPARE(added.last().at(0).value<QList<TSerialPortInfo>>().first().portName(),
             QString("ttyUSB0"));
    // While the change is recent the system may still be setting the port up.
    port.Poll();
    // Nothing has changed since the last tick, yet the ports are listed a third time.
    QCOMPARE(listings, 3);
    // The first Poll after the ageing still lists once and the second does not, so the count goes
    // from 3 to 4 and not to 5.
    QVERIFY(AgeFolder(folder.path()));
    port.Poll();
    port.Poll();
    QCOMPARE(listings, 4);

    // Unplugged: gone from the folder, gone from the list at the next tick.
    ShowPorts(Named({"ttyS0"}));
    QVERIFY(device.remove());
    port.Poll();
    QCOMPARE(listings, 5);
    // The third and fourth listings found the same ports, so five listings make only three
    // changes.
    QCOMPARE(changed.count(), 3);
}

void TestNVXRS232Comms::answersQuestionsAboutThePortsPresent()
{
    // The order is deliberately unsorted, and two ports share the same pair of identifiers, so the
    // checks can tell sorted from listed order and first from last match.
    ShowPorts({TSerialPortInfo(QStringLiteral("COM3")),
               TSerialPortInfo(QStringLiteral("ttyACM0"), 0x145A, 0x2002),
               TSerialPortInfo(QStringLiteral("COM10")),
               TSerialPortInfo(QStringLiteral("ttyACM1"), 0x145A, 0x2003),
               TSerialPortInfo(QStringLiteral("ttyACM2"), 0x145A, 0x2002)});

    // Names are sorted as text, which puts COM10 before COM3.
    QCOMPARE(TNVXRS232Comms::PortNames(),
             (QStringList{"COM10", "COM3", "ttyACM0", "ttyACM1", "ttyACM2"}));
    QVERIFY(TNVXRS232Comms::IsPortAvailable(QStringLiteral("COM3")));
    QVERIFY(!TNVXRS232Comms::IsPortAvailable(QStringLiteral("com3")));
    // Both ttyACM0 and ttyACM2 match; the later one in the list is returned.
    QCOMPARE(TNVXRS232Comms::FindPortByIds(0x145A, 0x2002).portName(), QStringLiteral("ttyACM2"));
    // No match gives a port info with an empty name, which callers have to check for.
    QVERIFY(TNVXRS232Comms::FindPortByIds(0x145A, 0x9999).portName().isEmpty());

    QStringList matching;
    for (const TSerialPortInfo &info : TNVXRS232Comms::PortsWithIds({0x145A}, {0x2003, 0x2002}))
        matching << info.portName();
    // The result follows the port list, not the order in which the product identifiers were
    // passed.
    QCOMPARE(matching, (QStringList{"ttyACM0", "ttyACM1", "ttyACM2"}));
    // A port without USB identifiers reads 0 for both.
    matching.clear();
    for (const TSerialPortInfo &info : TNVXRS232Comms::PortsWithIds({0}, {0}))
        matching << info.portName();
    QCOMPARE(matching, (QStringList{"COM3", "COM10"}));
}

void TestNVXRS232Comms::opensOnceAtTheFixedLineSetting()
{
    TKioskEmulator kiosk;
    QVERIFY2(kiosk.IsReady(), qPrintable(kiosk.ErrorString()));

    TNVXRS232Comms port;
    QSignalSpy completed(&port, &TNVXRS232Comms::OpenComplete);
    // A failed Open must also raise OpenComplete, with false, so that a listener is not left
    // waiting.
    port.setPortName(QStringLiteral("/nonexistent/ttyNone"));
    QVERIFY(!port.Open());
    QCOMPARE(completed.count(), 1);
    // takeFirst empties the spy, so the next count starts from zero again.
    QCOMPARE(completed.takeFirst().at(0).toBool(), false);

    // The same object is used again, so a failed attempt must not prevent a later one.
    port.setPortName(kiosk.SerialPath());
    QVERIFY2(port.Open(), qPrintable(port.errorString()));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.takeFirst().at(0).toBool(), true);
    // The test sets none of these values; they have to come from Open itself.
    QCOMPARE(port.baudRate(), 115200);
    QCOMPARE(port.dataBits(), QSerialPort::Data8);
    QCOMPARE(port.parity(), QSerialPort::NoParity);
    QCOMPARE(port.stopBits(), QSerialPort::OneStop);
    QCOMPARE(port.flowControl(), QSerialPort::NoFlowControl);

    // Opening an open port is refused without an OpenComplete, and the port stays open.
    QVERIFY(!port.Open());
    QCOMPARE(completed.count(), 0);
    QVERIFY(port.isOpen());

    // An error that is no error changes nothing.
    port.OnError(QSerialPort::NoError);
    QVERIFY(port.isOpen());
}

void TestNVXRS232Comms::portFailingUnderAnOpenPortIsItsLoss()
{
    TKioskEmulator kiosk;
    QVERIFY2(kiosk.IsReady(), qPrintable(kiosk.ErrorString()));
    TNVXRS232Comms port;
    port.setPortName(kiosk.SerialPath());
    QVERIFY(port.Open());
    // The spy is in place before the line is dropped, so the signal cannot slip by unseen.
    QSignalSpy lost(&port, &TNVXRS232Comms::PortNoLongerAvailable);

    kiosk.DropSerial();
    // The wait runs the event loop, which the port needs in order to notice the failure.
    QVERIFY(lost.wait(KestrovaTest::Patient(5000)));
    // The port closes itself on the loss; the test never calls close.
    QVERIFY(!port.isOpen());
    // Whatever else the failing port reported was the same loss.
    QTest::qWait(50);
    QCOMPARE(lost.count(), 1);
}

QTEST_GUILESS_MAIN(TestNVXRS232Comms)
#include "tst_nvxrs232comms.moc"
