#pragma once

#include <QString>

#include <functional>

class QTextCodec;

namespace Kestrova {

// What a text file read line by line may hold; a file beyond them is not read at all.
struct TTextFileLimits
{
    qint64 maxFileBytes;
    int maxLineLength; // characters, line end not counted
};

// A whole SD card's log (a million rows) is about 150 MB. A row is a few hundred characters,
// but the log writer writes a row whatever its length (a damaged record, a long field), so a
// line is bounded by the file's size alone and every log the program writes reads back.
constexpr qint64 kLogFileMaxBytes = 256 * 1024 * 1024;
constexpr TTextFileLimits kLogFileLimits{kLogFileMaxBytes, int(kLogFileMaxBytes)};
// A user list holds a few thousand lines of at most about 130 characters.
constexpr TTextFileLimits kUserListFileLimits{16 * 1024 * 1024, 64 * 1024};

// Reads a regular text file line by line, decoded with the codec unless a Unicode byte-order
// mark selects another, and hands each line to the callback without its line feed (a CR LF line
// end loses its CR). As text split at every line feed: an empty file gives no line, any other
// gives the part after its last line feed as well, empty or not. False, with the reason in
// error when one is given, for a file that does not open, is not a regular file, does not read
// or exceeds a limit; lines handed over before a failure must then be dropped.
[[nodiscard]] bool ReadTextFileLines(const QString &path, QTextCodec *codec,
                                     const TTextFileLimits &limits,
                                     const std::function<void(const QString &)> &onLine,
                                     QString *error = nullptr);

} // namespace Kestrova
