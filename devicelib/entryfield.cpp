/*
 * Edits a short text or number in place inside a TEntryField, one key press at a time. An init
 * routine fills the record first; then EntryFieldNext and EntryFieldPrev move the position,
 * EntryFieldIncrement and EntryFieldDecrement both run through Step, and insertion and deletion
 * change the length. Step takes one of three paths by the flags: a whole number is checked
 * directly against its bounds, while a digit or text character is changed first and then offered
 * to the validator, with a saved copy to return to. The routines share value and position, and
 * Cursor sets the cursor up again whenever one needs it.
 */
#include "devicelib/entryfield.h"

#include <cstring>

#include "devicelib/textbuffer.h"
#include "devicelib/textformat.h"

namespace {

constexpr int32_t kValueSize = kEntryFieldMaxLength + 1;
// A digit reaches every value of its cycle (16 at most) within this many steps, from any start.
constexpr int32_t kMaxDigitSteps = 17;

// The field's cursor set afresh over its value, so that a copied record edits its own text.
TTextCursor &Cursor(TEntryField &field)
{
    TextCursorInit(field.cursor, field.value, kValueSize);
    return field.cursor;
}

int32_t Length(const TEntryField &field)
{
    return int32_t(strnlen(field.value, kEntryFieldMaxLength));
}

void StoreCut(char (&destination)[kValueSize], const char *text)
{
    // Clearing all 41 bytes first leaves a NUL after a text of 40 characters. It also means that
    // text must not point into destination.
    std::memset(destination, 0, sizeof destination);
    if (text != nullptr)
        std::memcpy(destination, text, strnlen(text, kEntryFieldMaxLength));
}

bool IsNumeric(const TEntryField &field)
{
    return (field.flags & kEntryNumeric) != 0;
}

bool IsWholeNumber(const TEntryField &field)
{
    // kEntryWholeNumber without kEntryNumeric has no effect, and the field is then edited as text.
    return IsNumeric(field) && (field.flags & kEntryWholeNumber) != 0;
}

bool IsEditableChar(const TEntryField &field, char c)
{
    if (c == '\0')
        return false;
    // Lower-case 'a'..'f' is not editable even with kEntryHex, because stepping produces
    // upper-case digits.
    if (IsNumeric(field))
        return (c >= '0' && c <= '9') || ((field.flags & kEntryHex) && c >= 'A' && c <= 'F');
    return std::memchr(field.fixed, c, strnlen(field.fixed, kEntryFieldMaxLength)) == nullptr;
}

bool IsEditableAt(const TEntryField &field, int32_t position)
{
    return position >= 0 && position < Length(field)
           && IsEditableChar(field, field.value[position]);
}

// The next value of a digit, or false at the end of its range with kEntryClamp.
bool StepDigit(unsigned char c, bool up, uint8_t flags, char &next)
{
    const bool hex = (flags & kEntryHex) != 0;
    const bool clamp = (flags & kEntryClamp) != 0;
    if (up) {
        // '9' is left out here because its successor depends on the mode: 'A' in hexadecimal,
        // otherwise '0' or a stop. 'F' likewise wraps to '0' or stops.
        if (c >= '0' && c <= '8')
            next = char(c + 1);
        else if (hex && c >= '9' && c < 'A')
            next = 'A';
        else if (hex && c >= 'A' && c <= 'E')
            next = char(c + 1);
        else if (clamp)
            return false;
        else
            next = '0';
        return true;
    }
    const char top = hex ? 'F' : '9';
    if (c >= '1' && c <= '9')
        next = char(c - 1);
    else if (c == 'A')
        next = '9';
    else if (c > 'A' && c <= 'F')
        next = hex ? char(c - 1) : '9';
    else if (c > '0')
        next = (c < 'A' || !hex) ? '9' : top;
    else if (clamp)
        return false;
    else
        next = top;
    return true;
}

// The character is taken as unsigned so that bytes from 0x80 up count as above '}' and not as
// negative. Anything outside the range enters it at ' ' going up and at '}' going down.
char StepText(unsigned char c, bool up)
{
    if (up)
        return (c < ' ' || c >= '}') ? ' ' : char(c + 1);
    return (c <= ' ' || c > '}') ? '}' : char(c - 1);
}

bool StepWholeNumber(TEntryField &field, bool up)
{
    // The sum is made in 64 bits, so stepping up from 2147483647 gives 2147483648, which fails the
    // test against maximum instead of overflowing.
    const int64_t number = TextReadSignedDec10(Cursor(field));
    const int64_t next = up ? number + 1 : number - 1;
    // Only the bound in the direction of travel is tested, so a value outside the range can still
    // be stepped back towards it: with maximum 10, 50 refuses to go up but goes down to 49. The
    // validator is not called on this path.
    if (up ? next > field.maximum : next < field.minimum)
        return false;
    TTextCursor &cursor = Cursor(field);
    BuilderClear(cursor);
    BuilderAppendSigned(cursor, int32_t(next));
    return true;
}

bool Step(TEntryField &field, bool up)
{
    if (IsWholeNumber(field))
        return StepWholeNumber(field, up);

    const int32_t position = field.position;
    if (position < 0 || position >= Length(field))
        return false;
    char saved[kValueSize];
    // The whole text is saved, not just one character, because the validator may rewrite all of
    // it, as EntryFieldRangeValidator does when it clamps.
    std::memcpy(saved, field.value, sizeof saved);
    const int32_t direction = up ? kEntryUp : kEntryDown;

    if (!IsNumeric(field)) {
        field.value[position] = StepText(static_cast<unsigned char>(field.value[position]), up);
        if (field.validator != nullptr && !field.validator(field, direction))
            std::memcpy(field.value, saved, sizeof saved);
        return true;
    }

    const char start = field.value[position];
    // Each try goes on from the digit just refused. With range 0 to 23, no kEntryClamp and "15" at
    // position 0, stepping up tries 25, 35 and so on to 95, all refused, then wraps to 05, which
    // is accepted.
    for (int32_t step = 0; step < kMaxDigitSteps; ++step) {
        char next = '\0';
        if (!StepDigit(static_cast<unsigned char>(field.value[position]), up, field.flags, next))
            break;
        field.value[position] = next;
        if (field.validator == nullptr || field.validator(field, direction))
            return true;
        // Back at the starting digit, the whole cycle has been refused. A start outside the cycle,
        // such as '-', does not come round again, and the step limit ends that search.
        if (field.value[position] == start)
            break;
    }
    // No step was accepted: what the refused steps left behind is undone.
    std::memcpy(field.value, saved, sizeof saved);
    return false;
}

// The value in at least width characters: upper-case hexadecimal, or decimal with leading zeros
// after any minus sign.
void WriteBound(TTextCursor &cursor, int32_t bound, bool hex, int32_t width)
{
    if (hex) {
        // Counts the significant hexadecimal digits, at least one. Stopping at 8 keeps the shift
        // at 28 or less, since shifting a 32-bit value by 32 is undefined. For bound 0x1F and
        // width 4, digits becomes 2 and two zeros go in front: 001F.
        uint32_t digits = 1;
        while (digits < 8 && (uint32_t(bound) >> (4 * digits)) != 0)
            ++digits;
        for (int32_t i = int32_t(digits); i < width; ++i)
            BuilderAppendChar(cursor, '0');
        BuilderAppendHex(cursor, uint32_t(bound), digits);
        return;
    }
    // The minus sign uses up one character of the width, so -5 in width 3 has two digits left and
    // becomes -05.
    const int32_t digitWidth = bound < 0 ? width - 1 : width;
    BuilderAppendSignedNumber(cursor, bound, digitWidth > 0 ? uint32_t(digitWidth) : 0, '0', 0, 0,
                              '.');
}

} // namespace

void EntryFieldInitText(TEntryField &field, const char *value, const char *fixed)
{
    StoreCut(field.value, value);
    StoreCut(field.fixed, fixed);
    Cursor(field);
    // This drops kEntryClamp too, so a caller who wants clamping has to set it after any of the
    // init routines. The bounds are not touched here.
    field.flags &= kEntryCallerFlags;
    field.validator = nullptr;
    field.position = 0;
}

void EntryFieldInitNumber(TEntryField &field, const char *value, int32_t maximum, int32_t minimum,
                          bool wholeNumber, bool hex)
{
    // This has to come first: it clears the mode flags and the validator that the following lines
    // set.
    EntryFieldInitText(field, value, nullptr);
    field.validator = EntryFieldRangeValidator;
    field.flags |= kEntryNumeric;
    if (wholeNumber)
        field.flags |= kEntryWholeNumber;
    if (hex)
        field.flags |= kEntryHex;
    field.maximum = maximum;
    field.minimum = minimum;
    const int32_t length = Length(field);
    // The mode flags must already be set, as they decide what is editable. For "-12" the position
    // moves to 1; an empty text makes the limit -1 and leaves the position at 0.
    while (field.position < length - 1 && !IsEditableAt(field, field.position))
        ++field.position;
}

void EntryFieldInitSigned(TEntryField &field, int32_t value, int32_t maximum, int32_t minimum)
{
    EntryFieldInitNumber(field, "", maximum, minimum, true, false);
    // The number is written after the position was set, so the position stays at 0, even on a
    // minus sign; whole-number stepping does not use it. The value is not compared with the
    // bounds.
    BuilderAppendSigned(Cursor(field), value);
}

void EntryFieldInitBcdByte(TEntryField &field, uint8_t value, int32_t maximum, int32_t minimum)
{
    EntryFieldInitNumber(field, "", maximum, minimum, false, false);
    BuilderAppendDec2(Cursor(field), value);
}

bool EntryFieldIsEditable(const TEntryField &field)
{
    return IsEditableAt(field, field.position);
}

bool EntryFieldAtStart(const TEntryField &field)
{
    return field.position == 0;
}

bool EntryFieldAtEnd(const TEntryField &field)
{
    const int32_t length = Length(field);
    return length == 0 || field.position >= length - 1;
}

bool EntryFieldNext(TEntryField &field)
{
    const int32_t length = Length(field);
    // A negative position starts the search at 0. In "12:34" a move from position 1 passes the
    // colon and stops at 3.
    for (int32_t position = field.position < 0 ? 0 : field.position + 1; position < length;
         ++position) {
        field.position = position;
        if (IsEditableAt(field, position))
            return true;
    }
    if (length > 0)
        field.position = length - 1;
    return false;
}

bool EntryFieldPrev(TEntryField &field)
{
    const int32_t length = Length(field);
    // A position beyond the text is first pulled back to just past the end, so the first step back
    // lands on the last character.
    if (field.position > length)
        field.position = length;
    while (field.position > 0) {
        --field.position;
        if (IsEditableAt(field, field.position))
            return true;
    }
    // When no editable character was found on the way, the position has come to rest on 0,
    // whatever character is there.
    return false;
}

bool EntryFieldIncrement(TEntryField &field)
{
    return Step(field, true);
}

bool EntryFieldDecrement(TEntryField &field)
{
    return Step(field, false);
}

// The result mixes two meanings: deleting at 0 in "123" returns the length 2, while deleting at 2
// returns the new position 1. A result of 0 can mean an empty text or a position moved to 0, so
// callers that need to know should look at the text.
int32_t EntryFieldDeleteAt(TEntryField &field)
{
    if (field.position >= 0 && field.position < Length(field))
        TextDeleteAt(Cursor(field), uint32_t(field.position), 1);
    const int32_t length = Length(field);
    if (length == 0) {
        field.position = 0;
        return 0;
    }
    if (field.position >= length) {
        field.position = length - 1;
        return field.position;
    }
    return length;
}

void EntryFieldInsert(TEntryField &field, char c)
{
    const int32_t length = Length(field);
    if (length == 0) {
        field.value[0] = c;
        field.value[1] = '\0';
        field.position = 0;
        return;
    }
    if (c == '\0')
        return;
    // A full field keeps its text whole rather than losing its last character to the insertion.
    if (length >= kEntryFieldMaxLength) {
        field.position = length - 1;
        return;
    }
    // With 'b' inserted into "ac" at position 0, at is 1 and the text becomes "abc". A position
    // past the end appends, and a negative one inserts in front. The character is not checked for
    // being editable.
    const int32_t at
        = field.position < 0 ? 0 : (field.position >= length ? length : field.position + 1);
    const char text[2] = {c, '\0'};
    TTextCursor &cursor = Cursor(field);
    TextInsertAt(cursor, at, text);
    field.position = at;
}

bool EntryFieldRangeValidator(TEntryField &field, int32_t /*direction*/)
{
    const bool hex = (field.flags & kEntryHex) != 0;
    const int64_t number
        = hex ? int64_t(TextReadHex8(Cursor(field))) : int64_t(TextReadSignedDec10(Cursor(field)));
    if (number >= field.minimum && number <= field.maximum)
        return true;
    if ((field.flags & kEntryClamp) == 0)
        return false;

    // The width is measured before the text is cleared, since it comes from the old text: "100"
    // with maximum 59 becomes "059", so the field does not shrink while it is edited.
    const int32_t width = Length(field);
    TTextCursor &cursor = Cursor(field);
    BuilderClear(cursor);
    WriteBound(cursor, number < field.minimum ? field.minimum : field.maximum, hex, width);
    return true;
}
