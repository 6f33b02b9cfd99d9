/*
 * Checks the cursor-based text functions on buffers of a stated size, mostly at the point where
 * the text, the terminator or the cursor reaches the last byte. A test builds a TExactBuffer,
 * moves its cursor if needed, calls one function and then compares the text or raw bytes and the
 * cursor's offset. The expected results share one rule: text that does not fit is cut so that a
 * terminator still finds room. The remaining checks cover digit helpers, which need no buffer, and
 * a cursor that has none.
 */
#include <QTest>

#include "devicelib/textbuffer.h"
#include "exactbuffer.h"

namespace {

// Selects the way cutsAppendsAtBufferEnd feeds its chunks. The numeric value also starts the row
// names, so reordering the entries renames the rows.
enum TAppend { AppendText, AppendCharsTerminated, AppendBytesThenTerminate };

} // namespace

// QFETCH and addColumn carry values as meta types, so the enum has to be declared as one before
// its first use. The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TAppend)

class TestTextBuffer : public QObject
{
    Q_OBJECT

private slots:
    void cutsAppendsAtBufferEnd_data();
    void cutsAppendsAtBufferEnd();
    void rawAppendOnFullBufferOnlyTerminates();
    void insertsAndCutsShiftedText_data();
    void insertsAndCutsShiftedText();
    void padsToWidth_data();
    void padsToWidth();
    void findsPatternFromCursor_data();
    void findsPatternFromCursor();
    void checksPrintableText_data();
    void checksPrintableText();
    void decodesUrlInPlace_data();
    void decodesUrlInPlace();
    void uppercasesFromCursorToEnd();
    void walksCharactersWithoutLeavingText();
    void readsDigitsAndHexCharacters();
    void keepsCursorInsideBuffer();
};

void TestTextBuffer::cutsAppendsAtBufferEnd_data()
{
    QTest::addColumn<TAppend>("how");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("spaceLeft");

    // The same five cases run once for each way of appending, which demands identical results from
    // all three. The number in front keeps the row names distinct.
    for (TAppend how : {AppendText, AppendCharsTerminated, AppendBytesThenTerminate}) {
        const QByteArray name = QByteArray::number(int(how)) + ": ";
        // Four bytes hold three letters and the terminator, so "abcdef" ends as "abc".
        QTest::newRow(name + "six letters into four bytes")
            << how << 4 << QByteArray("abcdef") << QByteArray() << QByteArray("abc") << 0;
        QTest::newRow(name + "exact fit")
            << how << 4 << QByteArray("ab") << QByteArray("c") << QByteArray("abc") << 0;
        QTest::newRow(name + "one byte to spare")
            << how << 5 << QByteArray("ab") << QByteArray("c") << QByteArray("abc") << 1;
        QTest::newRow(name + "second append cut")
            << how << 5 << QByteArray("abc") << QByteArray("de") << QByteArray("abcd") << 0;
        QTest::newRow(name + "one-byte buffer holds only the terminator")
            << how << 1 << QByteArray("a") << QByteArray() << QByteArray() << 0;
    }
}

void TestTextBuffer::cutsAppendsAtBufferEnd()
{
    QFETCH(TAppend, how);
    QFETCH(int, size);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, text);
    QFETCH(int, spaceLeft);

    TExactBuffer buffer(size);
    BuilderInit(buffer.cursor, buffer.At(0), size);
    // Two chunks show that an append continues where the last one ended: "ab" then "c" must give
    // "abc", with the first terminator overwritten.
    for (const QByteArray &chunk : {first, second}) {
        switch (how) {
        case AppendText:
            BuilderAppendText(buffer.cursor, chunk.constData());
            break;
        case AppendCharsTerminated:
            for (char c : chunk)
                BuilderAppendCharTerminated(buffer.cursor, c);
            break;
        case AppendBytesThenTerminate:
            // This way passes an explicit length and ends the text with a separate call, which
            // must leave the cursor in place for the next chunk.
            BuilderAppendBytes(buffer.cursor, chunk.constData(), chunk.size());
            BuilderTerminate(buffer.cursor);
            break;
        }
    }

    QCOMPARE(buffer.Text(), text);
    // The cursor rests on the terminator and not behind it, so its offset equals the text length.
    QCOMPARE(buffer.Offset(), text.size());
    QCOMPARE(BuilderLength(buffer.cursor), text.size());
    // The byte for the terminator does not count as space: five bytes holding "abc" leave 5 - 1 -
    // 3 = 1.
    QCOMPARE(BuilderSpaceLeft(buffer.cursor), spaceLeft);
    QCOMPARE(BuilderHasSpace(buffer.cursor, spaceLeft), true);
    // Together with the line above this fixes the limit exactly: a request for the space left
    // succeeds, and one byte more fails.
    QCOMPARE(BuilderHasSpace(buffer.cursor, spaceLeft + 1), false);
    QCOMPARE(TextLength(buffer.cursor), text.size());
}

void TestTextBuffer::rawAppendOnFullBufferOnlyTerminates()
{
    TExactBuffer buffer(3);
    BuilderInit(buffer.cursor, buffer.At(0), 3);
    BuilderAppendChar(buffer.cursor, 'a');
    BuilderAppendChar(buffer.cursor, 'b');
    QCOMPARE(buffer.Bytes(), QByteArray("ab~", 3)); // no terminator yet
    // The cursor already stands on the last byte, which is reserved. The letter is dropped, a zero
    // is written in its place and the cursor does not move.
    BuilderAppendChar(buffer.cursor, 'c');
    // The explicit length is needed because the constructor would otherwise stop at the zero and
    // leave the last byte uncompared.
    QCOMPARE(buffer.Bytes(), QByteArray("ab\0", 3));
    QCOMPARE(buffer.Offset(), 2);
}

void TestTextBuffer::insertsAndCutsShiftedText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cur");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("insert");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("room for all") << QByteArray("abc") << 8 << 0 << 1 << QByteArray("XY")
                                  << QByteArray("aXYbc");
    QTest::newRow("exact fit") << QByteArray("abc") << 6 << 0 << 1 << QByteArray("XY")
                               << QByteArray("aXYbc");
    // "aXYbc" and its terminator need six bytes. With five the shifted tail loses its last letter,
    // while the inserted text stays whole.
    QTest::newRow("shifted tail cut")
        << QByteArray("abc") << 5 << 0 << 1 << QByteArray("XY") << QByteArray("aXYb");
    QTest::newRow("whole tail pushed out")
        << QByteArray("abc") << 4 << 0 << 1 << QByteArray("XY") << QByteArray("aXY");
    // Once the tail is gone the inserted text is cut as well: after "a" there is room for two
    // letters and the terminator.
    QTest::newRow("inserted text cut too")
        << QByteArray("abc") << 4 << 0 << 1 << QByteArray("WXYZ") << QByteArray("aWX");
    // The insert position is cur plus offset, 2 + 1 = 3, so X lands before d.
    QTest::newRow("offset counts from cur")
        << QByteArray("abcd") << 8 << 2 << 1 << QByteArray("X") << QByteArray("abcXd");
    QTest::newRow("at the start") << QByteArray("abc") << 8 << 0 << 0 << QByteArray("X")
                                  << QByteArray("Xabc");
    QTest::newRow("at the end appends")
        << QByteArray("abc") << 8 << 0 << 3 << QByteArray("X") << QByteArray("abcX");
    // An offset behind the terminator is pulled back to the end of the text, so no gap or stray
    // bytes appear between old and new text.
    QTest::newRow("past the end appends")
        << QByteArray("abc") << 8 << 0 << 6 << QByteArray("X") << QByteArray("abcX");
    QTest::newRow("into empty text")
        << QByteArray() << 4 << 0 << 0 << QByteArray("XYZW") << QByteArray("XYZ");
    QTest::newRow("empty insert keeps text")
        << QByteArray("abc") << 4 << 0 << 1 << QByteArray() << QByteArray("abc");
}

void TestTextBuffer::insertsAndCutsShiftedText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(int, cur);
    QFETCH(int, offset);
    QFETCH(QByteArray, insert);
    QFETCH(QByteArray, result);

    TExactBuffer buffer(size, text);
    TextCursorSeek(buffer.cursor, uint32_t(cur));
    TextInsertAt(buffer.cursor, offset, insert.constData());

    QCOMPARE(buffer.Text(), result);
    // Strictly smaller, because the terminator needs one of the bytes.
    QVERIFY(buffer.Text().size() < size);
    QCOMPARE(buffer.Offset(), result.size()); // cur on the terminator
}

void TestTextBuffer::padsToWidth_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("append");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("left") << QByteArray("42") << 8 << QByteArray("0") << 5 << false
                          << QByteArray("00042");
    QTest::newRow("right") << QByteArray("42") << 8 << QByteArray("0") << 5 << true
                           << QByteArray("42000");
    QTest::newRow("already long enough")
        << QByteArray("12345") << 8 << QByteArray("0") << 3 << false << QByteArray("12345");
    // Width 5 cannot be reached in four bytes, so padding has to stop when the buffer is full and
    // not wait for the width.
    QTest::newRow("left stops at buffer end")
        << QByteArray("42") << 4 << QByteArray("0") << 5 << false << QByteArray("042");
    QTest::newRow("right stops at buffer end")
        << QByteArray("42") << 4 << QByteArray("0") << 5 << true << QByteArray("420");
    // The pattern goes in whole each time while the text is shorter than the width: 2, 4, then 6
    // characters. The width is a minimum, not an exact length.
    QTest::newRow("longer pattern overshoots")
        << QByteArray("42") << 8 << QByteArray("ab") << 5 << true << QByteArray("42abab");
    // An empty pattern adds nothing, so a loop waiting for the width would not end; the call has
    // to give up at once.
    QTest::newRow("empty pattern does nothing")
        << QByteArray("42") << 8 << QByteArray() << 5 << true << QByteArray("42");
}

void TestTextBuffer::padsToWidth()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(QByteArray, pattern);
    QFETCH(int, length);
    QFETCH(bool, append);
    QFETCH(QByteArray, result);

    TExactBuffer buffer(size, text);
    // Padding on the right starts from a cursor at the end of the text, while the left rows leave
    // the cursor at the start.
    if (append)
        TextCursorSeekEnd(buffer.cursor);
    TextPad(buffer.cursor, pattern.constData(), length, append);
    QCOMPARE(buffer.Text(), result);
}

void TestTextBuffer::findsPatternFromCursor_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cur");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("offset");

    // A size of 0 stands for a buffer that just fits the text and its terminator, as worked out in
    // the test below.
    QTest::newRow("first occurrence") << QByteArray("abcabc") << 0 << 0 << QByteArray("bc") << 1;
    // The result counts from the start of the buffer, not from the cursor: the match at 4 is
    // reported as 4 although the search began at 2.
    QTest::newRow("searches from cur") << QByteArray("abcabc") << 0 << 2 << QByteArray("bc") << 4;
    QTest::newRow("missing") << QByteArray("abcabc") << 0 << 0 << QByteArray("cb") << -1;
    QTest::newRow("longer than the rest") << QByteArray("abc") << 0 << 0 << QByteArray("bcd") << -1;
    // Four letters fill the buffer without a terminator. The last byte does not count as text, so
    // "d" is not found, while "c" at offset 2 in the next row is.
    QTest::newRow("starting on the last byte")
        << QByteArray("abcd") << 4 << 0 << QByteArray("d") << -1;
    QTest::newRow("up to the last free byte")
        << QByteArray("abcd") << 4 << 0 << QByteArray("c") << 2;
}

void TestTextBuffer::findsPatternFromCursor()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(int, cur);
    QFETCH(QByteArray, pattern);
    QFETCH(int, offset);

    TExactBuffer buffer(size ? size : text.size() + 1, text);
    TextCursorSeek(buffer.cursor, uint32_t(cur));
    QCOMPARE(TextFindOffset(buffer.cursor, pattern.constData()), offset);
    QVERIFY(TextFind(buffer.cursor, pattern.constData())
            == (offset < 0 ? nullptr : buffer.At(offset)));
    // Searching only reads: the cursor must stand where it was, whether or not there was a match.
    QCOMPARE(buffer.Offset(), cur);
}

void TestTextBuffer::checksPrintableText_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the whole buffer
    QTest::addColumn<int>("minimum");
    QTest::addColumn<bool>("printable");

    // The length 9 takes in the terminating zero, so the text has eight characters and just meets
    // the minimum of 8.
    QTest::newRow("plain") << QByteArray("Kiosk 7~", 9) << 8 << true;
    QTest::newRow("shorter than minimum") << QByteArray("Kiosk 7~", 9) << 9 << false;
    QTest::newRow("tab") << QByteArray("a\tb", 4) << 0 << false;
    QTest::newRow("delete character") << QByteArray("a\x7f", 3) << 0 << false;
    // 0xE9 is negative where char is signed, so a check for values below a space and one for
    // values above the tilde can each be the one that catches it.
    QTest::newRow("eight-bit character") << QByteArray("a\xe9", 3) << 0 << false;
    // All three bytes are printable, but the buffer ends without a zero, and that alone makes the
    // answer false.
    QTest::newRow("no terminator") << QByteArray("abc", 3) << 0 << false;
    QTest::newRow("empty with minimum 0") << QByteArray("\0x", 2) << 0 << true;
    QTest::newRow("empty with minimum 1") << QByteArray("\0x", 2) << 1 << false;
    QTest::newRow("bytes after the terminator ignored") << QByteArray("ab\0\t", 4) << 2 << true;
}

void TestTextBuffer::checksPrintableText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, minimum);
    QFETCH(bool, printable);

    // The buffer is exactly as large as the row's bytes, so a missing terminator is not hidden by
    // a spare zero behind them.
    TExactBuffer buffer(bytes.size());
    memcpy(buffer.At(0), bytes.constData(), size_t(bytes.size()));
    QCOMPARE(IsPrintableText(buffer.cursor, minimum), printable);
}

void TestTextBuffer::decodesUrlInPlace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("cur");
    QTest::addColumn<QByteArray>("result");

    // An escape with only one digit loses its percent sign and keeps the digit, so "c%2" becomes
    // "c2".
    QTest::newRow("escapes, plus and an incomplete escape")
        << QByteArray("a%20b+c%2") << 0 << QByteArray("a b c2");
    QTest::newRow("either case") << QByteArray("%4a%4A") << 0 << QByteArray("JJ");
    QTest::newRow("percent at the end ends the text") << QByteArray("ab%") << 0 << QByteArray("ab");
    // A bad digit does not stop the decoding: %G1 is 0 * 16 + 1 = 0x01, and %4z is 4 * 16 + 0 =
    // 0x40, the @ sign.
    QTest::newRow("non-hex digits count as 0") << QByteArray("%G1%4z") << 0 << QByteArray("\x01@");
    // Text before the cursor is left as it is, so the first plus survives and only the second
    // turns into a space.
    QTest::newRow("only from cur") << QByteArray("a+b+c") << 2 << QByteArray("a+b c");
    QTest::newRow("nothing to decode") << QByteArray("plain") << 0 << QByteArray("plain");
}

void TestTextBuffer::decodesUrlInPlace()
{
    QFETCH(QByteArray, text);
    QFETCH(int, cur);
    QFETCH(QByteArray, result);

    TExactBuffer buffer(text.size() + 1, text);
    TextCursorSeek(buffer.cursor, uint32_t(cur));
    UrlDecodeInPlace(buffer.cursor);
    QCOMPARE(buffer.Text(), result);
    QCOMPARE(buffer.Offset(), result.size());
}

void TestTextBuffer::uppercasesFromCursorToEnd()
{
    TExactBuffer buffer(9, "abc-xyz");
    TextCursorSeek(buffer.cursor, 2);
    TextToUpper(buffer.cursor);
    QCOMPARE(buffer.Text(), QByteArray("abC-XYZ"));
    // The cursor is carried along to the terminator. A caller that needs the old position has to
    // save it first.
    QCOMPARE(buffer.Offset(), 7);

    TExactBuffer unterminated(3, "abc"); // the last byte is kept for a terminator
    TextToUpper(unterminated.cursor);
    QCOMPARE(unterminated.Bytes(), QByteArray("ABc"));
    QCOMPARE(unterminated.Offset(), 2);
}

void TestTextBuffer::walksCharactersWithoutLeavingText()
{
    TExactBuffer buffer(4, "ab");
    QCOMPARE(TextNextChar(buffer.cursor), 'a');
    QCOMPARE(TextNextChar(buffer.cursor), 'b');
    // On the terminator the call returns zero and stays put, so it can be repeated at the end
    // without running off the text.
    QCOMPARE(TextNextChar(buffer.cursor), '\0');
    QCOMPARE(buffer.Offset(), 2);

    TExactBuffer full(3, "abc");
    TextNextChar(full.cursor);
    TextNextChar(full.cursor);
    QCOMPARE(TextNextChar(full.cursor), '\0'); // on the last byte
    QCOMPARE(full.Offset(), 2);
}

void TestTextBuffer::readsDigitsAndHexCharacters()
{
    QCOMPARE(CountLeadingDigits("12AFx", false), 2);
    QCOMPARE(CountLeadingDigits("12AFx", true), 4);
    // With the flag set, only upper-case letters count as hex digits, so "12af" stops after 2.
    // HexDigitValue below accepts both cases, so the two do not agree on lower-case input.
    QCOMPARE(CountLeadingDigits("12af", true), 2);
    QCOMPARE(CountLeadingDigits("", true), 0);
    QCOMPARE(HexDigitValue('7'), uint8_t(7));
    QCOMPARE(HexDigitValue('C'), uint8_t(12));
    QCOMPARE(HexDigitValue('f'), uint8_t(15));
    // Zero is also the value of a real digit, so callers that must detect bad characters need a
    // separate check.
    QCOMPARE(HexDigitValue('g'), uint8_t(0));
    QCOMPARE(HexDigitLower(0xB), 'b');
    // Only the low four bits are used: 0x1234567F gives F and so 'f'.
    QCOMPARE(HexDigitLower(0x1234567F), 'f');
}

void TestTextBuffer::keepsCursorInsideBuffer()
{
    TExactBuffer buffer(6, "abcde");
    TextCursorSetPointer(buffer.cursor, buffer.At(3));
    QCOMPARE(buffer.Offset(), 3);
    // One past the end is already outside. The new position is refused and the old offset kept,
    // not clamped to the last byte.
    TextCursorSetPointer(buffer.cursor, buffer.At(0) + 6);
    QCOMPARE(buffer.Offset(), 3);

    BuilderClear(buffer.cursor);
    QCOMPARE(buffer.Offset(), 0);
    // Clearing writes a single zero at the start and leaves the old letters behind it.
    // BuilderZero, checked next, overwrites all six bytes.
    QCOMPARE(buffer.Bytes(), QByteArray("\0bcde\0", 6));
    BuilderZero(buffer.cursor);
    QCOMPARE(buffer.Bytes(), QByteArray(6, '\0'));

    // A default-made cursor has no buffer. Appending and inserting must do nothing, and space and
    // length both read as 0.
    TTextCursor none;
    BuilderAppendText(none, "abc");
    TextInsertAt(none, 0, "abc");
    QCOMPARE(BuilderSpaceLeft(none), 0);
    QCOMPARE(TextLength(none), 0);
}

QTEST_APPLESS_MAIN(TestTextBuffer)
#include "tst_textbuffer.moc"
