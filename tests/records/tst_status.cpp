/*
 * Checks the status record of a kiosk in its three forms: the status.cgi XML reply, the JSON
 * object and the list of key and text pairs. One full reply, kKioskReply, is the common fixture;
 * KioskStatus parses it, and the slots compare fields, convert the record and read it back, or
 * overwrite parts of it. ParseXml starts from an empty record, while FromPairs changes an existing
 * one. Validity hangs on a serial of exactly eight digits, and for XML also on a well-formed reply
 * that reports success.
 */
#include "records/TStatus.h"

#include <QtTest>

using Kestrova::TStatus;

namespace {

// The values cover edge cases as well as plain reading: the days count is negative, and the last
// result of 4000000000 is above the signed 32-bit maximum of 2147483647.
const QByteArray kKioskReply = R"(<status.cgi>
<success value="1"/>
<Serial value="12345678"/>
<ProcessState value="Normal Test"/>
<TestState value="Waiting For Blow Finish"/>
<Outcome value="Test Successful"/>
<ErrorState value="None"/>
<Firmware value="1.1000"/>
<Bootloader value="1.0003"/>
<SSSerial value="SS004217"/>
<SSFirmware value="2.0107"/>
<TestCount value="15234"/>
<DaysTillService value="-3"/>
<CoinCount value="812"/>
<LastResult value="4000000000"/>
</status.cgi>
)";

TStatus KioskStatus()
{
    TStatus status;
    // QVERIFY returns without a value when it fails, so it cannot be used in a function that
    // returns a TStatus. qFatal ends the run instead, since the tests built on this record would
    // mean nothing without it.
    if (!status.FromXml(kKioskReply))
        qFatal("the kiosk reply fixture does not read");
    return status;
}

QByteArray Reply(const QByteArray &elements)
{
    return "<status.cgi><success value=\"1\"/>" + elements + "</status.cgi>";
}

} // namespace

class TestStatus : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryFieldOfKioskReply();
    void readsResultAndValidity_data();
    void readsResultAndValidity();
    void numbersStateTextsByKioskNames_data();
    void numbersStateTextsByKioskNames();
    void knowsWhenTestIsInProgress_data();
    void knowsWhenTestIsInProgress();
    void keepsJsonFormOfDevicesColumn();
    void readsMissingJsonKeysAsEmpty();
    void roundTripsThroughPairs();
};

void TestStatus::readsEveryFieldOfKioskReply()
{
    const TStatus status = KioskStatus();
    QVERIFY(status.IsValid());
    QCOMPARE(status.Serial(), QStringLiteral("12345678"));
    QCOMPARE(status.StateText(), QStringLiteral("Normal Test"));
    QCOMPARE(status.TestStateText(), QStringLiteral("Waiting For Blow Finish"));
    QCOMPARE(status.LastOutcomeText(), QStringLiteral("Test Successful"));
    QCOMPARE(status.ErrorStateText(), QStringLiteral("None"));
    QCOMPARE(status.Firmware(), QStringLiteral("1.1000"));
    QCOMPARE(status.Bootloader(), QStringLiteral("1.0003"));
    QCOMPARE(status.SSSerial(), QStringLiteral("SS004217"));
    QCOMPARE(status.SSFirmware(), QStringLiteral("2.0107"));
    QCOMPARE(status.TestCount(), 15234);
    QCOMPARE(status.DaysTillService(), -3);
    QCOMPARE(status.CoinCount(), 812);
    // The numbers come from looking up the texts above in the name lists, not from the reply,
    // which carries texts only.
    QCOMPARE(status.ProcessState(), 5);
    QCOMPARE(status.TestState(), 3);
    QCOMPARE(status.LastOutcome(), 1);
    QCOMPARE(status.ErrorState(), 0);
    QVERIFY(status.IsTestInProgress());

    // The unit passed in is attached to the result, but the base value stays the number from the
    // reply, unscaled.
    const TConcentration result = status.LastResult(TUnitsOfMeasure(2));
    QCOMPARE(result.BaseValue(), 4000000000.0);
    QCOMPARE(result.Unit().Get(), uint8_t(2));
}

void TestStatus::readsResultAndValidity_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("testCount");
    QTest::newRow("eight-digit serial")
        << Reply("<Serial value=\"12345678\"/>") << true << true << "12345678" << 0;
    QTest::newRow("seven-digit serial")
        << Reply("<Serial value=\"1234567\"/>") << true << false << "1234567" << 0;
    QTest::newRow("serial with a letter")
        << Reply("<Serial value=\"1234567A\"/>") << true << false << "1234567A" << 0;
    // Eight characters that would also convert to a number, but the sign is not a digit, so the
    // serial is kept as text and the record is not valid. The row with a blank makes the same
    // point and shows that the text is not trimmed.
    QTest::newRow("signed serial")
        << Reply("<Serial value=\"-1234567\"/>") << true << false << "-1234567" << 0;
    QTest::newRow("serial with a blank")
        << Reply("<Serial value=\" 1234567\"/>") << true << false << " 1234567" << 0;
    QTest::newRow("lower-case serial element ignored")
        << Reply("<serial value=\"12345678\"/>") << true << false << "" << 0;
    // An unreadable number becomes 0 and spoils neither the result nor the validity, which depends
    // on the serial.
    QTest::newRow("test count not a number")
        << Reply("<Serial value=\"12345678\"/><TestCount value=\"many\"/>") << true << true
        << "12345678" << 0;
    QTest::newRow("repeated element overwrites")
        << Reply("<TestCount value=\"1\"/><Serial value=\"12345678\"/><TestCount value=\"2\"/>")
        << true << true << "12345678" << 2;
    // A reply that reports failure still fills the fields, so a caller has to look at the result
    // or IsValid and not at whether the serial is present.
    QTest::newRow("success 0 keeps fields") << QByteArray(
        "<r><success value=\"0\"/><Serial value=\"12345678\"/><TestCount value=\"9\"/></r>")
                                            << false << false << "12345678" << 9;
    QTest::newRow("no success") << QByteArray("<r><Serial value=\"12345678\"/></r>") << false
                                << false << "12345678" << 0;
    // The start tag of TestCount is complete, so 9 is stored before the wrong end tag stops the
    // reader. Fields read up to the error stay, but the record is not valid.
    QTest::newRow("malformed") << Reply("<Serial value=\"12345678\"/><TestCount value=\"9\"></Tes>")
                               << false << false << "12345678" << 9;
    QTest::newRow("truncated") << kKioskReply.left(kKioskReply.indexOf("<Firmware")) << false
                               << false << "12345678" << 0;
    // The bare ampersand makes the Outcome tag unreadable. Serial comes before it and is kept;
    // TestCount comes after it and is never reached, hence 0 and not 9.
    QTest::newRow("raw ampersand") << Reply(
        "<Serial value=\"12345678\"/><Outcome value=\"Blow & Go\"/><TestCount value=\"9\"/>")
                                   << false << false << "12345678" << 0;
    QTest::newRow("empty body") << QByteArray() << false << false << "" << 0;
}

void TestStatus::readsResultAndValidity()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(bool, valid);
    QFETCH(QString, serial);
    QFETCH(int, testCount);
    TStatus status = KioskStatus(); // a reply never merges into an earlier one
    QCOMPARE(status.ParseXml(body), result);
    QCOMPARE(status.IsValid(), valid);
    QCOMPARE(status.Serial(), serial);
    QCOMPARE(status.TestCount(), testCount);
    // The starting record has firmware 1.1000 and none of the rows above contains a Firmware
    // element, so an empty text here shows that the old fields were cleared, even when the parse
    // fails.
    QVERIFY(status.Firmware().isEmpty() || body == kKioskReply);
}

void TestStatus::numbersStateTextsByKioskNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("process state, kiosk spelling") << "state"
                                                   << "Purge with sample" << 8;
    QTest::newRow("process state, lower case") << "state"
                                               << "error" << 9;
    QTest::newRow("process state, upper case") << "state"
                                               << "INITIALISING" << 10;
    // The whole text has to match a name apart from its case: one letter more, or a leading space
    // as in the next row, gives the unknown number.
    QTest::newRow("process state, longer text") << "state"
                                                << "Errors" << 11;
    QTest::newRow("process state, leading space") << "state"
                                                  << " Error" << 11;
    QTest::newRow("process state, empty") << "state"
                                          << "" << 11;
    QTest::newRow("test state, first") << "testState"
                                       << "none" << 0;
    QTest::newRow("test state, last") << "testState"
                                      << "Waiting For Subject PIN" << 9;
    QTest::newRow("test state, unknown") << "testState"
                                         << "Blowing" << 10;
    QTest::newRow("outcome, last") << "lastOutcome"
                                   << "retrying cal" << 15;
    // Each field is looked up in its own list, so a name that occurs in two lists gets the number
    // of the field it was set on, here 7 for the outcome.
    QTest::newRow("outcome, same name as an error state") << "lastOutcome"
                                                          << "Liquid Detected" << 7;
    QTest::newRow("outcome, unknown") << "lastOutcome"
                                      << "Test Passed" << 16;
    QTest::newRow("error state, lower-case kiosk name") << "errorState"
                                                        << "Failed to reach temperature" << 17;
    QTest::newRow("error state, last") << "errorState"
                                       << "INVALID SAMPLE SYSTEM" << 18;
    // No name matches this text, so it gets 19, one past the last error state number of 18.
    QTest::newRow("error state, accented letter")
        << "errorState" << QString::fromUtf8("Heating \xC3\x9Cp") << 19;
}

void TestStatus::numbersStateTextsByKioskNames()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, number);
    // A fresh record has empty state texts, so after the single pair below the other three fields
    // must all report their unknown numbers.
    TStatus status;
    status.FromPairs({{key, text}});
    const int numbers[]
        = {status.ProcessState(), status.TestState(), status.LastOutcome(), status.ErrorState()};
    // The unknown number of a field equals the size of its name list, because the known numbers
    // run from 0. The sizes compared at the end must therefore agree with this array: adding a
    // name moves the unknown number up by one.
    const int unknown[] = {11, 10, 16, 19};
    // Gives the position of the key in the order of the numbers array; both arrays and this list
    // must keep the same order.
    const int field = QStringList({"state", "testState", "lastOutcome", "errorState"}).indexOf(key);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(numbers[i], i == field ? number : unknown[i]);

    QCOMPARE(TStatus::ProcessStateNames().size(), 11);
    QCOMPARE(TStatus::TestStateNames().size(), 10);
    QCOMPARE(TStatus::OutcomeNames().size(), 16);
    QCOMPARE(TStatus::ErrorStateNames().size(), 19);
}

void TestStatus::knowsWhenTestIsInProgress_data()
{
    QTest::addColumn<QString>("testState");
    QTest::addColumn<bool>("inProgress");
    // Only these two states are expected to count as in progress. Waiting for the blow to start
    // and Started do not, and case is ignored as in the number lookup.
    QTest::newRow("blow finish") << "Waiting For Blow Finish" << true;
    QTest::newRow("finding results, lower case") << "finding results" << true;
    QTest::newRow("blow start") << "Waiting For Blow Start" << false;
    QTest::newRow("started") << "Started" << false;
    QTest::newRow("empty") << "" << false;
}

void TestStatus::knowsWhenTestIsInProgress()
{
    QFETCH(QString, testState);
    QFETCH(bool, inProgress);
    TStatus status;
    status.FromPairs({{"testState", testState}});
    QCOMPARE(status.IsTestInProgress(), inProgress);
}

void TestStatus::keepsJsonFormOfDevicesColumn()
{
    QCOMPARE(TStatus::TableName(), QStringLiteral("Devices"));
    QCOMPARE(TStatus::ColumnName(), QStringLiteral("Status"));

    const TStatus original = KioskStatus();
    // Going through JSON text and back makes sure that the types checked below are those a stored
    // document would have, not just those held in memory.
    const QJsonObject json
        = QJsonDocument::fromJson(QJsonDocument(original.ToJson()).toJson()).object();
    QStringList strings, numbers, others;
    // QJsonObject iterates in key order, which is why the expected lists are alphabetical and not
    // in the order of ToPairs.
    for (auto it = json.begin(); it != json.end(); ++it)
        (it->isString() ? strings : it->isDouble() ? numbers : others) << it.key();
    QCOMPARE(strings, QStringList({"bootloader", "errorState", "firmware", "lastOutcome", "serial",
                                   "ssFirmware", "ssSerial", "state", "testState"}));
    QCOMPARE(numbers, QStringList({"coinCount", "daysTillService", "lastResult", "testCount"}));
    QVERIFY(others.isEmpty());

    TStatus copy;
    QVERIFY(copy.FromJson(json));
    QCOMPARE(copy.ToPairs(), original.ToPairs());
    QVERIFY(copy.IsValid());
}

void TestStatus::readsMissingJsonKeysAsEmpty()
{
    QJsonObject json = KioskStatus().ToJson();
    json.remove("lastResult");
    json.remove("firmware");
    // Values of the wrong JSON type are not converted: the text "812" reads as 0 and the number 5
    // as an empty state. A number outside the 32-bit range is limited, so -1e12 becomes
    // -2147483648. None of this makes FromJson fail, as the serial is still good.
    json["coinCount"] = "812";
    json["state"] = 5;
    json["daysTillService"] = -1e12;
    TStatus status;
    QVERIFY(status.FromJson(json));
    QCOMPARE(status.LastResult(TUnitsOfMeasure()).BaseValue(), 0.0);
    QVERIFY(status.Firmware().isEmpty());
    QCOMPARE(status.CoinCount(), 0);
    QVERIFY(status.StateText().isEmpty());
    QCOMPARE(status.DaysTillService(), std::numeric_limits<qint32>::min());

    // Only the serial changes between the two calls, so it alone turns the result and the valid
    // flag to false.
    json["serial"] = "1234";
    QVERIFY(!status.FromJson(json));
    QVERIFY(!status.IsValid());
}

void TestStatus::roundTripsThroughPairs()
{
    const TStatus original = KioskStatus();
    const auto pairs = original.ToPairs();
    QStringList keys;
    for (const auto &pair : pairs)
        keys << pair.first;
    // The order of the pairs is fixed, and the checks below rely on lastResult being the last.
    QCOMPARE(keys, QStringList({"serial", "state", "testState", "lastOutcome", "errorState",
                                "firmware", "bootloader", "ssSerial", "ssFirmware", "testCount",
                                "daysTillService", "coinCount", "lastResult"}));
    // The number is written in plain digits, without an exponent or a sign change above 31 bits.
    QCOMPARE(pairs.last().second, QStringLiteral("4000000000"));

    TStatus copy;
    QVERIFY(copy.FromPairs(pairs));
    QCOMPARE(copy.ToPairs(), pairs);

    TStatus status = original;
    // Keys match without regard to case, an unknown key is skipped, and text that is no number
    // sets the count to 0 instead of keeping the old 15234. The result is still true because the
    // new serial has eight digits.
    QVERIFY(status.FromPairs({{"SERIAL", "87654321"}, {"TESTCOUNT", "x"}, {"Unknown", "1"}}));
    QCOMPARE(status.Serial(), QStringLiteral("87654321"));
    QCOMPARE(status.TestCount(), 0);
    QCOMPARE(status.Firmware(), original.Firmware()); // pairs change only the fields they name
    QVERIFY(!status.FromPairs({{"serial", "8765432"}}));
}

QTEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
