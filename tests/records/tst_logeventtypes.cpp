/*
 * Checks how event texts are turned into indexes, how indexes are sorted into tests, subject tests
 * and calibrations, and which texts the ready-made patterns select. One table of texts and indexes
 * serves both the mapping test and the pattern test, so an entry added to it is checked against
 * EventTypeOf and every pattern. The index predicates are checked against sets of their own
 * instead, over a wider range than the table covers.
 */
#include "records/logeventtypes.h"

#include <QSet>
#include <QtTest>

using namespace Kestrova;

namespace {

// The kiosk's event texts with the index each must map to (the first one for repeated texts).
const QList<QPair<int, QString>> kTable = {
    {0, "Manual Test"},
    {1, "QA Test"},
    {2, "MULTI"},
    {5, "Fake Calibration"},
    {6, "Calibration"},
    {7, "Auto Cal Alcohol"},
    {8, "Auto Cal Cal Factor"},
    {9, "Auto Cal Max Days"},
    {10, "Max Days without Recal"},
    {11, "Max Days without Recal Waiting"},
    {12, "Auto Cal Skipped"},
    {13, "Error Flags"},
    {14, "Config Written"},
    {15, "Auto Cal Barometer"},
    {16, "Turned On"},
    {17, "Sample System Purged"},
    {18, "Watchdog"},
    {19, "New Sample System Installed"},
    {20, "Main Menu Distributor"},
    {21, "Main Menu One Time Factory"},
    {22, "Main Menu Developer"},
    {23, "Max ADC Value Reached"},
    {24, "Max Result Reached"},
    {25, "Normal Test"},
    {26, "Formal Test"},
    {27, "Blow Skipped"},
    {28, "Formal Test Started"},
    {29, "Raw Test Values"},
    {30, "UNDEFINED"},
    {31, "Main Menu Basic"},
    {32, "Sample System Temp"},
    {33, "Firmware Changed"},
    {34, "Main Menu Service"},
    {35, "Coin Inserted"},
    {36, "Temperature Range"},
    {37, "Task Stack Usage High"},
    {39, "Images"},
    {40, "Dry Manual Test"},
    {41, "Coin Count"},
    {42, "Coin Alarm"},
    {43, "Calibration Check"},
    {44, "Auto Cal STG"},
    {45, "Auto Cal Gas Bottle"},
};

} // namespace

class TestLogEventTypes : public QObject
{
    Q_OBJECT

private slots:
    void mapsEveryKioskTextToItsIndex()
    {
        // The table has no entry for 3, 4 and 38, so this loop does not cover them. Each text is
        // tried as written, in lower case and in capitals, as case must not matter.
        for (const auto &entry : kTable) {
            QCOMPARE(int(EventTypeOf(entry.second)), entry.first);
            QCOMPARE(int(EventTypeOf(entry.second.toLower())), entry.first);
            QCOMPARE(int(EventTypeOf(entry.second.toUpper())), entry.first);
        }
    }

    void mapsOddTextsToUnknownOrFirstMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("multi mixed case") << "mUlTi" << 2;
        // Texts are compared whole and untrimmed, so one blank too many makes a text unknown.
        // Unknown texts give 46, one past the table's last index.
        QTest::newRow("trailing space") << "Normal Test " << 46;
        QTest::newRow("leading space") << " Normal Test" << 46;
        QTest::newRow("empty") << "" << 46;
        // This begins with "Calibration" (6) and is one letter short of "Calibration Check" (43),
        // so matching by prefix in either direction would show up here.
        QTest::newRow("part of a text") << "Calibration Chec" << 46;
        QTest::newRow("unknown") << "Door Opened" << 46;
    }
    void mapsOddTextsToUnknownOrFirstMatch()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(int(EventTypeOf(text)), expected);
    }

    void classifiesEveryIndex()
    {
        // The sets overlap without being equal: 6 and 43 are both tests and calibrations, 5 is a
        // calibration but no test, and the subject tests all lie within the tests.
        const QSet<int> tests = {0, 1, 6, 25, 26, 28, 29, 40, 43};
        const QSet<int> subjectTests = {0, 25, 26, 28};
        const QSet<int> calibrations = {5, 6, 43};
        // Going on to 255 takes in 46 and values above it, for which all three predicates must
        // answer false.
        for (int index = 0; index <= 255; ++index) {
            const auto type = TLogEventType(index);
            // The message names the index, since the failing line alone would not say which turn
            // of the loop failed.
            QVERIFY2(IsTestEventType(type) == tests.contains(index),
                     qPrintable(QString::number(index)));
            QVERIFY2(IsSubjectTestEventType(type) == subjectTests.contains(index),
                     qPrintable(QString::number(index)));
            QVERIFY2(IsCalibrationEventType(type) == calibrations.contains(index),
                     qPrintable(QString::number(index)));
        }
    }

    void recognisesSuccessfulSubjectTests_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("expected");
        QTest::newRow("normal test") << "Normal Test"
                                     << "Test Successful" << true;
        QTest::newRow("outcome in capitals") << "Normal Test"
                                             << "TEST SUCCESSFUL" << true;
        QTest::newRow("formal test started") << "formal test started"
                                             << "Test Successful" << true;
        // A good outcome is not enough: "QA Test" is a test, but not a subject test. The same
        // holds for "Calibration Check" below.
        QTest::newRow("qa test") << "QA Test"
                                 << "Test Successful" << false;
        QTest::newRow("calibration check") << "Calibration Check"
                                           << "Test Successful" << false;
        // The reverse case: the type is a subject test, so the outcome alone decides.
        QTest::newRow("other outcome") << "Manual Test"
                                       << "Blow Too Short" << false;
        // As with event types, case is ignored but a blank at the end is not.
        QTest::newRow("outcome with space") << "Manual Test"
                                            << "Test Successful " << false;
    }
    void recognisesSuccessfulSubjectTests()
    {
        QFETCH(QString, type);
        QFETCH(QString, outcome);
        QFETCH(bool, expected);
        QCOMPARE(IsSuccessfulSubjectTest(type, outcome), expected);
    }

    void patternsSelectTheirTexts_data()
    {
        QTest::addColumn<QRegularExpression>("pattern");
        QTest::addColumn<QStringList>("selected");
        // This is not the same choice as IsTestEventType: the pattern leaves out QA Test,
        // Calibration, Raw Test Values and Calibration Check, which that function counts as tests.
        // The two cannot be swapped for each other.
        QTest::newRow("tests") << TestTypePattern()
                               << QStringList{"Manual Test", "Normal Test", "Formal Test",
                                              "Formal Test Started", "Dry Manual Test"};
        // These are the same three types as in the calibrations set above; the "Auto Cal" texts
        // must not match.
        QTest::newRow("calibrations")
            << CalibrationTypePattern()
            << QStringList{"Fake Calibration", "Calibration", "Calibration Check"};
        // Joins the calibrations with the two formal texts, while Normal Test and Manual Test stay
        // out.
        QTest::newRow("formal or calibration")
            << FormalTestOrCalibrationPattern()
            << QStringList{"Fake Calibration", "Calibration", "Formal Test", "Formal Test Started",
                           "Calibration Check"};
        QTest::newRow("qa") << QaTypePattern() << QStringList{"QA Test"};
    }
    void patternsSelectTheirTexts()
    {
        QFETCH(QRegularExpression, pattern);
        QFETCH(QStringList, selected);
        // Checked first because an invalid expression matches nothing, and the loop would then
        // blame a text instead of the pattern.
        QVERIFY(pattern.isValid());
        for (const auto &entry : kTable) {
            for (const QString &text : {entry.second, entry.second.toLower()}) {
                // Both directions are tested: listed texts must match and all others must not. The
                // list is searched by the original spelling, so the lower-case form has to give
                // the same answer.
                QVERIFY2(pattern.match(text).hasMatch() == selected.contains(entry.second),
                         qPrintable(text));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLogEventTypes)
#include "tst_logeventtypes.moc"
