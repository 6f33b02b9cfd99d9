#include "records/TLogRecordNo.h"

namespace Kestrova {

TLogRecordNo::TLogRecordNo(qint32 value) : m_value(IsValidValue(value) ? value : Unknown) {}

void TLogRecordNo::Validate()
{
    if (!IsValid())
        m_value = Unknown;
}

TLogRecordNo &TLogRecordNo::operator++()
{
    m_value = (m_value >= 0 && m_value < RingSize - 1) ? m_value + 1 : 0;
    return *this;
}

TLogRecordNo TLogRecordNo::Next()
{
    const TLogRecordNo before = *this;
    ++*this;
    return before;
}

TLogRecordNo &TLogRecordNo::operator+=(qint32 n)
{
    m_value = Add(n);
    return *this;
}

qint32 TLogRecordNo::Add(qint32 n) const
{
    // Summed in 64 bits so that no step can overflow; C++ remainders keep the sign of the sum.
    return qint32((qint64(m_value) + n) % RingSize);
}

} // namespace Kestrova
