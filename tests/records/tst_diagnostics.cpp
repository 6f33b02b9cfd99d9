/*
 * Tests the kiosk's diagnostics record in its three forms: the XML reply it is read from, the JSON
 * stored in the Devices table and a list of text pairs. One full reply serves as the common
 * starting point, and whole records are compared through a flat list of their fields. FromXml and
 * FromPairs start a record afresh, while ParseXml merges into what is already there. A record
 * without a serial number is invalid, and so is one whose reply was broken or did not report
 * success.
 */
#include "records/TDiagnostics.h"

#include <QtTest>

#include <cmath>
#include <limits>

using Kestrova::TDiagnostics;

namespace {

// The data sits in each element's value attribute, not in its text. One test cuts this reply just
// before Keypad and expects Serial to have been read by then, so keep that order. Negative numbers
// and both states of the switches are included on purpose.
const QByteArray kKioskReply = R"(<diagnostics.cgi>
<success value="1"/>
<Serial value="12345678"/>
<LogRecord value="1523"/>
<LogOldest value="7"/>
<Firmware value="1.1000"/>
<Bootloader value="1.0003"/>
<Date value="31/12/24"/>
<Time value="23:59:58"/>
<DateLastSet value="01/06/23"/>
<TimeLastSet value="08:15:00"/>
<Errors1 value="3"/>
<Errors2 value="-2"/>
<StatusFlags value="131075"/>
<Keypad value="49"/>
<FuelCell value="-12"/>
<Pressure value="1013"/>
<FCShort value="1"/>
<USBVRG value="4987"/>
<Barometer value="1008"/>
<Altitude value="120"/>
<PTemp value="342"/>
<Flow value="15"/>
<Beeper value="1"/>
<Pump value="0"/>
<AutoCalSol value="1"/>
<SpareOut value="0"/>
<SpareIn1 value="1"/>
<SpareIn2 value="0"/>
<Coins value="250"/>
<CoinEnabled value="1"/>
<CoinInhibit value="0"/>
<dtCal30 value="-7"/>
</diagnostics.cgi>
)";

TDiagnostics KioskDiagnostics()
{
    TDiagnostics diagnostics;
    // Stops the program, since tests built on an unread fixture would fail for the wrong reason.
    // QVERIFY cannot be used here: it returns without a value, and this function must return one.
    if (!diagnostics.FromXml(kKioskReply))
        qFatal("the kiosk reply fixture does not read");
    return diagnostics;
}

QByteArray Reply(const QByteArray &elements)
{
    // Supplies the success element, without which a parse reports false, so that rows can vary
    // just the fields under test.
    return "<diagnostics.cgi><success value=\"1\"/>" + elements + "</diagnostics.cgi>";
}

// Every field in one comparable list: the pairs plus the three fields they leave out.
QList<QPair<QString, QString>> AllFields(const TDiagnostics &d)
{
    // Validity is added as well, so two equal lists mean that the records agree in their fields
    // and in their state.
    return d.ToPairs()
           + QList<QPair<QString, QString>>{{"firmware", d.Firmware()},
                                            {"bootloader", d.Bootloader()},
                                            {"autoCal", d.AutoCal() ? "1" : "0"},
                                            {"valid", d.IsValid() ? "1" : "0"}};
}

} // namespace

class TestDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryFieldOfKioskReply();
    void mergesPartialReplyIntoKeptRecord();
    void readsResultAndValidity_data();
    void readsResultAndValidity();
    void combinesErrorWordHalves_data();
    void combinesErrorWordHalves();
    void readsClockWithTwoDigitYearAs2000s_data();
    void readsClockWithTwoDigitYearAs2000s();
    void takesClockInGivenZone();
    void testsOnlyLowStatusBits();
    void keepsJsonFormOfDevicesColumn();
    void roundTripsThroughJson();
    void clampsJsonNumbersToFieldRange_data();
    void clampsJsonNumbersToFieldRange();
    void roundTripsThroughPairs();
    void readsPairsIgnoringKeyCase();
};

void TestDiagnostics::readsEveryFieldOfKioskReply()
{
    const TDiagnostics d = KioskDiagnostics();
    QVERIFY(d.IsValid());
    QCOMPARE(d.Serial(), QStringLiteral("12345678"));
    QCOMPARE(d.LogRecord(), 1523);
    QCOMPARE(d.OldestLogRecord(), 7);
    QCOMPARE(d.Firmware(), QStringLiteral("1.1000"));
    QCOMPARE(d.Bootloader(), QStringLiteral("1.0003"));
    QCOMPARE(d.RTCDate(), QDate(2024, 12, 31));
    QCOMPARE(d.RTCTime(), QTime(23, 59, 58));
    QCOMPARE(d.RTCDateLastSet(), QDate(2023, 6, 1));
    QCOMPARE(d.RTCTimeLastSet(), QTime(8, 15));
    // Errors1 is the upper half and Errors2 the lower. Taken as 32 bits each, 3 and -2 give
    // 0x00000003 and 0xFFFFFFFE.
    QCOMPARE(d.ErrorFlags(), Q_UINT64_C(0x00000003FFFFFFFE));
    QCOMPARE(d.StatusFlags(), Q_UINT64_C(131075));
    QCOMPARE(d.KeypadButton(), 49);
    QCOMPARE(d.FuelCell(), -12);
    QCOMPARE(d.Pressure(), 1013);
    QVERIFY(d.FuelCellShort());
    QCOMPARE(d.USBVRG(), 4987);
    QCOMPARE(d.Barometer(), 1008);
    QCOMPARE(d.Altitude(), 120);
    QCOMPARE(d.Temperature(), 342);
    QCOMPARE(d.Flow(), 15);
    QVERIFY(d.Beeper());
    QVERIFY(!d.Pump());
    QVERIFY(d.AutoCal());
    QVERIFY(!d.SpareOut());
    QVERIFY(d.SpareIn1());
    QVERIFY(!d.SpareIn2());
    QCOMPARE(d.CoinSum(), 250);
    QVERIFY(d.CoinEnabled());
    QVERIFY(!d.CoinInhibit());
    QCOMPARE(d.RTCCompensation(), -7);
    QCOMPARE(d.RTCDateTime(), QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58), Qt::LocalTime));
}

void TestDiagnostics::mergesPartialReplyIntoKeptRecord()
{
    const QByteArray partial = Reply("<LogRecord value=\"1600\"/>");
    TDiagnostics kept = KioskDiagnostics();
    QVERIFY(kept.ParseXml(partial));
    QCOMPARE(kept.LogRecord(), 1600);
    auto expected = AllFields(KioskDiagnostics());
    // Index 1 is logRecord in the order of ToPairs(), so a new pair placed before it would move
    // it. The other fields have to stay as the first reply left them.
    expected[1].second = "1600";
    QCOMPARE(AllFields(kept), expected);

    // A fresh read starts over from the initial values.
    TDiagnostics fresh = KioskDiagnostics();
    QVERIFY(fresh.FromXml(partial));
    QCOMPARE(fresh.LogRecord(), 1600);
    // -1 and 48 are initial values and do not come from a reply. With no serial the record is
    // invalid although the reading itself succeeded.
    QCOMPARE(fresh.OldestLogRecord(), -1);
    QCOMPARE(fresh.KeypadButton(), 48);
    QVERIFY(fresh.Serial().isEmpty());
    QVERIFY(!fresh.IsValid());
}

void TestDiagnostics::readsResultAndValidity_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("serial");
    // Two answers are kept apart: the result says whether the reply was well formed and reported
    // success, while validity also needs a serial. An empty serial therefore gives true and false,
    // and success 0 gives false for both.
    QTest::newRow("serial") << Reply("<Serial value=\"1\"/>") << true << true << "1";
    QTest::newRow("empty serial") << Reply("<Serial value=\"\"/>") << true << false << "";
    QTest::newRow("serial without value attribute")
        << Reply("<Serial>1</Serial>") << true << false << "";
    QTest::newRow("lower-case element") << Reply("<serial value=\"1\"/>") << true << false << "";
    QTest::newRow("success 0") << QByteArray("<r><success value=\"0\"/><Serial value=\"1\"/></r>")
                               << false << false << "1";
    QTest::newRow("no success") << QByteArray("<r><Serial value=\"1\"/></r>") << false << false
                                << "1";
    // Fields read before the error keep their values, so Serial() is filled although the record is
    // invalid. A filled field alone does not prove a good reply.
    QTest::newRow("malformed") << QByteArray("<r><success value=\"1\"/><Serial value=\"1\"/></q>")
                               << false << false << "1";
    QTest::newRow("truncated") << kKioskReply.left(kKioskReply.indexOf("<Keypad")) << false << false
                               << "12345678";
    QTest::newRow("raw ampersand")
        << Reply("<Serial value=\"1\"/><Firmware value=\"1&2\"/>") << false << false << "1";
    QTest::newRow("empty body") << QByteArray() << false << false << "";
}

void TestDiagnostics::readsResultAndValidity()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(bool, valid);
    QFETCH(QString, serial);
    TDiagnostics d;
    QCOMPARE(d.ParseXml(body), result);
    QCOMPARE(d.IsValid(), valid);
    QCOMPARE(d.Serial(), serial);
}

void TestDiagnostics::combinesErrorWordHalves_data()
{
    QTest::addColumn<QByteArray>("elements");
    QTest::addColumn<quint64>("errorFlags");
    QTest::addColumn<quint64>("statusFlags");
    // -2 has to be cut to 32 bits before it is merged. Widened to 64 bits as a signed number it
    // would fill the upper half with ones and wipe out the 3.
    QTest::newRow("high then low") << QByteArray("<Errors1 value=\"3\"/><Errors2 value=\"-2\"/>")
                                   << Q_UINT64_C(0x00000003FFFFFFFE) << Q_UINT64_C(0);
    QTest::newRow("low then high") << QByteArray("<Errors2 value=\"5\"/><Errors1 value=\"1\"/>")
                                   << Q_UINT64_C(0x0000000100000005) << Q_UINT64_C(0);
    // A repeated half replaces the earlier one: 0xFFFFFFFF gives way to 2, which OR-ing the new
    // value in would not achieve. The 9 in the lower half stays.
    QTest::newRow("repeated high half")
        << QByteArray("<Errors1 value=\"-1\"/><Errors2 value=\"9\"/><Errors1 value=\"2\"/>")
        << Q_UINT64_C(0x0000000200000009) << Q_UINT64_C(0);
    // The second Errors1 cannot be read and sets the half to 0; the earlier 7 is not kept.
    QTest::newRow("unparsable half reads 0")
        << QByteArray("<Errors1 value=\"7\"/><Errors1 value=\"x\"/>") << Q_UINT64_C(0)
        << Q_UINT64_C(0);
    QTest::newRow("negative status flags stay 32 bits")
        << QByteArray("<StatusFlags value=\"-1\"/>") << Q_UINT64_C(0) << Q_UINT64_C(0xFFFFFFFF);
}

void TestDiagnostics::combinesErrorWordHalves()
{
    QFETCH(QByteArray, elements);
    QFETCH(quint64, errorFlags);
    QFETCH(quint64, statusFlags);
    TDiagnostics d;
    QVERIFY(d.ParseXml(Reply(elements)));
    QCOMPARE(d.ErrorFlags(), errorFlags);
    QCOMPARE(d.StatusFlags(), statusFlags);
}

void TestDiagnostics::readsClockWithTwoDigitYearAs2000s_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QDate>("expectedDate");
    QTest::addColumn<QTime>("expectedTime");
    QTest::newRow("new year's eve") << "31/12/24"
                                    << "23:59:59" << QDate(2024, 12, 31) << QTime(23, 59, 59);
    QTest::newRow("leap day 2024") << "29/02/24"
                                   << "00:00:00" << QDate(2024, 2, 29) << QTime(0, 0);
    // 1900 was not a leap year but 2000 was, so this date exists only if 00 means 2000. Qt reads a
    // two-digit year as 19xx by default, so the century has to be corrected.
    QTest::newRow("leap day 2000") << "29/02/00"
                                   << "12:00:00" << QDate(2000, 2, 29) << QTime(12, 0);
    // The date is refused and the time is still read: neither depends on the other.
    QTest::newRow("no leap day 2001") << "29/02/01"
                                      << "12:00:00" << QDate() << QTime(12, 0);
    QTest::newRow("year 2099") << "01/01/99"
                               << "01:02:03" << QDate(2099, 1, 1) << QTime(1, 2, 3);
    QTest::newRow("only a year") << "99"
                                 << "" << QDate() << QTime();
    // Two digits are required in each part. Text that does not fit gives a null date or time and
    // is not corrected, so 24:00:00 below does not become midnight of the next day.
    QTest::newRow("single digits") << "1/2/24"
                                   << "1:2:3" << QDate() << QTime();
    QTest::newRow("day 31 of April") << "31/04/24"
                                     << "24:00:00" << QDate() << QTime();
    QTest::newRow("month 13") << "01/13/24"
                              << "23:60:00" << QDate() << QTime();
    QTest::newRow("four-digit year") << "01/01/2024"
                                     << "12:00" << QDate() << QTime();
    // These are two Arabic-Indic digits. QChar::isDigit() accepts them, so the check has to be for
    // the characters 0 to 9.
    QTest::newRow("non-ASCII digits")
        << QString::fromUtf8("\u0661\u0661/01/24") << "12:00:00" << QDate() << QTime(12, 0);
}

void TestDiagnostics::readsClockWithTwoDigitYearAs2000s()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QDate, expectedDate);
    QFETCH(QTime, expectedTime);
    TDiagnostics d;
    // %1 and %2 each appear twice, so the current clock and the last-set clock get the same text
    // and must follow the same rules.
    const QString elements
        = QString("<Date value=\"%1\"/><Time value=\"%2\"/><DateLastSet value=\"%1\"/>"
                  "<TimeLastSet value=\"%2\"/>")
              .arg(date, time);
    QVERIFY(d.ParseXml(Reply(elements.toUtf8())));
    QCOMPARE(d.RTCDate(), expectedDate);
    QCOMPARE(d.RTCTime(), expectedTime);
    QCOMPARE(d.RTCDateLastSet(), expectedDate);
    QCOMPARE(d.RTCTimeLastSet(), expectedTime);
}

void TestDiagnostics::takesClockInGivenZone()
{
    const TDiagnostics d = KioskDiagnostics();
    // The zone is attached to the clock reading and does not shift it. Sydney is on summer time in
    // December, 11 hours ahead of UTC, so 23:59:58 there is 12:59:58 UTC.
    const QDateTime sydney = d.RTCDateTimeInZone(QTimeZone("Australia/Sydney"));
    QCOMPARE(sydney.date(), QDate(2024, 12, 31));
    QCOMPARE(sydney.time(), QTime(23, 59, 58));
    QCOMPARE(sydney.toUTC(), QDateTime(QDate(2024, 12, 31), QTime(12, 59, 58), Qt::UTC));
}

void TestDiagnostics::testsOnlyLowStatusBits()
{
    TDiagnostics d;
    // 48 is 0x30. The mask 0x11 passes although bit 0x1 is not set, so one common bit is enough.
    d.FromPairs({{"statusFlags", "48"}});
    QVERIFY(d.HasStatusFlag(0x10));
    QVERIFY(d.HasStatusFlag(0x11));
    d.FromPairs({{"statusFlags", "32"}});
    QVERIFY(!d.HasStatusFlag(0x10));
    // Sets bit 32 alone, which a mask of bits 0 to 31 must not match.
    d.FromPairs({{"statusFlags", QString::number(Q_UINT64_C(0x100000000))}});
    QVERIFY(!d.HasStatusFlag(0xFFFFFFFF));
}

void TestDiagnostics::keepsJsonFormOfDevicesColumn()
{
    QCOMPARE(TDiagnostics::TableName(), QStringLiteral("Devices"));
    QCOMPARE(TDiagnostics::ColumnName(), QStringLiteral("Diagnostics"));

    // Read back as text, as the companion server does.
    const QJsonObject json
        = QJsonDocument::fromJson(QJsonDocument(KioskDiagnostics().ToJson()).toJson()).object();
    QStringList strings, numbers, booleans;
    // Groups the keys by JSON type, so a number that turns into text moves to another list and
    // fails here. A value that is neither text, number nor boolean is put with the strings.
    for (auto it = json.begin(); it != json.end(); ++it)
        (it->isString()   ? strings
         : it->isDouble() ? numbers
         : it->isBool()   ? booleans
                          : strings)
            << it.key();
    QCOMPARE(strings, QStringList({"bootloader", "firmware", "rtcDate", "rtcDateLastSet", "rtcTime",
                                   "rtcTimeLastSet", "serial"}));
    // QJsonObject keeps its keys sorted by character code, which puts the capitals of USBVRG
    // first.
    QCOMPARE(numbers,
             QStringList({"USBVRG", "altitude", "barometer", "coinSum", "errorFlags", "flow",
                          "fuelCell", "keypadButton", "logRecord", "oldestLogRecord", "pressure",
                          "rtcCompensation", "statusFlags", "temperature"}));
    QCOMPARE(booleans, QStringList({"autoCal", "beeper", "coinEnabled", "coinInhibit",
                                    "fuelCellShort", "pump", "spareIn1", "spareIn2", "spareOut"}));
    QCOMPARE(json["rtcDate"].toString(), QStringLiteral("2024-12-31"));
    QCOMPARE(json["rtcTime"].toString(), QStringLiteral("23:59:58"));
    // The value is below 2^53, so a JSON number holds it exactly.
    QCOMPARE(json["errorFlags"].toDouble(), double(0x00000003FFFFFFFEull));
    QCOMPARE(TDiagnostics().ToJson()["rtcDate"].toString(), QString(""));
}

void TestDiagnostics::roundTripsThroughJson()
{
    const TDiagnostics original = KioskDiagnostics();
    TDiagnostics copy;
    QVERIFY(
        copy.FromJson(QJsonDocument::fromJson(QJsonDocument(original.ToJson()).toJson()).object()));
    QCOMPARE(AllFields(copy), AllFields(original));

    // An empty record keeps its null clock and reads back invalid.
    TDiagnostics empty;
    QVERIFY(!empty.FromJson(TDiagnostics().ToJson()));
    QVERIFY(empty.RTCDate().isNull());
    QVERIFY(empty.RTCTime().isNull());
    QCOMPARE(empty.LogRecord(), -1);
}

void TestDiagnostics::clampsJsonNumbersToFieldRange_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<quint64>("flags");
    // One above the largest quint64. That maximum converted to double rounds up to this same
    // number, so a check with > would let it through, and casting it to quint64 is undefined.
    const double twoTo64 = 18446744073709551616.0;
    // A double has 53 bits of precision, so the odd value is already 9007199254740992 when the row
    // is made. The 32-bit fields stop at 2147483647.
    QTest::newRow("2^53 + 1 comes back rounded")
        << QJsonValue(9007199254740993.0) << std::numeric_limits<qint32>::max()
        << Q_UINT64_C(9007199254740992);
    QTest::newRow("beyond 64 bits") << QJsonValue(twoTo64) << std::numeric_limits<qint32>::max()
                                    << std::numeric_limits<quint64>::max();
    QTest::newRow("huge") << QJsonValue(1e300) << std::numeric_limits<qint32>::max()
                          << std::numeric_limits<quint64>::max();
    QTest::newRow("negative") << QJsonValue(-5.0) << -5 << Q_UINT64_C(0);
    QTest::newRow("very negative")
        << QJsonValue(-1e300) << std::numeric_limits<qint32>::min() << Q_UINT64_C(0);
    QTest::newRow("fraction") << QJsonValue(3.75) << 3 << Q_UINT64_C(3);
    // Text is not converted, even when it holds a number. A missing key gives 0 too, not the -1
    // that logRecord has in a new record.
    QTest::newRow("text") << QJsonValue("12") << 0 << Q_UINT64_C(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0 << Q_UINT64_C(0);
}

void TestDiagnostics::clampsJsonNumbersToFieldRange()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint32, number);
    QFETCH(quint64, flags);
    // Starts from a full record so that the serial keeps it valid; FromJson then returns true in
    // spite of the odd numbers. Two of the four keys are 64-bit flags and two are signed 32-bit
    // numbers, hence the two expected columns.
    QJsonObject json = KioskDiagnostics().ToJson();
    for (const char *key : {"errorFlags", "statusFlags", "logRecord", "fuelCell"}) {
        if (value.isUndefined())
            json.remove(key);
        else
            json[key] = value;
    }
    TDiagnostics d;
    QVERIFY(d.FromJson(json));
    QCOMPARE(d.ErrorFlags(), flags);
    QCOMPARE(d.StatusFlags(), flags);
    QCOMPARE(d.LogRecord(), number);
    QCOMPARE(d.FuelCell(), number);
}

void TestDiagnostics::roundTripsThroughPairs()
{
    const TDiagnostics original = KioskDiagnostics();
    const auto pairs = original.ToPairs();
    QStringList keys;
    for (const auto &pair : pairs)
        keys << pair.first;
    // The order is part of the form: pairs[2] and pairs[4] below and the merge test pick fields by
    // position.
    QCOMPARE(keys, QStringList({"serial",         "logRecord",   "rtc",          "rtcLastSet",
                                "errorFlags",     "statusFlags", "keypadButton", "fuelCell",
                                "fuelCellShort",  "pressure",    "USBVRG",       "barometer",
                                "altitude",       "temperature", "flow",         "beeper",
                                "pump",           "spareOut",    "spareIn1",     "spareIn2",
                                "coinSum",        "coinEnabled", "coinInhibit",  "rtcCompensation",
                                "oldestLogRecord"}));
    QCOMPARE(pairs[2].second, QStringLiteral("2024-12-31T23:59:58"));
    // This is 3 * 4294967296 + 4294967294. As text it cannot lose digits the way a double can.
    QCOMPARE(pairs[4].second, QStringLiteral("17179869182"));

    TDiagnostics copy = original;
    // The copy starts out full, so the empty fields checked below prove that FromPairs() clears
    // the record first.
    copy.FromPairs(pairs);
    QCOMPARE(copy.ToPairs(), pairs);
    QVERIFY(copy.IsValid());
    // The pair form carries neither firmware, bootloader nor autoCal.
    QVERIFY(copy.Firmware().isEmpty());
    QVERIFY(copy.Bootloader().isEmpty());
    QVERIFY(!copy.AutoCal());
}

void TestDiagnostics::readsPairsIgnoringKeyCase()
{
    TDiagnostics d = KioskDiagnostics();
    // Loose input is covered here: 2 counts as true, many gives 0 and an unknown key is passed
    // over. In Central Europe 02:30 on 31 March 2024 does not exist, as clocks jump from 02:00 to
    // 03:00, so date and time must be kept without a local date-time that could shift them.
    d.FromPairs({{"SERIAL", "87654321"},
                 {"CoinEnabled", "2"},
                 {"rtc", "2024-03-31T02:30:00"},
                 {"RTCLASTSET", "2024-01-05"},
                 {"errorflags", "18446744073709551615"},
                 {"fuelCell", "many"},
                 {"unknown", "5"}});
    QCOMPARE(d.Serial(), QStringLiteral("87654321"));
    QVERIFY(d.IsValid());
    QVERIFY(d.CoinEnabled());
    QCOMPARE(d.RTCDate(), QDate(2024, 3, 31));
    QCOMPARE(d.RTCTime(), QTime(2, 30));
    QCOMPARE(d.RTCDateLastSet(), QDate(2024, 1, 5));
    // A date without a time leaves the time null, not midnight.
    QVERIFY(d.RTCTimeLastSet().isNull());
    QCOMPARE(d.ErrorFlags(), std::numeric_limits<quint64>::max());
    QCOMPARE(d.FuelCell(), 0);
    // Everything the pairs leave out is back at its initial value.
    QCOMPARE(d.LogRecord(), -1);
    QCOMPARE(d.KeypadButton(), 48);
    QVERIFY(!d.Beeper());

    // This call drops the serial read before, so the record is no longer valid.
    d.FromPairs({{"rtc", ""}});
    QVERIFY(!d.IsValid());
    QVERIFY(d.RTCDate().isNull());
}

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
