#pragma once

#include <QByteArray>

#include <cstring>
#include <memory>

#include "devicelib/textcursor.h"

// A heap buffer of exactly size bytes under a text cursor, so that AddressSanitizer catches any
// access past it. It starts filled with '~' and holds the given text, terminated when it fits.
class TExactBuffer
{
public:
    explicit TExactBuffer(int size, const QByteArray &text = QByteArray())
        : m_data(new char[size_t(size)]), m_size(size)
    {
        std::memset(m_data.get(), '~', size_t(size));
        std::memcpy(m_data.get(), text.constData(), size_t(qMin(text.size() + 1, size)));
        TextCursorInit(cursor, m_data.get(), size);
    }

    // The text from the start of the buffer up to the first NUL (or the whole buffer).
    QByteArray Text() const
    {
        return QByteArray(m_data.get(), int(strnlen(m_data.get(), size_t(m_size))));
    }
    QByteArray Bytes() const { return QByteArray(m_data.get(), m_size); }
    int Offset() const { return int(cursor.cur - cursor.begin); }
    char *At(int offset) { return m_data.get() + offset; }

    TTextCursor cursor;

private:
    std::unique_ptr<char[]> m_data;
    int m_size;
};
