#pragma once

#include <cstdint>

#include "devicelib/textcursor.h"

// An editor for one short text or number field driven by four keys, as on the kiosk keypad:
// left and right move the edit position over the characters, up and down step the character at
// the position (or the whole number) through its allowed values, and a validator may veto or
// clamp each step. It works in place on the field record and never allocates.
//
// Modes: text (kEntryNumeric clear), digit (kEntryNumeric set, kEntryWholeNumber clear: each
// digit is stepped on its own) and whole number (both set: up and down change the number by one).
// In the number modes a character is editable when it is '0'..'9', or 'A'..'F' with kEntryHex;
// in text mode when it is not one of the fixed characters. The terminating NUL never is.

struct TEntryField;

// Called after each step with kEntryUp or kEntryDown; false vetoes the step.
using TEntryValidator = bool (*)(TEntryField &field, int32_t direction);

enum : int32_t {
    kEntryDown = 0,
    kEntryUp = 1,
};

// Flag bits; bits 4-7 belong to the caller and are kept by every routine.
enum : uint8_t {
    kEntryWholeNumber = 0x01,
    kEntryNumeric = 0x02,
    kEntryHex = 0x04,
    kEntryClamp = 0x08, // no wrapping in digit mode; the range validator clamps instead of refusing
    kEntryCallerFlags = 0xF0,
};

constexpr int32_t kEntryFieldMaxLength = 40;

struct TEntryField
{
    TTextCursor cursor; // over value
    char value[kEntryFieldMaxLength + 1] = {};
    char fixed[kEntryFieldMaxLength + 1] = {}; // text mode: the characters the position skips
    int32_t position = 0;
    int32_t maximum = 0;
    int32_t minimum = 0;
    TEntryValidator validator = nullptr;
    uint8_t flags = 0;
};

// Stores both texts (cut to 40 characters), clears flag bits 0-3, removes the validator and sets
// the position to 0.
void EntryFieldInitText(TEntryField &field, const char *value, const char *fixed);
// A number field with EntryFieldRangeValidator and the bounds; the position moves forward to the
// first editable character (or stays on the last character when there is none).
void EntryFieldInitNumber(TEntryField &field, const char *value, int32_t maximum, int32_t minimum,
                          bool wholeNumber, bool hex);
// A whole-number decimal field holding the value.
void EntryFieldInitSigned(TEntryField &field, int32_t value, int32_t maximum, int32_t minimum);
// A two-digit decimal field (digit mode) holding the value 0..99.
void EntryFieldInitBcdByte(TEntryField &field, uint8_t value, int32_t maximum, int32_t minimum);

bool EntryFieldIsEditable(const TEntryField &field);
bool EntryFieldAtStart(const TEntryField &field);
// The text is empty or the position is on (or past) its last character.
bool EntryFieldAtEnd(const TEntryField &field);

// Right key: the position moves to the next editable character; false, with the position on the
// last character, when there is none.
bool EntryFieldNext(TEntryField &field);
// Left key: the position moves back to the previous editable character; false at position 0.
bool EntryFieldPrev(TEntryField &field);
// Up and down keys. Digit mode steps the digit (wrapping round, or stopping at the end with
// kEntryClamp) until the validator accepts, and answers false with the value unchanged when no
// step is accepted. Whole-number mode answers false when the step would cross the bound. Text
// mode steps through the characters 32..125 and restores the value when the validator refuses,
// still answering true.
bool EntryFieldIncrement(TEntryField &field);
bool EntryFieldDecrement(TEntryField &field);

// Deletes the character at the position. An empty result sets the position to 0; a position past
// the end moves to the last character. Returns the new length, or the new position when it had
// to move.
int32_t EntryFieldDeleteAt(TEntryField &field);
// Inserts the character after the position and moves the position onto it; into an empty text
// the character becomes the whole text (a NUL leaves it empty) at position 0. A full text of 40
// characters is kept whole and the position moves to its last character.
void EntryFieldInsert(TEntryField &field, char c);

// The number modes' validator: the value read as an 8-digit hexadecimal number (kEntryHex) or a
// signed decimal number must lie within [minimum, maximum]. Outside, with kEntryClamp the text
// becomes the crossed bound, written in at least as many characters as it had, and the answer is
// true; without it the answer is false.
bool EntryFieldRangeValidator(TEntryField &field, int32_t direction);
