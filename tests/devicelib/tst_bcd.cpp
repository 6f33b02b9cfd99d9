/*
 * Checks the packed decimal conversions, in which every decimal digit takes one nibble, for plain
 * numbers, single bytes, dates, times and month-to-minute stamps. Numbers and bytes are table
 * driven, a _data slot feeding the slot it is named after, while dates and times are swept in
 * steps and compared with Qt's own texts read as hexadecimal. Dates read back are compared as
 * text, so a mismatch shows all fields at once. Most output variables are preset to unlikely
 * values, which exposes a field that a conversion leaves unwritten.
 */
#include <QDateTime>
#include <QTest>

#include <cstdint>

#include "devicelib/bcd.h"

namespace {

// The casts narrow without a range check, so a test can build an impossible date such as month
// 200; a month or day above 255 would wrap.
TDeviceDate Date(int year, int month, int day)
{
    return TDeviceDate{uint16_t(year), uint8_t(month), uint8_t(day)};
}

QString Text(const TDeviceDateTime &value)
{
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u", value.date.year, value.date.month,
                             value.date.day, value.time.hour, value.time.minute, value.time.second);
}

// The time is value-initialised, so a bare date prints with 00:00:00 at its end, as the expected
// texts below require.
QString Text(const TDeviceDate &value)
{
    return Text(TDeviceDateTime{value, TDeviceTime()});
}

// Packed decimal written as text reads back as the same digits in hexadecimal.
uint32_t Hex(const QString &digits)
{
    bool ok = false;
    const uint32_t value = digits.toUInt(&ok, 16);
    // Q_ASSERT is compiled out of release builds, where a text that is not hexadecimal would
    // simply give 0.
    Q_ASSERT(ok);
    return value;
}

} // namespace

class TestBcd : public QObject
{
    Q_OBJECT

private slots:
    void packsBinaryAsBcd_data();
    void packsBinaryAsBcd();
    void readsBcdAsBinary_data();
    void readsBcdAsBinary();
    void validatesBcdBytes_data();
    void validatesBcdBytes();
    void packsDatesOfTheCentury();
    void packsTimesOfDay();
    void readsYearOfCenturyFrom2000();
    void keepsFieldsApartWhenValueTooLarge();
    void packsMonthDayHourMinute();
};

void TestBcd::packsBinaryAsBcd_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("bcd");

    QTest::newRow("zero") << 0u << 0u;
    QTest::newRow("one digit") << 9u << 0x9u;
    QTest::newRow("59") << 59u << 0x59u;
    QTest::newRow("four digits") << 1234u << 0x1234u;
    QTest::newRow("inner zeros") << 1000u << 0x1000u;
    // The largest uint16_t has five digits and so needs 20 bits, which is why the packed result is
    // 32 bits wide.
    QTest::newRow("five digits") << 65535u << 0x65535u;
}

void TestBcd::packsBinaryAsBcd()
{
    QFETCH(uint, value);
    QFETCH(uint, bcd);
    QCOMPARE(BinaryToBcd(uint16_t(value)), uint32_t(bcd));
}

void TestBcd::readsBcdAsBinary_data()
{
    QTest::addColumn<uint>("bcd");
    QTest::addColumn<uint>("value");

    QTest::newRow("zero") << 0u << 0u;
    QTest::newRow("four digits") << 0x1234u << 1234u;
    QTest::newRow("largest valid") << 0x9999u << 9999u;
    // Nibbles are weighted, not validated: A in the tens place gives 10 * 10 = 100.
    QTest::newRow("nibble A counts ten") << 0x00A0u << 100u;
    // 15 * (1000 + 100 + 10 + 1) = 16665, so even the worst input fits into uint16_t.
    QTest::newRow("all nibbles F") << 0xFFFFu << 16665u;
}

void TestBcd::readsBcdAsBinary()
{
    QFETCH(uint, bcd);
    QFETCH(uint, value);
    QCOMPARE(BcdToBinary(uint16_t(bcd)), uint16_t(value));
}

void TestBcd::validatesBcdBytes_data()
{
    QTest::addColumn<uint>("byte");
    QTest::addColumn<bool>("valid");

    QTest::newRow("00") << 0x00u << true;
    QTest::newRow("99") << 0x99u << true;
    QTest::newRow("high nibble A") << 0xA0u << false;
    QTest::newRow("low nibble A") << 0x9Au << false;
    QTest::newRow("low nibble F") << 0x1Fu << false;
    QTest::newRow("only low 8 bits count, valid") << 0x1299u << true;
    QTest::newRow("only low 8 bits count, invalid") << 0x12A0u << false;
}

void TestBcd::validatesBcdBytes()
{
    QFETCH(uint, byte);
    QFETCH(bool, valid);
    QCOMPARE(IsValidBcdByte(byte), valid);
}

// Qt's date texts give the expected digits independently of the packing code. Stepping by 11
// days reaches every year, month and day of the month of the century.
void TestBcd::packsDatesOfTheCentury()
{
    const QDate last(2099, 12, 31);
    for (QDate day(2000, 1, 1); day <= last; day = day.addDays(11)) {
        const TDeviceDate date = Date(day.year(), day.month(), day.day());
        // The second step, 2000-01-12, gives the text "000112" and so 0x000112.
        const uint32_t packed = Hex(day.toString(QStringLiteral("yyMMdd")));
        QCOMPARE(DateToBcd24(date), packed);
        QCOMPARE(BytesToBcd24(uint8_t(day.year() % 100), uint8_t(day.month()), uint8_t(day.day())),
                 packed);

        // Year 1 lies outside the century, so a year left unwritten fails the comparison.
        TDeviceDate back = Date(1, 1, 1);
        Bcd24ToDate(packed, back);
        QCOMPARE(Text(back), Text(date));

        uint8_t bytes[3] = {};
        DateToBcdBytes(bytes, date);
        // The byte form runs day, month, year, the reverse of the 24-bit form: 2000-01-12 is
        // stored as 12 01 00 and joins to 0x120100.
        QCOMPARE(uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2],
                 Hex(day.toString(QStringLiteral("ddMMyy"))));
        // Reset again, or the result of Bcd24ToDate would hide a BcdBytesToDate that writes
        // nothing.
        back = Date(1, 1, 1);
        BcdBytesToDate(bytes, back);
        QCOMPARE(Text(back), Text(date));
    }
}

// Stepping by 61 seconds reaches every hour, minute and second.
void TestBcd::packsTimesOfDay()
{
    for (int second = 0; second < 86400; second += 61) {
        const QTime clock = QTime(0, 0).addSecs(second);
        const TDeviceTime time{uint8_t(clock.hour()), uint8_t(clock.minute()),
                               uint8_t(clock.second())};
        const uint32_t packed = Hex(clock.toString(QStringLiteral("hhmmss")));
        QCOMPARE(BytesToBcd24(time.hour, time.minute, time.second), packed);
        // Shifting out the low byte drops the seconds: 00:01:01 is 0x000101 in 24 bits and 0x0001
        // in 16.
        QCOMPARE(TimeToBcd16(time), uint16_t(packed >> 8));

        uint8_t hour = 0xEE, minute = 0xEE, sec = 0xEE;
        Bcd24ToBytes(packed, hour, minute, sec);
        QCOMPARE(hour, time.hour);
        QCOMPARE(minute, time.minute);
        QCOMPARE(sec, time.second);

        TDeviceTime back{99, 99, 99};
        Bcd16ToTime(uint16_t(packed >> 8), back);
        QCOMPARE(back.hour, time.hour);
        QCOMPARE(back.minute, time.minute);
        // The 16-bit form has no seconds, so reading it must set them to 0 rather than keep the
        // preset 99.
        QCOMPARE(back.second, uint8_t(0));
    }
}

void TestBcd::readsYearOfCenturyFrom2000()
{
    TDeviceDate date;
    Bcd24ToDate(0x991231, date);
    QCOMPARE(Text(date), QStringLiteral("2099-12-31 00:00:00"));
    // Only the last two digits of the year are packed, so 1999 and 2099 give the same value and
    // 1999 would read back as 2099.
    QCOMPARE(DateToBcd24(Date(1999, 1, 5)), 0x990105u);

    // The packed value carries no validity: a nonsense month reads as it stands.
    Bcd24ToDate(0x241399, date);
    QCOMPARE(Text(date), QStringLiteral("2024-13-99 00:00:00"));
    QVERIFY(!IsValidDate(date));
}

void TestBcd::keepsFieldsApartWhenValueTooLarge()
{
    // A field of 100 or more keeps only its last two digits instead of spilling into the next one.
    QCOMPARE(BytesToBcd24(123, 4, 5), 0x230405u);
    // Month 200 leaves 00, and the year before it stays 24 with no carry.
    QCOMPARE(DateToBcd24(Date(2024, 200, 7)), 0x240007u);
    QCOMPARE(TimeToBcd16(TDeviceTime{255, 1, 0}), uint16_t(0x5501));
}

void TestBcd::packsMonthDayHourMinute()
{
    const TDeviceDateTime value{Date(2024, 12, 31), TDeviceTime{23, 45, 59}};
    // One byte each for month, day, hour and minute; the year and the 59 seconds are lost.
    QCOMPARE(DateTimeToBcd32(value), 0x12312345u);

    TDeviceDateTime back{Date(2024, 1, 1), TDeviceTime{1, 2, 3}};
    Bcd32ToDateTime(0x12312345u, back);
    // Fields missing from the packed value are overwritten, not kept: year 2024 becomes 1970 and
    // second 3 becomes 0.
    QCOMPARE(Text(back), QStringLiteral("1970-12-31 23:45:00"));
}

QTEST_APPLESS_MAIN(TestBcd)
#include "tst_bcd.moc"
