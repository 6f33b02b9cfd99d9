#include "records/textfilelines.h"

#include "foundation/filesandhosts.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <memory>

namespace Kestrova {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString TooLargeText(const QString &path, qint64 maxBytes)
{
    return QStringLiteral("%1 is too large to read (more than %2 MB)")
        .arg(QDir::toNativeSeparators(path))
        .arg(maxBytes / (1024 * 1024));
}

// The UTF-16 decoders pass an unpaired surrogate through, where the UTF-8 decoder makes a
// malformed sequence the replacement character; the same here, so that every line read is
// text that is written back unchanged.
QString WellFormed(const QString &line)
{
    if (line.isValidUtf16())
        return line;
    QString text = line;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

bool ReadTextFileLines(const QString &path, QTextCodec *codec, const TTextFileLimits &limits,
                       const std::function<void(const QString &)> &onLine, QString *error)
{
    QFile file(path);
    if (!OpenRegularFile(file, error))
        return false;
    if (file.size() > limits.maxFileBytes)
        return Fail(error, TooLargeText(path, limits.maxFileBytes));

    std::unique_ptr<QTextDecoder> decoder;
    QString pending;
    qint64 total = 0;
    qint64 lineNumber = 0;
    bool anyText = false;
    const auto lineTooLong = [&]() {
        return Fail(error, QStringLiteral("%1 has a line longer than %2 characters (line %3)")
                               .arg(QDir::toNativeSeparators(path))
                               .arg(limits.maxLineLength)
                               .arg(lineNumber + 1));
    };

    for (;;) {
        const QByteArray chunk = file.read(kChunkBytes);
        if (file.error() != QFileDevice::NoError)
            return Fail(error, QStringLiteral("Cannot read %1: %2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString()));
        if (chunk.isEmpty())
            break;
        // The size can grow while the file is read.
        total += chunk.size();
        if (total > limits.maxFileBytes)
            return Fail(error, TooLargeText(path, limits.maxFileBytes));
        if (!decoder)
            decoder.reset(QTextCodec::codecForUtfText(chunk, codec)->makeDecoder());
        // What is pending holds no line feed: only the new text is searched, so a long line
        // costs its length once, not once per piece.
        const int searchFrom = pending.size();
        pending += decoder->toUnicode(chunk);
        anyText = anyText || !pending.isEmpty();

        int start = 0;
        for (int end = pending.indexOf(QLatin1Char('\n'), searchFrom); end >= 0;
             start = end + 1, end = pending.indexOf(QLatin1Char('\n'), start)) {
            int length = end - start;
            if (length > 0 && pending.at(end - 1) == QLatin1Char('\r'))
                --length;
            if (length > limits.maxLineLength)
                return lineTooLong();
            onLine(WellFormed(pending.mid(start, length)));
            ++lineNumber;
        }
        pending.remove(0, start);
        // One more for a CR whose LF is still to come.
        if (pending.size() > limits.maxLineLength + 1)
            return lineTooLong();
    }
    if (anyText) {
        if (pending.size() > limits.maxLineLength)
            return lineTooLong();
        onLine(WellFormed(pending));
    }
    return true;
}

} // namespace Kestrova
