/*
 * Checks how a platform reply is read into type, revision and validity, and which firmware file
 * patterns belong to a platform type. The two meet in the type number: an unusable type is read as
 * 0, and the pattern table has an entry for 0. Both tests are table driven, and the reply test
 * parses over a platform that already holds other values.
 */
#include "records/TPlatform.h"
#include "records/firmwarepatterns.h"

#include <QtTest>

using namespace Kestrova;

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void readsPlatformReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("revision");
        QTest::addColumn<bool>("valid");

        QTest::newRow("imx") << QByteArray(
            R"(<platform><success value="1"/><type value="4"/><revision value="3"/></platform>)")
                             << true << 4 << 3 << true;
        // Elements are found at any depth and in any order, here with success after the type. A
        // missing revision reads 0.
        QTest::newRow("nested under another root")
            << QByteArray(R"(<a><b><type value="1"/></b><success value="1"/></a>)") << true << 1
            << 0 << true;
        // The return value and the valid flag differ here: the reply succeeded, so the result is
        // true, but type 7 is replaced by 0 and the platform is not valid.
        QTest::newRow("type out of range")
            << QByteArray(R"(<p><success value="1"/><type value="7"/><revision value="2"/></p>)")
            << true << 0 << 2 << false;
        QTest::newRow("negative type")
            << QByteArray(R"(<p><type value="-1"/><success value="1"/></p>)") << true << 0 << 0
            << false;
        // The type and revision are filled in even when the reply does not report success, so
        // callers must check the result before using them.
        QTest::newRow("no success")
            << QByteArray(R"(<p><type value="3"/><revision value="1"/></p>)") << false << 3 << 1
            << false;
        QTest::newRow("success 0") << QByteArray(R"(<p><success value="0"/><type value="3"/></p>)")
                                   << false << 3 << 0 << false;
        QTest::newRow("broken xml")
            << QByteArray(R"(<p><success value="1"/><type value="3"/><revision value="1">)")
            << false << 3 << 1 << false;
        QTest::newRow("names match case")
            << QByteArray(R"(<p><success value="1"/><Type value="3"/></p>)") << true << 0 << 0
            << true;
        QTest::newRow("element without value ignored")
            << QByteArray(R"(<p><success value="1"/><type value="2"/><type>4</type></p>)") << true
            << 2 << 0 << true;
        // Unlike an out-of-range number, an unreadable one becomes 0 and leaves the platform
        // valid.
        QTest::newRow("unreadable number")
            << QByteArray(R"(<p><success value="1"/><type value="x"/><revision value="9z"/></p>)")
            << true << 0 << 0 << true;
        QTest::newRow("empty body") << QByteArray() << false << 0 << 0 << false;
    }
    void readsPlatformReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        QFETCH(int, type);
        QFETCH(int, revision);
        QFETCH(bool, valid);

        // Old values are set first so that any field the reply lacks must be reset: without a
        // revision, 9 has to become 0.
        TPlatform platform;
        platform.type = 2;
        platform.revision = 9;
        platform.valid = true;
        QCOMPARE(platform.ParseXml(body), result);
        QCOMPARE(platform.type, type);
        QCOMPARE(platform.revision, revision);
        QCOMPARE(platform.valid, valid);
    }

    void listsFirmwarePatternsByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("patterns");
        // Type 0 yields a list with one entry, while the types outside 0 to 4 yield an empty list.
        QTest::newRow("unknown platform") << 0 << QStringList{QString()};
        QTest::newRow("k60 mqx") << 1 << QStringList{"KVFK6X*.S19"};
        QTest::newRow("simulator") << 2 << QStringList{"KVFSIM*", "KVHSIM*"};
        QTest::newRow("k60 ksdk") << 3 << QStringList{"KVFK60*.S19", "KVHK60*.S19"};
        QTest::newRow("imx") << 4 << QStringList{"KVFIMX*.S19", "KVHIMX*.S19"};
        QTest::newRow("5") << 5 << QStringList{};
        QTest::newRow("-1") << -1 << QStringList{};
    }
    void listsFirmwarePatternsByType()
    {
        QFETCH(int, type);
        QFETCH(QStringList, patterns);
        QCOMPARE(FirmwarePatterns(type), patterns);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
