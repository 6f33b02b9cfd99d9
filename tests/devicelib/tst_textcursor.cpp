/*
 * Checks reading numbers, trimming, deleting and moving with a text cursor over a char buffer.
 * Each _data function supplies rows for the test of the same name, which puts the text into a heap
 * buffer of a chosen size, makes the call and compares the outcome. The number, trim and delete
 * tests also compare where the cursor stopped, since later calls go on from there. The last test
 * works on a plain array and on a cursor that was given no buffer.
 */
#include <QByteArray>
#include <QTest>

#include <cstdint>
#include <limits>
#include <memory>

#include "devicelib/textcursor.h"

namespace {

// A heap buffer of exactly size bytes holding text (cut to fit, terminated only when there is
// room), so that any access past it is caught.
class TBuffer
{
public:
    // A size equal to the text length leaves no room for the NUL, so "zz" with size 2 is
    // unterminated. A smaller size also cuts the text: "1234" with size 3 holds "123".
    TBuffer(const QByteArray &text, int size) : m_data(new char[size_t(size)]), m_size(size)
    {
        // The filler is not NUL, so code that runs past the terminator finds no second one to stop
        // at. Empty text in 8 bytes is one NUL followed by seven '~'.
        memset(m_data.get(), '~', size_t(size));
        // The extra byte is the NUL that QByteArray keeps behind its data; qMin leaves it out when
        // size has no room for it.
        memcpy(m_data.get(), text.constData(), size_t(qMin(text.size() + 1, size)));
        TextCursorInit(cursor, m_data.get(), size);
    }
    // Gives the text just enough room for its NUL, which lands in the last byte: "5" gets a buffer
    // of 2 bytes.
    explicit TBuffer(const QByteArray &text) : TBuffer(text, text.size() + 1) {}

    // Bounded by m_size because some rows leave the buffer without a terminator.
    QByteArray Text() const
    {
        return QByteArray(m_data.get(), int(strnlen(m_data.get(), size_t(m_size))));
    }
    QByteArray Bytes() const { return QByteArray(m_data.get(), m_size); }

    // Set up on m_data, so it must not be used after this object is gone.
    TTextCursor cursor;

private:
    std::unique_ptr<char[]> m_data;
    int m_size;
};

// Rows carry these as int, so the enum needs no registration with Qt's meta-type system.
enum TTrim { TrimLeft, TrimRight, TrimBoth };

enum TReader { Hex1, Hex2, Hex4, Hex8, Dec1, Dec2, Dec4, Dec8, Dec10, SignedDec10, Bool };

// Returns qint64 so that one column can hold both 4294967295 and -2147483648, which no single
// 32-bit type can.
qint64 Read(TReader reader, TTextCursor &cursor)
{
    switch (reader) {
    case Hex1:
        return TextReadHex1(cursor);
    case Hex2:
        return TextReadHex2(cursor);
    case Hex4:
        return TextReadHex4(cursor);
    case Hex8:
        return TextReadHex8(cursor);
    case Dec1:
        return TextReadDec1(cursor);
    case Dec2:
        return TextReadDec2(cursor);
    case Dec4:
        return TextReadDec4(cursor);
    case Dec8:
        return TextReadDec8(cursor);
    case Dec10:
        return TextReadDec10(cursor);
    case SignedDec10:
        return TextReadSignedDec10(cursor);
    case Bool:
        return TextReadBool(cursor) ? 1 : 0;
    }
    // Reached only for a number outside TReader. Leaving out a default label lets compilers warn
    // when a new enumerator has no case.
    return -1;
}

} // namespace

class TestTextCursor : public QObject
{
    Q_OBJECT

private slots:
    void readsNumbers_data();
    void readsNumbers();
    void readsFixedWidthNumbers_data();
    void readsFixedWidthNumbers();
    void trimsWhiteSpaceInPlace_data();
    void trimsWhiteSpaceInPlace();
    void deletesCharacters_data();
    void deletesCharacters();
    void keepsCursorInsideBuffer();
};

void TestTextCursor::readsNumbers_data()
{
    // Rows must stream their values in this column order and with exactly these types, hence 2u
    // for digits and the QByteArray around each text.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size"); // buffer size; 0 for the text and its terminator
    QTest::addColumn<uint>("digits");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("allowSign");
    QTest::addColumn<bool>("skipAlways");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("offset");

    // G is passed over without counting as one of the two digits, so the cursor ends at 3, behind
    // the A.
    QTest::newRow("hex skips a leading non-digit")
        << QByteArray("G5A") << 0 << 2u << true << false << false << true << 0x5A << 3;
    QTest::newRow("one hex digit before the end")
        << QByteArray("5") << 0 << 2u << true << false << false << true << 5 << 1;
    QTest::newRow("either case") << QByteArray("aF") << 0 << 2u << true << false << false << true
                                 << 0xAF << 2;
    // A failed read moves the cursor on by the digits asked for, here 2, even past the terminator.
    QTest::newRow("empty text fails and moves on")
        << QByteArray("") << 8 << 2u << true << false << false << false << 0 << 2;
    // The buffer is a single byte, so the same failure has nowhere to move: the offset never
    // passes the last byte.
    QTest::newRow("empty text at last byte stays")
        << QByteArray("") << 0 << 2u << true << false << false << false << 0 << 0;
    QTest::newRow("signed stops before comma")
        << QByteArray("-42,") << 0 << 10u << false << true << false << true << -42 << 3;
    // The minus takes one place and the failed read ten more, which gives offset 11.
    QTest::newRow("lone minus fails") << QByteArray("-,xxxxxxxxxxxxxxx") << 0 << 10u << false
                                      << true << false << false << 0 << 11;
    // The same failure in a buffer of 3 bytes is held at the last one, offset 2.
    QTest::newRow("lone minus fails near the end")
        << QByteArray("-,") << 0 << 10u << false << true << false << false << 0 << 2;
    QTest::newRow("minus after digits ends the number")
        << QByteArray("12-3") << 0 << 10u << false << true << false << true << 12 << 2;
    // With allowSign off the minus is an ordinary leading non-digit, so the value is 7 and not -7.
    QTest::newRow("minus skipped without sign")
        << QByteArray("-7") << 0 << 2u << false << false << false << true << 7 << 2;
    // The sign counts for decimal numbers only; in hex the minus is skipped although allowSign is
    // set.
    QTest::newRow("minus skipped in hex")
        << QByteArray("-1F") << 0 << 2u << true << true << false << true << 0x1F << 3;
    // Asking for one digit turns the skipping of leading characters off, so x fails the read
    // instead of yielding the 5 behind it. The skipAlways argument turns it back on, as the next
    // row shows.
    QTest::newRow("one digit refuses other character")
        << QByteArray("x5") << 0 << 1u << false << false << false << false << 0 << 1;
    QTest::newRow("one digit skips when told")
        << QByteArray("x5") << 0 << 1u << false << false << true << true << 5 << 2;
    QTest::newRow("stops after wanted digits")
        << QByteArray("12345") << 0 << 2u << false << false << false << true << 12 << 2;
    // 0 selects the longest decimal number, ten digits, so the eleventh digit stays unread at
    // offset 10.
    QTest::newRow("0 digits means 10") << QByteArray("12345678901") << 0 << 0u << false << false
                                       << false << true << 1234567890 << 10;
    // Hex is limited to the eight digits that fill 32 bits; the 9 stays unread.
    QTest::newRow("9 hex digits means 8")
        << QByteArray("123456789") << 0 << 9u << true << false << false << true << 0x12345678 << 8;
    // Overflow is not a failure: the value is kept modulo 2^32, and 9999999999 - 2 * 4294967296 =
    // 1410065407.
    QTest::newRow("wraps past 32 bits")
        << QByteArray("9999999999") << 0 << 10u << false << false << false << true
        << int(9999999999LL - 2 * 4294967296LL) << 10;
    // The buffer holds "123". Its last byte is treated as the place of the terminator, so the 3 is
    // not read even though four digits were asked for.
    QTest::newRow("stops before last byte of unterminated buffer")
        << QByteArray("1234") << 3 << 4u << false << false << false << true << 12 << 2;
    // Moving on by 2 would leave the buffer, so the cursor stays on the last byte, offset 1.
    QTest::newRow("fails on last byte of unterminated buffer")
        << QByteArray("zz") << 2 << 2u << true << false << false << false << 0 << 1;
}

void TestTextCursor::readsNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(uint, digits);
    QFETCH(bool, hex);
    QFETCH(bool, allowSign);
    QFETCH(bool, skipAlways);
    QFETCH(bool, ok);
    QFETCH(int, value);
    QFETCH(int, offset);

    TBuffer buffer(text, size > 0 ? size : text.size() + 1);
    // A marker that no row expects, which shows that a failed read leaves the output untouched.
    int32_t out = 777;
    QCOMPARE(TextReadNumber(buffer.cursor, out, digits, hex, allowSign, skipAlways), ok);
    QCOMPARE(out, ok ? int32_t(value) : 777);
    QCOMPARE(TextCursorOffset(buffer.cursor), offset);
}

void TestTextCursor::readsFixedWidthNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("reader");
    QTest::addColumn<qint64>("value");

    // These readers return the value itself, so a failed read gives 0 and can't be told from a
    // real 0.
    QTest::newRow("hex1") << QByteArray("F") << int(Hex1) << qint64(15);
    QTest::newRow("hex1 of non-digit is 0") << QByteArray("G") << int(Hex1) << qint64(0);
    QTest::newRow("hex2 of empty text is 0") << QByteArray("") << int(Hex2) << qint64(0);
    QTest::newRow("hex4") << QByteArray("beef") << int(Hex4) << qint64(0xBEEF);
    QTest::newRow("hex8") << QByteArray("FFFFFFFF") << int(Hex8) << qint64(0xFFFFFFFF);
    QTest::newRow("dec1") << QByteArray("7") << int(Dec1) << qint64(7);
    QTest::newRow("dec2 of one digit") << QByteArray("7x") << int(Dec2) << qint64(7);
    QTest::newRow("dec4 of longer number") << QByteArray("20240") << int(Dec4) << qint64(2024);
    QTest::newRow("dec8") << QByteArray("12345678") << int(Dec8) << qint64(12345678);
    // Needs the 64-bit column: as an int this value would be -1.
    QTest::newRow("dec10 largest") << QByteArray("4294967295") << int(Dec10) << qint64(4294967295);
    QTest::newRow("signed dec10 smallest") << QByteArray("-2147483648") << int(SignedDec10)
                                           << qint64(std::numeric_limits<int32_t>::min());
    QTest::newRow("bool 0") << QByteArray("0") << int(Bool) << qint64(0);
    QTest::newRow("bool 3") << QByteArray("3") << int(Bool) << qint64(1);
    // Bool reads a single digit and so does not skip the x to reach the 1.
    QTest::newRow("bool of non-digit") << QByteArray("x1") << int(Bool) << qint64(0);
}

void TestTextCursor::readsFixedWidthNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, reader);
    QFETCH(qint64, value);

    TBuffer buffer(text);
    QCOMPARE(Read(TReader(reader), buffer.cursor), value);
}

void TestTextCursor::trimsWhiteSpaceInPlace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("trim");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("offset");

    // After a right trim the cursor stands on the new terminator, here offset 2.
    QTest::newRow("right") << QByteArray("ab  \t\r\n") << 0 << 0 << int(TrimRight)
                           << QByteArray("ab") << 2;
    QTest::newRow("right, all white")
        << QByteArray(" \t ") << 0 << 0 << int(TrimRight) << QByteArray("") << 0;
    QTest::newRow("right from cur")
        << QByteArray("  ab  ") << 0 << 2 << int(TrimRight) << QByteArray("  ab") << 4;
    // There is no NUL to begin with; the last byte, a space, becomes the terminator.
    QTest::newRow("right, unterminated")
        << QByteArray("abc ") << 4 << 0 << int(TrimRight) << QByteArray("abc") << 3;
    QTest::newRow("left") << QByteArray(" \t\nab ") << 0 << 0 << int(TrimLeft) << QByteArray("ab ")
                          << 0;
    QTest::newRow("left, nothing at cur")
        << QByteArray("a  b") << 0 << 0 << int(TrimLeft) << QByteArray("a  b") << 0;
    // The text is closed up to the cursor and not to the start of the buffer, so the a before it
    // stays and the cursor remains at 1.
    QTest::newRow("left from cur")
        << QByteArray("a  b") << 0 << 1 << int(TrimLeft) << QByteArray("ab") << 1;
    QTest::newRow("left, unterminated all white")
        << QByteArray("    ") << 4 << 0 << int(TrimLeft) << QByteArray("") << 0;
    // Trimming both sides leaves the cursor at the end, as a right trim does, and not at the start
    // as a left trim does.
    QTest::newRow("both, CR LF") << QByteArray(" \t S00 \r\n") << 0 << 0 << int(TrimBoth)
                                 << QByteArray("S00") << 3;
    QTest::newRow("both, VT and FF")
        << QByteArray("\v\fx\v\f") << 0 << 0 << int(TrimBoth) << QByteArray("x") << 1;
    // White space is space, tab, LF, VT, FF and CR in these rows; 0x1F and 0x7F are kept. The x is
    // no hex digit, so it ends the \x1F escape and is a character of its own.
    QTest::newRow("other control characters stay")
        << QByteArray("\x1Fx\x7F ") << 0 << 0 << int(TrimBoth) << QByteArray("\x1Fx\x7F") << 3;
}

void TestTextCursor::trimsWhiteSpaceInPlace()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(int, start);
    QFETCH(int, trim);
    QFETCH(QByteArray, expected);
    QFETCH(int, offset);

    TBuffer buffer(text, size > 0 ? size : text.size() + 1);
    // Must come before the trim, which works from the cursor onwards.
    TextCursorSeek(buffer.cursor, uint32_t(start));
    if (trim == TrimLeft)
        TextTrimLeft(buffer.cursor);
    else if (trim == TrimRight)
        TextTrimRight(buffer.cursor);
    else
        TextTrim(buffer.cursor);
    QCOMPARE(buffer.Text(), expected);
    QCOMPARE(TextCursorOffset(buffer.cursor), offset);
}

void TestTextCursor::deletesCharacters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("start");
    QTest::addColumn<uint>("deleteOffset");
    QTest::addColumn<uint>("count");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("offset");

    // Removes b and c. A delete leaves the cursor at the end of the text, wherever it stood
    // before.
    QTest::newRow("middle") << QByteArray("abcdef") << 0 << 0 << 1u << 2u << QByteArray("adef")
                            << 4;
    // An offset outside the buffer means the cursor position: with the cursor at 2 it is the c
    // that goes.
    QTest::newRow("outside the buffer, at cur")
        << QByteArray("abcdef") << 0 << 2 << 100u << 1u << QByteArray("abdef") << 5;
    QTest::newRow("past the end of the text")
        << QByteArray("abcdef") << 0 << 0 << 2u << 100u << QByteArray("ab") << 2;
    // In 32 bits, 2 + 0xFFFFFFFF wraps round to 1, so the count has to be limited without trusting
    // that sum.
    QTest::newRow("largest count")
        << QByteArray("abcdef") << 0 << 0 << 2u << 0xFFFFFFFFu << QByteArray("ab") << 2;
    // A count of 0 changes no text but still takes the cursor to the end.
    QTest::newRow("nothing") << QByteArray("abc") << 0 << 0 << 1u << 0u << QByteArray("abc") << 3;
    // All 6 bytes are text; the byte freed by the delete takes the terminator.
    QTest::newRow("unterminated buffer")
        << QByteArray("abcdef") << 6 << 0 << 0u << 1u << QByteArray("bcdef") << 5;
    QTest::newRow("stops at the terminator")
        << QByteArray("abcdef") << 12 << 0 << 0u << 3u << QByteArray("def") << 3;
}

void TestTextCursor::deletesCharacters()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(int, start);
    QFETCH(uint, deleteOffset);
    QFETCH(uint, count);
    QFETCH(QByteArray, expected);
    QFETCH(int, offset);

    TBuffer buffer(text, size > 0 ? size : text.size() + 1);
    TextCursorSeek(buffer.cursor, uint32_t(start));
    TextDeleteAt(buffer.cursor, deleteOffset, count);
    QCOMPARE(buffer.Text(), expected);
    QCOMPARE(TextCursorOffset(buffer.cursor), offset);
}

void TestTextCursor::keepsCursorInsideBuffer()
{
    // The NUL at 3 ends the text, while the bytes behind it have no terminator of their own.
    char raw[8] = {'a', 'b', 'c', '\0', 'x', 'y', 'z', 'w'};
    TTextCursor cursor;
    TextCursorInit(cursor, raw, 8);
    QCOMPARE(raw[0], 'a'); // init leaves the buffer alone
    QCOMPARE(TextCursorRemaining(cursor), 3);

    TextCursorSeek(cursor, 7);
    QCOMPARE(TextCursorOffset(cursor), 7);
    TextCursorSeek(cursor, 8);
    // Offset 8 is one past the end and is brought back to 7, the last byte.
    QCOMPARE(TextCursorOffset(cursor), 7);
    TextCursorSeek(cursor, 0xFFFFFFFFu);
    QCOMPARE(TextCursorOffset(cursor), 7);
    QCOMPARE(TextCursorRemaining(cursor), 1);

    TextCursorSeek(cursor, 4);
    QCOMPARE(TextCursorRemaining(cursor), 4); // no NUL before the end of the buffer
    TextCursorSeekEnd(cursor);
    // The cursor stood at 4, behind the NUL, so the end is searched for from the start of the
    // buffer.
    QCOMPARE(TextCursorOffset(cursor), 3);
    QCOMPARE(TextCursorRemaining(cursor), 0);
    TextCursorRewind(cursor);
    QCOMPARE(TextCursorOffset(cursor), 0);

    // Removes the only terminator.
    raw[3] = 'd';
    TextCursorSeekEnd(cursor);
    QCOMPARE(TextCursorOffset(cursor), 7); // no NUL at all: the last byte

    // A cursor without a buffer reads and edits nothing.
    TTextCursor empty;
    // Any value other than 0 would do; it must survive the failed read.
    int32_t value = 5;
    QVERIFY(!TextReadNumber(empty, value, 2, true, false, false));
    QCOMPARE(value, 5);
    TextTrim(empty);
    TextDeleteAt(empty, 0, 1);
    TextCursorSeekEnd(empty);
    QCOMPARE(TextCursorRemaining(empty), 0);
    QVERIFY(empty.cur == nullptr);
}

// Supplies main() without creating an application object. The moc output has to be included
// because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestTextCursor)
#include "tst_textcursor.moc"
