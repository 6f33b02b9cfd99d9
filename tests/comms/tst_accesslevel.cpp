/*
 * Checks how the level in the settings and the level the kiosk grants combine into the one in
 * force. A higher bit means fewer rights and the weaker side wins; with no login yet the settings'
 * level stands.
 */
#include "comms/accesslevel.h"

#include <QtTest>

using namespace Kestrova;

class TestAccessLevel : public QObject
{
    Q_OBJECT

private slots:
    void takesTheLessPrivilegedLevel_data()
    {
        QTest::addColumn<int>("settings");
        QTest::addColumn<int>("granted");
        QTest::addColumn<int>("effective");

        QTest::newRow("no login yet") << 1 << kNoGrantedAccessLevel << 1;
        QTest::newRow("granted as asked") << 64 << 64 << 64;
        QTest::newRow("kiosk granted less") << 1 << 128 << 128;
        QTest::newRow("kiosk granted more") << 128 << 1 << 128;
        QTest::newRow("distributor over service") << 8 << 64 << 64;
        QTest::newRow("nothing granted") << 8 << 0 << 0;
        // 0x41 holds bits 0x40 and 0x01 and counts as 1, its most privileged bit, so the granted 8
        // is the lesser right and wins.
        QTest::newRow("most privileged bit ranks") << 0x41 << 8 << 8;
        QTest::newRow("all bits but 0x8000") << int(0xFFFF7FFF) << 64 << 64;
    }
    void takesTheLessPrivilegedLevel()
    {
        QFETCH(int, settings);
        QFETCH(int, granted);
        QFETCH(int, effective);
        QCOMPARE(EffectiveAccessLevel(settings, granted), effective);
    }
};

QTEST_GUILESS_MAIN(TestAccessLevel)
#include "tst_accesslevel.moc"
