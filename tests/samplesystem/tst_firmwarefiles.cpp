/*
 * Puts file names, contents and device kinds through the two checks a firmware file meets,
 * IsFirmwareFileForDevice and TBootloader::LoadFirmwareFile, and looks at the kind names and file
 * filters beside them. Each row writes a real file into a temporary folder and states both
 * results, because they can differ: a badly named file still loads, and a file that loads need not
 * suit the attached device.
 */
#include "srecordlines.h"

#include "samplesystem/TBootloader.h"
#include "samplesystem/TCommsDeviceInfo.h"
#include "samplesystem/firmwarefiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova::Utility;
using namespace SRecordLines;

// The checks a firmware file passes before the module is touched.
class TestFirmwareFiles : public QObject
{
    Q_OBJECT

private slots:
    void checksFileForModule_data();
    void checksFileForModule();
    void namesKindsAndFilters();
};

void TestFirmwareFiles::checksFileForModule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("forDevice");
    QTest::addColumn<int>("lines"); // -1: does not load

    const QByteArray good = Image(3).join('\n').toLatin1() + '\n';
    const auto join = [](const QStringList &lines) { return lines.join('\n').toLatin1() + '\n'; };

    QTest::newRow("module image") << "KVSS_12345.S19" << good << 2 << true << 3;
    QTest::newRow("bootloader kind takes the same name")
        << "KVSS_12345.S19" << good << 3 << true << 3;
    QTest::newRow("any letter case") << "kvss_AbCdE.s19" << good << 2 << true << 3;
    // This row and the next five load their three lines and are still refused for the device, by
    // name or by kind.
    QTest::newRow("four characters") << "KVSS_1234.S19" << good << 2 << false << 3;
    QTest::newRow("six characters") << "KVSS_123456.S19" << good << 2 << false << 3;
    QTest::newRow("text before KVSS_") << "xKVSS_12345.S19" << good << 2 << false << 3;
    QTest::newRow("text after .S19") << "KVSS_12345.S19.bak" << good << 2 << false << 3;
    QTest::newRow("no module attached") << "KVSS_12345.S19" << good << 4 << false << 3;
    QTest::newRow("kiosk attached") << "KVSS_12345.S19" << good << 0 << false << 3;
    QTest::newRow("Windows line ends")
        << "KVSS_12345.S19" << QByteArray(good).replace("\n", "\r\n") << 2 << true << 3;
    QTest::newRow("no line end at the end")
        << "KVSS_12345.S19" << good.chopped(1) << 2 << true << 3;
    // Two address bytes and 121 data bytes with the count and checksum make 125 bytes, 250 digits,
    // and S0 brings it to 252. That is the longest line accepted here; the row with 253 characters
    // fails.
    QTest::newRow("S0 of 252 characters")
        << "KVSS_12345.S19" << join(QStringList{Line(0, 0, QByteArray(121, 'x'), 2)} + DataLines(2))
        << 2 << true << 2;
    QTest::newRow("no S0") << "KVSS_12345.S19" << join(DataLines(3)) << 2 << false << -1;
    QTest::newRow("blank line") << "KVSS_12345.S19"
                                << join(QStringList{S0(), S3(0x100), QString(), S3(0x110)}) << 2
                                << false << -1;
    // S3(0x100) has 46 characters, so 207 zeros are added to reach 253.
    QTest::newRow("line of 253 characters")
        << "KVSS_12345.S19"
        << join(QStringList{S0(), S3(0x100) + QString(253 - S3(0x100).size(), '0')}) << 2 << false
        << -1;
    QTest::newRow("not an S-record")
        << "KVSS_12345.S19" << join(QStringList{S0(), "S3 garbage line here"}) << 2 << false << -1;
    QTest::newRow("S1 and S2 only")
        << "KVSS_12345.S19" << join(QStringList{S0(), S1(0x100), S2(0x10000), S7()}) << 2 << false
        << -1;
    QTest::newRow("S3 before S0") << "KVSS_12345.S19"
                                  << join(QStringList{S3(0x100), S0(), S3(0x110)}) << 2 << false
                                  << -1;
    QTest::newRow("empty file") << "KVSS_12345.S19" << QByteArray() << 2 << false << -1;
}

void TestFirmwareFiles::checksFileForModule()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(bool, forDevice);
    QFETCH(int, lines);

    QTemporaryDir folder;
    const QString path = Write(QDir(folder.path()), name, content);
    TCommsDeviceInfo device;
    device.kind = kind;

    // Covers name, kind and content at once: in the rows with -1 the name and kind are right and
    // the answer is still no.
    QCOMPARE(IsFirmwareFileForDevice(QFileInfo(path), device), forDevice);
    // An old entry shows that loading replaces the list: the rows with -1 end with it empty,
    // unlike a missing file, which leaves it alone.
    QStringList loaded{"left from before"};
    QCOMPARE(TBootloader::LoadFirmwareFile(QFileInfo(path), loaded), lines >= 0);
    QCOMPARE(loaded.size(), qMax(lines, 0));
    if (lines > 0) {
        // With the size checked above, this shows that S0 and S7 are not kept: the list starts at
        // the first S3 line.
        QCOMPARE(loaded.first(), DataLines(lines).first());
        QVERIFY(!loaded.last().endsWith('\r'));
    }
}

void TestFirmwareFiles::namesKindsAndFilters()
{
    QCOMPARE(DeviceKindNames[3], QStringLiteral("VR7 Sample System Bootloader"));
    QCOMPARE(FirmwareFileFilter(2), QStringLiteral("Kestrova SS Firmware (KVSS_*.S19)"));
    QCOMPARE(FirmwareFileFilter(3), FirmwareFileFilter(2));
    // Kinds that have no firmware file, the negative one included, give an empty filter instead of
    // failing.
    QCOMPARE(FirmwareFileFilter(0), QString());
    QCOMPARE(FirmwareFileFilter(5), QString());
    QCOMPARE(FirmwareFileFilter(-1), QString());

    // A missing file is no image; its list stays as it was.
    QStringList untouched{"kept"};
    QVERIFY(!TBootloader::LoadFirmwareFile(QFileInfo("/nonexistent/KVSS_12345.S19"), untouched));
    QCOMPARE(untouched, QStringList{"kept"});
}

QTEST_GUILESS_MAIN(TestFirmwareFiles)
#include "tst_firmwarefiles.moc"
