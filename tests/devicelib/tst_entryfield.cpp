/*
 * Replays short key scripts on an entry field and compares the answers, the final text and the
 * final position. A table row picks one of the ways to set up a field, gives its limits and names
 * the script; Press turns the letters into calls. Three smaller tests cover a validator that
 * refuses everything, a full field, and what setting up a field keeps or discards. The init
 * functions rewrite position, flags and validator, so a test makes its own changes to these after
 * the init call and before the first key.
 */
#include <QTest>

#include <climits>

#include "devicelib/entryfield.h"

namespace {

// Selects the init call for a row. Digits, HexDigits and BcdByte change the single digit at the
// current position, WholeNumber and Signed step the entire number, and Text steps a character.
enum TMode { Text, Digits, HexDigits, WholeNumber, Signed, BcdByte };

// Keys: L left, R right, U up, D down, X delete, and '+' followed by a character to insert. The
// answer of every key but an insertion is recorded, separated by spaces.
QString Press(TEntryField &field, const QByteArray &keys)
{
    QStringList answers;
    for (int i = 0; i < keys.size(); ++i) {
        switch (keys[i]) {
        case 'L':
            answers << QString::number(EntryFieldPrev(field));
            break;
        case 'R':
            answers << QString::number(EntryFieldNext(field));
            break;
        case 'U':
            answers << QString::number(EntryFieldIncrement(field));
            break;
        case 'D':
            answers << QString::number(EntryFieldDecrement(field));
            break;
        case 'X':
            answers << QString::number(EntryFieldDeleteAt(field));
            break;
        case '+':
            // Consumes two bytes of the script, so a '+' must not be its last one. No answer is
            // recorded, which makes the answer list shorter than the script: "+bXRXX+z" yields
            // four answers.
            EntryFieldInsert(field, keys[++i]);
            break;
        default:
            qFatal("unknown key %c", keys[i]);
        }
    }
    return answers.join(' ');
}

// Matches the validator signature and ignores both arguments, so no step can find an acceptable
// value.
bool RefuseAll(TEntryField &, int32_t)
{
    return false;
}

} // namespace

Q_DECLARE_METATYPE(TMode)

class TestEntryField : public QObject
{
    Q_OBJECT

private slots:
    void editsWithKeySequences_data();
    void editsWithKeySequences();
    void refusedStepsLeaveValueUnchanged_data();
    void refusedStepsLeaveValueUnchanged();
    void keepsFullTextWholeOnInsert();
    void cutsInitialTextsAndKeepsCallerFlags();
};

void TestEntryField::editsWithKeySequences_data()
{
    QTest::addColumn<TMode>("mode");
    QTest::addColumn<QByteArray>("value"); // a decimal number for Signed and BcdByte
    // Characters the position jumps over; only the Text rows make use of them. Those rows also
    // leave both limits at 0, since their init call takes none.
    QTest::addColumn<QByteArray>("fixed");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("clamp");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<int>("position");

    QTest::newRow("digit wraps 9 to 0")
        << Digits << QByteArray("09") << QByteArray() << 0 << 15 << false << QByteArray("RU")
        << "1 1" << QByteArray("00") << 1;
    QTest::newRow("clamped digit refuses past 9")
        << Digits << QByteArray("09") << QByteArray() << 0 << 15 << true << QByteArray("RU")
        << "1 0" << QByteArray("09") << 1;
    // With the position on the 9, up gives 10 and not 20: the digit turns over to 0 and its
    // neighbour is left alone.
    QTest::newRow("digit wraps without carry")
        << Digits << QByteArray("19") << QByteArray() << 0 << 20 << false << QByteArray("RU")
        << "1 1" << QByteArray("10") << 1;
    // The limit of 5 excludes 19 and each other value the last digit could form, 10 to 18. The
    // search comes back to where it began, answers 0 and keeps 19, even though 19 itself is out of
    // range.
    QTest::newRow("digit refused round the cycle")
        << Digits << QByteArray("19") << QByteArray() << 0 << 5 << false << QByteArray("RUD")
        << "1 0 0" << QByteArray("19") << 1;
    // Down from 30 tries 39, 38, 37 and 36, all above 35, and stops at 35.
    QTest::newRow("digit down skips refused values")
        << Digits << QByteArray("30") << QByteArray() << 0 << 35 << false << QByteArray("RD")
        << "1 1" << QByteArray("35") << 1;
    QTest::newRow("hex digit runs through letters and wraps")
        << HexDigits << QByteArray("9") << QByteArray() << 0 << 255 << false
        << QByteArray("UUUUUUU") << "1 1 1 1 1 1 1" << QByteArray("0") << 0;
    QTest::newRow("hex digit down from 0 wraps to F")
        << HexDigits << QByteArray("A0") << QByteArray() << 0 << 255 << false << QByteArray("RDLD")
        << "1 1 1 1" << QByteArray("9F") << 0;
    // Up goes 16, 17, and then 18 would be too large, so the bound 17 is written and the answer is
    // still 1. The final down gives 16.
    QTest::newRow("clamp writes the upper bound")
        << Digits << QByteArray("15") << QByteArray() << 0 << 17 << true << QByteArray("RUUUD")
        << "1 1 1 1 1" << QByteArray("16") << 1;
    QTest::newRow("clamp writes the lower bound with leading zero")
        << Digits << QByteArray("05") << QByteArray() << 3 << 9 << true << QByteArray("RDDD")
        << "1 1 1 1" << QByteArray("03") << 1;
    // Raising the first digit of 1F would give 2F, which is 47 and above the limit of 32. The
    // limit is written in the base of the field, as 20.
    QTest::newRow("clamp writes a hex bound")
        << HexDigits << QByteArray("1F") << QByteArray() << 0 << 0x20 << true << QByteArray("U")
        << "1" << QByteArray("20") << 0;
    // The step may lengthen the text, from 99 to 100. At the limit a whole number answers 0 and
    // does not wrap.
    QTest::newRow("whole number stops at maximum")
        << WholeNumber << QByteArray("98") << QByteArray() << 0 << 100 << false << QByteArray("UUU")
        << "1 1 0" << QByteArray("100") << 0;
    QTest::newRow("whole number stops at minimum")
        << Signed << QByteArray("-1") << QByteArray() << -2 << 5 << false << QByteArray("DDU")
        << "1 0 1" << QByteArray("-1") << 0;
    // At either end of the int range the step must be refused before the arithmetic is done,
    // because signed overflow is undefined in C++.
    QTest::newRow("whole number at the largest integer")
        << Signed << QByteArray::number(INT_MAX) << QByteArray() << 0 << INT_MAX << false
        << QByteArray("UD") << "0 1" << QByteArray::number(INT_MAX - 1) << 0;
    QTest::newRow("whole number at the smallest integer")
        << Signed << QByteArray::number(INT_MIN) << QByteArray() << INT_MIN << 0 << false
        << QByteArray("D") << "0" << QByteArray::number(INT_MIN) << 0;
    QTest::newRow("number starts on its first digit")
        << Digits << QByteArray("ab12") << QByteArray() << 0 << 99 << false << QByteArray("U")
        << "1" << QByteArray("ab22") << 2;
    // The byte 7 is shown with two digits as 07. Up on the second digit gives 08, and after moving
    // left, up on the first gives 18.
    QTest::newRow("bcd byte digits")
        << BcdByte << QByteArray("7") << QByteArray() << 0 << 59 << false << QByteArray("RULU")
        << "1 1 1 1" << QByteArray("18") << 0;
    // Going right visits positions 0, 1, 3 and 4, as 2 holds the fixed colon. The fourth key finds
    // no further place and answers 0; the way back is the mirror image.
    QTest::newRow("text skips fixed characters both ways")
        << Text << QByteArray("12:30") << QByteArray(":") << 0 << 0 << false
        << QByteArray("RRRRLLLL") << "1 1 1 0 1 1 1 0" << QByteArray("12:30") << 0;
    QTest::newRow("right skips separator to position 3")
        << Text << QByteArray("12:30") << QByteArray(":") << 0 << 0 << false << QByteArray("RR")
        << "1 1" << QByteArray("12:30") << 3;
    // Text steps run from the space to the closing brace and wrap there: up turns '}' into a
    // space, and down turns a space into '}'.
    QTest::newRow("text steps wrap within printable range")
        << Text << QByteArray("} a") << QByteArray() << 0 << 0 << false << QByteArray("URDRU")
        << "1 1 1 1 1" << QByteArray(" }b") << 2;
    QTest::newRow("digit position on a non-digit never hangs")
        << Digits << QByteArray("x5") << QByteArray() << 100 << 200 << false << QByteArray("LUD")
        << "0 0 0" << QByteArray("x5") << 0;
    // A new character goes in after the current one and becomes current, so "ac" turns into "abc".
    // Deleting answers with a number, here 2 at first, rather than a plain yes or no. An emptied
    // field accepts an insertion again at position 0.
    QTest::newRow("insert and delete")
        << Text << QByteArray("ac") << QByteArray() << 0 << 0 << false << QByteArray("+bXRXX+z")
        << "2 0 0 0" << QByteArray("z") << 0;
    QTest::newRow("insert after the last character")
        << Text << QByteArray("ab") << QByteArray() << 0 << 0 << false << QByteArray("R+c") << "1"
        << QByteArray("abc") << 2;
    QTest::newRow("up on empty text changes nothing")
        << Text << QByteArray("") << QByteArray() << 0 << 0 << false << QByteArray("U") << "0"
        << QByteArray("") << 0;
}

void TestEntryField::editsWithKeySequences()
{
    QFETCH(TMode, mode);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, fixed);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(bool, clamp);
    QFETCH(QByteArray, keys);
    QFETCH(QString, answers);
    QFETCH(QByteArray, result);
    QFETCH(int, position);

    TEntryField field;
    switch (mode) {
    case Text:
        EntryFieldInitText(field, value.constData(), fixed.constData());
        break;
    case Digits:
    case HexDigits:
    case WholeNumber:
        // The maximum is passed before the minimum, the other way round from the table columns.
        EntryFieldInitNumber(field, value.constData(), maximum, minimum, mode == WholeNumber,
                             mode == HexDigits);
        break;
    case Signed:
        EntryFieldInitSigned(field, value.toInt(), maximum, minimum);
        break;
    case BcdByte:
        EntryFieldInitBcdByte(field, uint8_t(value.toInt()), maximum, minimum);
        break;
    }
    // Has to follow the init call, which recomputes the flags.
    if (clamp)
        field.flags |= kEntryClamp;

    QCOMPARE(Press(field, keys), answers);
    QCOMPARE(QByteArray(field.value), result);
    QCOMPARE(field.position, position);
}

// The last column is the point of this table: number fields answer false when nothing was
// accepted, text fields answer true, and the text stays the same in both cases.
void TestEntryField::refusedStepsLeaveValueUnchanged_data()
{
    QTest::addColumn<TMode>("mode");
    QTest::addColumn<bool>("clamp");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("answer");

    QTest::newRow("digit up") << Digits << false << true << false;
    QTest::newRow("digit down") << Digits << false << false << false;
    QTest::newRow("clamped digit up stops at 9") << Digits << true << true << false;
    QTest::newRow("clamped digit down stops at 0") << Digits << true << false << false;
    QTest::newRow("hex digit up") << HexDigits << false << true << false;
    // Text mode undoes a refused step yet answers true.
    QTest::newRow("text up") << Text << false << true << true;
    QTest::newRow("text down") << Text << false << false << true;
}

void TestEntryField::refusedStepsLeaveValueUnchanged()
{
    QFETCH(TMode, mode);
    QFETCH(bool, clamp);
    QFETCH(bool, up);
    QFETCH(bool, answer);

    TEntryField field;
    if (mode == Text)
        EntryFieldInitText(field, "k5", "");
    else
        EntryFieldInitNumber(field, "45", 99, 0, false, mode == HexDigits);
    // Position 1 is the '5' in both start texts. Number fields begin on their first digit, so
    // without this line the '4' would be stepped instead.
    field.position = 1;
    // Replaces the validator chosen by the init call, which for numbers is the range check; 46 and
    // 44 would otherwise pass the limits 0 to 99.
    field.validator = RefuseAll;
    if (clamp)
        field.flags |= kEntryClamp;

    QCOMPARE(up ? EntryFieldIncrement(field) : EntryFieldDecrement(field), answer);
    QCOMPARE(QByteArray(field.value), mode == Text ? QByteArray("k5") : QByteArray("45"));
}

void TestEntryField::keepsFullTextWholeOnInsert()
{
    // Exactly as long as a field can hold, so one more character has no room.
    const QByteArray full(kEntryFieldMaxLength, 'a');
    TEntryField field;
    EntryFieldInitText(field, full.constData(), "");
    field.position = 5;
    // The character is dropped and the text kept, but the position still jumps from 5 to the last
    // character.
    EntryFieldInsert(field, 'b');
    QCOMPARE(QByteArray(field.value), full);
    QCOMPARE(field.position, kEntryFieldMaxLength - 1);
    QVERIFY(EntryFieldAtEnd(field));

    EntryFieldDeleteAt(field);
    EntryFieldInsert(field, 'b'); // one character of room again: appended after the last
    QCOMPARE(QByteArray(field.value), QByteArray(kEntryFieldMaxLength - 1, 'a') + 'b');
    QCOMPARE(field.position, kEntryFieldMaxLength - 1);
}

void TestEntryField::cutsInitialTextsAndKeepsCallerFlags()
{
    const QByteArray longText(kEntryFieldMaxLength + 10, '7');
    TEntryField field;
    // Sets every flag beforehand to see which ones survive: those in kEntryCallerFlags stay, and
    // the others are set anew from the arguments.
    field.flags = 0xFF;
    // The text is cut to the maximum length but not checked against the limits; the long row of
    // sevens stays although the maximum is 9.
    EntryFieldInitNumber(field, longText.constData(), 9, 0, false, true);
    QCOMPARE(QByteArray(field.value), QByteArray(kEntryFieldMaxLength, '7'));
    QCOMPARE(field.flags, uint8_t(kEntryCallerFlags | kEntryNumeric | kEntryHex));
    QVERIFY(field.validator == EntryFieldRangeValidator);
    QVERIFY(EntryFieldAtStart(field) && EntryFieldIsEditable(field));

    // Reuses the same field as text. The numeric and hex flags and the range validator must not
    // linger from the earlier use, and the list of fixed characters is cut like the value.
    EntryFieldInitText(field, "x", longText.constData());
    QCOMPARE(QByteArray(field.fixed), QByteArray(kEntryFieldMaxLength, '7'));
    QCOMPARE(field.flags, uint8_t(kEntryCallerFlags));
    QVERIFY(field.validator == nullptr);
}

QTEST_APPLESS_MAIN(TestEntryField)
#include "tst_entryfield.moc"
