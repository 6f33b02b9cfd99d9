#pragma once

#include <QtGlobal>

namespace Kestrova {

// A kiosk log record number. The kiosk's internal log holds 7696 records, numbered 0 to 7695
// and used as a ring; any other number is stored as -1, "unknown".
class TLogRecordNo
{
public:
    static constexpr qint32 RingSize = 7696;
    static constexpr qint32 Unknown = -1;

    TLogRecordNo(qint32 value = Unknown);

    bool IsValid() const { return IsValidValue(m_value); }
    static bool IsValidValue(qint64 value) { return value >= 0 && value < RingSize; }
    qint32 Value() const { return m_value; }
    // Any value outside the ring becomes -1.
    void Validate();

    // The next number of the ring: 7695 and -1 both step to 0. Returns the new number.
    TLogRecordNo &operator++();
    // As the prefix step, but returns the number before the step.
    TLogRecordNo Next();

    // (value + n) remainder 7696, the remainder keeping the sign of the sum; callers step forward.
    TLogRecordNo &operator+=(qint32 n);
    qint32 Add(qint32 n) const;

    friend bool operator==(TLogRecordNo a, TLogRecordNo b) { return a.m_value == b.m_value; }
    friend bool operator!=(TLogRecordNo a, TLogRecordNo b) { return a.m_value != b.m_value; }
    friend bool operator<(TLogRecordNo a, TLogRecordNo b) { return a.m_value < b.m_value; }
    friend bool operator<=(TLogRecordNo a, TLogRecordNo b) { return a.m_value <= b.m_value; }
    friend bool operator>(TLogRecordNo a, TLogRecordNo b) { return a.m_value > b.m_value; }
    friend bool operator>=(TLogRecordNo a, TLogRecordNo b) { return a.m_value >= b.m_value; }

private:
    qint32 m_value;
};

} // namespace Kestrova
