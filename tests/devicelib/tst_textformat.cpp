/*
 * Checks the functions that append numbers, dates, times and addresses to a text buffer, and those
 * that read times, dates and IPv4 addresses back. The formatting rows each carry a callable and
 * its full text; one test runs every callable against several buffer sizes, so a new formatter
 * needs only a new row. The reading rows give the text, the expected success and the resulting
 * value, with targets filled beforehand so that untouched fields show. A last test writes
 * addresses and reads them back.
 */
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

#include "devicelib/textbuffer.h"
#include "devicelib/textformat.h"
#include "exactbuffer.h"

namespace {

using TFormat = std::function<void(TTextCursor &)>;

// Chooses the reader called in readsTimesAndDates; rows hold it as int.
enum TRead { ReadTime, ReadDate, ReadDateTime };

// Takes plain ints so that rows need no casts. The values are narrowed to the field widths without
// a range check.
TDeviceDate Date(int year, int month, int day)
{
    return TDeviceDate{uint16_t(year), uint8_t(month), uint8_t(day)};
}

TDeviceTime Time(int hour, int minute, int second)
{
    return TDeviceTime{uint8_t(hour), uint8_t(minute), uint8_t(second)};
}

// Puts all six fields into one string, so a single comparison covers them and a failure prints the
// whole value.
QString Text(const TDeviceDateTime &value)
{
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u", value.date.year, value.date.month,
                             value.date.day, value.time.hour, value.time.minute, value.time.second);
}

} // namespace

// Lets a test column hold a TFormat. It has to stand at global scope and before the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(TFormat)

class TestTextFormat : public QObject
{
    Q_OBJECT

private slots:
    void formatsAndCutsAtExactSize_data();
    void formatsAndCutsAtExactSize();
    void namesMonthsAndDaysInRange();
    void readsTimesAndDates_data();
    void readsTimesAndDates();
    void readsIPv4_data();
    void readsIPv4();
    void readsBackWrittenIPv4();
};

void TestTextFormat::formatsAndCutsAtExactSize_data()
{
    QTest::addColumn<TFormat>("format");
    QTest::addColumn<QByteArray>("text");

    // The TFormat parameter turns each lambda into the exact type of the column, which streaming
    // the lambda directly would not do.
    auto row = [](const char *name, TFormat format, const char *text) {
        QTest::newRow(name) << format << QByteArray(text);
    };
    // The last argument is a digit count, and the lowest digits are the ones kept: 4 of 0x1234ABCD
    // give ABCD.
    row(
        "hex low nibbles", [](TTextCursor &c) { BuilderAppendHex(c, 0x1234ABCD, 4); }, "ABCD");
    // Only the low four bits count: 0x1C gives C.
    row(
        "hex digit", [](TTextCursor &c) { BuilderAppendHexDigit(c, 0x1C); }, "C");
    row(
        "hex 8", [](TTextCursor &c) { BuilderAppendHex8(c, 0x0F); }, "0F");
    row(
        "hex 16", [](TTextCursor &c) { BuilderAppendHex16(c, 0xBEEF); }, "BEEF");
    row(
        "hex 32", [](TTextCursor &c) { BuilderAppendHex32(c, 0x00C0FFEE); }, "00C0FFEE");
    row(
        "hex bytes",
        [](TTextCursor &c) {
            const uint8_t bytes[] = {0x01, 0xAB, 0xF0};
            BuilderAppendHexBytes(c, bytes, 3);
        },
        "01ABF0");
    row(
        "digit", [](TTextCursor &c) { BuilderAppendDigit(c, 7); }, "7");
    row(
        "digit of a larger number", [](TTextCursor &c) { BuilderAppendDigit(c, 12); }, "2");
    row(
        "dec 2 leading zero", [](TTextCursor &c) { BuilderAppendDec2(c, 7); }, "07");
    row(
        "dec 2 last digits", [](TTextCursor &c) { BuilderAppendDec2(c, 123); }, "23");
    // Fixed-width decimals keep the last digits: 65535 modulo 10000 is 5535.
    row(
        "dec 4 last digits", [](TTextCursor &c) { BuilderAppendDec4(c, 65535); }, "5535");
    row(
        "dec 8", [](TTextCursor &c) { BuilderAppendDec8(c, 12345678); }, "12345678");
    row(
        "dec 8 leading zeros", [](TTextCursor &c) { BuilderAppendDec8(c, 5); }, "00000005");
    row(
        "bool digit", [](TTextCursor &c) { BuilderAppendBoolDigit(c, true); }, "1");
    row(
        "unsigned zero", [](TTextCursor &c) { BuilderAppendUnsigned(c, 0); }, "0");
    row(
        "unsigned largest", [](TTextCursor &c) { BuilderAppendUnsigned(c, UINT32_MAX); },
        "4294967295");
    row(
        "signed smallest", [](TTextCursor &c) { BuilderAppendSigned(c, INT32_MIN); },
        "-2147483648");
    // The arguments after the value are width, fill, maximum digits, decimals and point character.
    // The width counts digits without the point, so 5 in width 3 is 005 and then 0.05.
    row(
        "number with point", [](TTextCursor &c) { BuilderAppendNumber(c, 5, 3, '0', 10, 2, '.'); },
        "0.05");
    // A maximum keeps the leading digits, unlike the fixed-width functions, which keep the last
    // ones.
    row(
        "number cut to maximum digits",
        [](TTextCursor &c) { BuilderAppendNumber(c, 12345, 0, ' ', 3, 0, '.'); }, "123");
    // A maximum of 0 sets no limit.
    row(
        "number right-aligned",
        [](TTextCursor &c) { BuilderAppendNumber(c, 42, 5, ' ', 0, 0, '.'); }, "   42");
    // The maximum of 2 is below the width of 3 and is then ignored, so all six digits appear.
    row(
        "number wider than limit keeps digits",
        [](TTextCursor &c) { BuilderAppendNumber(c, 123456, 3, '0', 2, 0, '.'); }, "123456");
    // Two decimals need more than the one digit there is, so no point is written.
    row(
        "number without room for point",
        [](TTextCursor &c) { BuilderAppendNumber(c, 5, 1, '0', 0, 2, '.'); }, "5");
    // The padding alone fills any buffer, so the digit 1 is never reached. The expected text is as
    // long as the largest buffer of the appending check can take after its prefix.
    row(
        "number wider than any buffer",
        [](TTextCursor &c) { BuilderAppendNumber(c, 1, UINT32_MAX, ' ', 0, 0, '.'); },
        "                                                            ");
    row(
        "number comma point",
        [](TTextCursor &c) { BuilderAppendNumber(c, 1234, 0, ' ', 0, 3, ','); }, "1,234");
    // The sign comes on top of the width: three digits 007, one decimal, then the minus in front.
    row(
        "signed number",
        [](TTextCursor &c) { BuilderAppendSignedNumber(c, -7, 3, '0', 0, 1, '.'); }, "-00.7");
    row(
        "fixed point", [](TTextCursor &c) { BuilderAppendFixedPoint(c, 1234, 2); }, "12.34");
    row(
        "fixed point negative", [](TTextCursor &c) { BuilderAppendFixedPoint(c, -5, 2); }, "-0.05");
    row(
        "fixed point no decimals", [](TTextCursor &c) { BuilderAppendFixedPoint(c, 7, 0); }, "7");
    // Only the last four digits take part: 12345 becomes 2345 and then 23.45.
    row(
        "fixed point modulo 10000", [](TTextCursor &c) { BuilderAppendFixedPoint(c, 12345, 2); },
        "23.45");
    // Six decimals are reduced to four, so 5 stands for 0.0005.
    row(
        "fixed point at most 4 decimals", [](TTextCursor &c) { BuilderAppendFixedPoint(c, 5, 6); },
        "0.0005");
    row(
        "fixed point digits", [](TTextCursor &c) { BuilderAppendFixedPointDigits(c, 123, 4, 2); },
        "01.23");
    // Three digits are kept from the front of 2345, giving 234, and one decimal makes it 23.4.
    row(
        "fixed point digits cut",
        [](TTextCursor &c) { BuilderAppendFixedPointDigits(c, 2345, 3, 1); }, "23.4");
    row(
        "float", [](TTextCursor &c) { BuilderAppendFloat(c, 2.5f, 1); }, "2.5");
    // The sign is taken from the value before rounding, so it stays although every digit is 0.
    row(
        "float negative rounds to zero", [](TTextCursor &c) { BuilderAppendFloat(c, -0.04f, 1); },
        "-0.0");
    // Rounding the decimals carries into the whole part: 1.999 to two places is 2.00 and not 1.00.
    row(
        "float rounds up", [](TTextCursor &c) { BuilderAppendFloat(c, 1.999f, 2); }, "2.00");
    row(
        "float no decimals rounds", [](TTextCursor &c) { BuilderAppendFloat(c, 0.5f, 0); }, "1");
    row(
        "float 8 decimals", [](TTextCursor &c) { BuilderAppendFloat(c, 0.25f, 8); }, "0.25000000");
    row(
        "float decimals above 8", [](TTextCursor &c) { BuilderAppendFloat(c, 0.25f, 12); },
        "0.25000000");
    // The whole part stops at the largest 32-bit number, 4294967295, with the sign kept; infinity
    // ends there too.
    row(
        "float beyond 32 bits", [](TTextCursor &c) { BuilderAppendFloat(c, -1e10f, 1); },
        "-4294967295.0");
    row(
        "float infinity",
        [](TTextCursor &c) { BuilderAppendFloat(c, std::numeric_limits<float>::infinity(), 2); },
        "4294967295.00");
    row(
        "float not a number",
        [](TTextCursor &c) { BuilderAppendFloat(c, std::numeric_limits<float>::quiet_NaN(), 2); },
        "0.00");
    row(
        "minutes and seconds", [](TTextCursor &c) { BuilderAppendMinutesSeconds(c, 125); },
        "02:05");
    // 65535 seconds are 1092 minutes and 15 seconds, and two digits of the minutes remain.
    row(
        "minutes last two digits", [](TTextCursor &c) { BuilderAppendMinutesSeconds(c, 65535); },
        "92:15");
    row(
        "on", [](TTextCursor &c) { BuilderAppendOnOff(c, true); }, "On");
    row(
        "off", [](TTextCursor &c) { BuilderAppendOnOff(c, false); }, "Off");
    row(
        "yes no",
        [](TTextCursor &c) {
            BuilderAppendYesNo(c, true);
            BuilderAppendYesNo(c, false);
        },
        "YesNo");
    row(
        "true false",
        [](TTextCursor &c) {
            BuilderAppendTrueFalse(c, true);
            BuilderAppendTrueFalse(c, false);
        },
        "TrueFalse");
    row(
        "time", [](TTextCursor &c) { BuilderAppendTime(c, Time(1, 2, 3)); }, "01:02:03");
    // Day first and a two-digit year, unlike the ISO form further down.
    row(
        "date", [](TTextCursor &c) { BuilderAppendDate(c, Date(2024, 12, 31)); }, "31/12/24");
    row(
        "date time",
        [](TTextCursor &c) { BuilderAppendDateTime(c, Date(2009, 1, 2), " ", Time(23, 59, 58)); },
        "02/01/09 23:59:58");
    row(
        "time date",
        [](TTextCursor &c) { BuilderAppendTimeDate(c, Time(7, 0, 0), ", ", Date(2030, 6, 15)); },
        "07:00:00, 15/06/30");
    row(
        "iso date", [](TTextCursor &c) { BuilderAppendIsoDate(c, Date(2024, 2, 29)); },
        "2024-02-29");
    row(
        "iso date time",
        [](TTextCursor &c) {
            BuilderAppendIsoDateTime(c, TDeviceDateTime{Date(1999, 12, 31), Time(23, 59, 59)});
        },
        "1999-12-31T23:59:59");
    // 19800 seconds are 5 hours 30 minutes; the sign is written separately and always present,
    // also for zero.
    row(
        "utc offset negative", [](TTextCursor &c) { BuilderAppendUtcOffset(c, -19800); }, "-0530");
    row(
        "utc offset zero", [](TTextCursor &c) { BuilderAppendUtcOffset(c, 0); }, "+0000");
    // 25 hours and 1 minute lose a full day and leave 01 and 01.
    row(
        "utc offset wraps a day", [](TTextCursor &c) { BuilderAppendUtcOffset(c, 25 * 3600 + 60); },
        "+0101");
    // The magnitude 2147483648 does not fit int32_t. It is 596523 hours and 14 minutes, and 596523
    // modulo 24 is 3, hence -0314.
    row(
        "utc offset smallest", [](TTextCursor &c) { BuilderAppendUtcOffset(c, INT32_MIN); },
        "-0314");
    // The highest byte comes first and each group is padded to three digits.
    row(
        "ipv4", [](TTextCursor &c) { BuilderAppendIPv4(c, 0xC0A80101); }, "192.168.001.001");
    row(
        "ipv4 extremes", [](TTextCursor &c) { BuilderAppendIPv4(c, 0xFF00FF00); },
        "255.000.255.000");
}

// Every formatter writes its text into a buffer of exactly its size, and a buffer one byte short
// or of a single byte receives the text cut there, still terminated.
void TestTextFormat::formatsAndCutsAtExactSize()
{
    QFETCH(TFormat, format);
    QFETCH(QByteArray, text);

    // For "0F" the sizes are 3, 2 and 1: room for everything, for one character, and for the
    // terminator alone. Rows need non-empty text, or the second size would be 0.
    for (int size : {text.size() + 1, text.size(), 1}) {
        TExactBuffer buffer(size);
        BuilderInit(buffer.cursor, buffer.At(0), size);
        format(buffer.cursor);
        QCOMPARE(buffer.Text(), text.left(size - 1));
        // The cursor ends on the terminator, whether the text fitted or was cut.
        QCOMPARE(buffer.Offset(), size - 1 < text.size() ? size - 1 : text.size());
    }

    // Appends after what is there.
    TExactBuffer buffer(text.size() + 3);
    // Two characters for the prefix and one for the NUL, so the appended text again fits exactly.
    BuilderInit(buffer.cursor, buffer.At(0), text.size() + 3);
    BuilderAppendText(buffer.cursor, "<>");
    format(buffer.cursor);
    QCOMPARE(buffer.Text(), "<>" + text);
}

void TestTextFormat::namesMonthsAndDaysInRange()
{
    // Months count from 1 but days from 0, which is Sunday. Numbers outside the range give an
    // empty name, including UINT32_MAX, which would pass an upper check as a signed -1.
    QCOMPARE(MonthName(1), "Jan");
    QCOMPARE(MonthName(12), "Dec");
    QCOMPARE(MonthName(0), "");
    QCOMPARE(MonthName(13), "");
    QCOMPARE(MonthName(UINT32_MAX), "");
    QCOMPARE(DayName(0), "Sun");
    QCOMPARE(DayName(6), "Sat");
    QCOMPARE(DayName(7), "");
    QCOMPARE(DayName(UINT32_MAX), "");
}

void TestTextFormat::readsTimesAndDates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("offset");

    // The time rows show 1970-01-01 because the test sets the date to its default first.
    QTest::newRow("time") << QByteArray("12:34:56") << int(ReadTime) << true
                          << QString("1970-01-01 12:34:56") << 8;
    QTest::newRow("time any separator")
        << QByteArray("07.05-09x") << int(ReadTime) << true << QString("1970-01-01 07:05:09") << 8;
    // A time that breaks off keeps the fields already read and sets the missing one to 0; the
    // cursor stays where the text ended.
    QTest::newRow("time missing seconds")
        << QByteArray("12:34") << int(ReadTime) << false << QString("1970-01-01 12:34:00") << 5;
    QTest::newRow("time empty") << QByteArray("") << int(ReadTime) << false
                                << QString("1970-01-01 00:00:00") << 0;
    QTest::newRow("date") << QByteArray("2024-02-29") << int(ReadDate) << true
                          << QString("2024-02-29 00:00:00") << 10;
    // A year that is not exactly four digits is refused before anything is consumed: the date goes
    // to its default and the offset stays 0.
    QTest::newRow("date two-digit year")
        << QByteArray("24-02-29") << int(ReadDate) << false << QString("1970-01-01 00:00:00") << 0;
    QTest::newRow("date five-digit year") << QByteArray("20240-01-01") << int(ReadDate) << false
                                          << QString("1970-01-01 00:00:00") << 0;
    // The year has been accepted and stays, while month and day fall back to 1. The cursor stops
    // at 5, on the month that failed.
    QTest::newRow("date one-digit month")
        << QByteArray("2024-2-29") << int(ReadDate) << false << QString("2024-01-01 00:00:00") << 5;
    QTest::newRow("date time") << QByteArray("2024-02-29T23:59:58") << int(ReadDateTime) << true
                               << QString("2024-02-29 23:59:58") << 19;
    QTest::newRow("date time with space") << QByteArray("1999-12-31 00:00:01") << int(ReadDateTime)
                                          << true << QString("1999-12-31 00:00:01") << 19;
}

void TestTextFormat::readsTimesAndDates()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    QFETCH(bool, ok);
    QFETCH(QString, value);
    QFETCH(int, offset);

    TExactBuffer buffer(text.size() + 1, text);
    // Differs from the defaults in every field, so a reader that leaves a field alone on failure
    // is noticed.
    TDeviceDateTime result{Date(2001, 2, 3), Time(4, 5, 6)};
    if (kind == ReadDateTime) {
        // Only the value and the offset are compared for this kind; ok is not used.
        TextReadIsoDateTime(buffer.cursor, result);
    } else if (kind == ReadDate) {
        // The reader does not touch the time, so it is set to the default that the rows expect.
        result.time = TDeviceTime();
        QCOMPARE(TextReadIsoDate(buffer.cursor, result.date), ok);
    } else {
        result.date = TDeviceDate();
        QCOMPARE(TextReadTime(buffer.cursor, result.time), ok);
    }
    QCOMPARE(Text(result), value);
    QCOMPARE(buffer.Offset(), offset);
}

void TestTextFormat::readsIPv4_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("address");

    QTest::newRow("padded") << QByteArray("192.168.001.001") << true << 0xC0A80101u;
    QTest::newRow("short groups") << QByteArray("10.0.0.1") << true << 0x0A000001u;
    // 300 modulo 256 is 44, or 0x2C; a group that is too large is not an error.
    QTest::newRow("group modulo 256") << QByteArray("300.1.2.3") << true << 0x2C010203u;
    // Reading ends with the fourth group, so a port may follow.
    QTest::newRow("text after the address") << QByteArray("1.2.3.4:26000") << true << 0x01020304u;
    QTest::newRow("three groups") << QByteArray("1.2.3") << false << 0u;
    QTest::newRow("host name") << QByteArray("kiosk.local") << false << 0u;
    // Only three digits of a group count; the fourth is taken as its separator.
    QTest::newRow("four-digit group") << QByteArray("1234.5.6.7") << false << 0u;
    // 123 is 0x7B, the 4 is used up as separator, and 5, 6 and 7 make the other groups.
    QTest::newRow("five-digit group") << QByteArray("12345.6.7") << true << 0x7B050607u;
}

void TestTextFormat::readsIPv4()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(uint, address);

    TExactBuffer buffer(text.size() + 1, text);
    // Neither 0 nor an address from the rows, so the 0 expected after a failure must have been
    // written by the reader.
    uint32_t result = 0x55555555;
    QCOMPARE(TextReadIPv4(buffer.cursor, result), ok);
    QCOMPARE(result, uint32_t(address));
}

void TestTextFormat::readsBackWrittenIPv4()
{
    for (uint32_t address : {0xC0A80101u, 0u, 0xFFFFFFFFu, 0x7F000001u, 0x0A141E28u}) {
        // Four groups of three digits, three points and the NUL make exactly 16.
        char text[16];
        TTextCursor cursor;
        BuilderInit(cursor, text, sizeof text);
        BuilderAppendIPv4(cursor, address);
        // Appending leaves the cursor at the end, so reading has to start over.
        TextCursorRewind(cursor);
        uint32_t read = 0;
        // The check on success matters for address 0, where the value alone would match even if
        // nothing was read.
        QVERIFY(TextReadIPv4(cursor, read));
        QCOMPARE(read, address);
    }
}

QTEST_APPLESS_MAIN(TestTextFormat)
#include "tst_textformat.moc"
