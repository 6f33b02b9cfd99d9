#include "records/TKioskIniFile.h"

#include <QFile>
#include <QTextCodec>

#include <algorithm>

namespace Kestrova {

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");
const int Utf8Mib = 106;
const QString TopLevelSection = QStringLiteral("General");

bool IsComment(const QString &trimmed)
{
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// The section a header line opens; a null text for any other line.
QString SectionOf(const QString &trimmed)
{
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('['))
        && trimmed.endsWith(QLatin1Char(']')))
        return trimmed.mid(1, trimmed.size() - 2);
    return QString();
}

// A value stays on its line.
QString OneLine(QString value)
{
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    return value;
}

// The blanks that the settings library drops around a key and a value.
bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString TrimBlanks(const QString &text)
{
    int start = 0;
    int end = text.size();
    while (start < end && IsBlank(text.at(start)))
        ++start;
    while (end > start && IsBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool ReadsAsTrue(const QString &text)
{
    return !text.isEmpty() && text != QLatin1String("0")
           && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

} // namespace

TKioskIniFile::TKioskIniFile(const QString &path) : path(path)
{
    // A file that cannot be read reads as empty here; a caller that must know calls Reload.
    static_cast<void>(Reload());
}

bool TKioskIniFile::Reload()
{
    QFile file(path);
    if (!file.exists()) {
        Parse(QByteArray());
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Parse(file.readAll());
    return true;
}

bool TKioskIniFile::Save() const
{
    const QByteArray bytes = Bytes();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool whole = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return whole && file.error() == QFileDevice::NoError;
}

void TKioskIniFile::Parse(const QByteArray &bytes)
{
    lines.clear();
    crlf = false;
    QByteArray body = bytes;
    encoding = TEncoding::Utf8;
    if (body.startsWith(Utf8Mark)) {
        body.remove(0, Utf8Mark.size());
        encoding = TEncoding::Utf8WithMark;
    }
    // With the size given, so that a zero byte does not end the text, and keeping a second mark
    // at the start as the character it is (QString::fromUtf8 would drop it).
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text
        = QTextCodec::codecForMib(Utf8Mib)->toUnicode(body.constData(), body.size(), &state);
    // Bytes that are not UTF-8 are the kiosk's own code page, read as Latin-1 so that each byte
    // comes back as it was.
    if (text.toUtf8() != body) {
        text = QString::fromLatin1(bytes.constData(), bytes.size());
        encoding = TEncoding::Latin1;
    }
    finalLineEnd = text.isEmpty() || text.endsWith(QLatin1Char('\n'));
    QStringList pieces = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')) || text.isEmpty())
        pieces.removeLast();

    QString section;
    for (int i = 0; i < pieces.size(); ++i) {
        QString &piece = pieces[i];
        TLine line;
        // A CR is part of a line end only before a line feed.
        const bool ended = i + 1 < pieces.size() || finalLineEnd;
        line.crlf = ended && piece.endsWith(QLatin1Char('\r'));
        if (line.crlf)
            piece.chop(1);
        line.text = piece;
        const QString trimmed = piece.trimmed();
        const QString header = SectionOf(trimmed);
        const int equals = piece.indexOf(QLatin1Char('='));
        if (!header.isNull() && equals < 0) {
            section = header;
        } else if ((section.isEmpty() || section == TopLevelSection) && equals > 0
                   && !IsComment(trimmed)) {
            line.key = piece.left(equals).trimmed();
        }
        lines.append(line);
    }
    if (!lines.isEmpty())
        crlf = lines.first().crlf;
}

QByteArray TKioskIniFile::Bytes() const
{
    QString text;
    for (int i = 0; i < lines.size(); ++i) {
        text += lines.at(i).text;
        if (i + 1 < lines.size() || finalLineEnd)
            text += lines.at(i).crlf ? QLatin1String("\r\n") : QLatin1String("\n");
    }
    if (encoding == TEncoding::Latin1) {
        const bool fits
            = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
        if (fits)
            return text.toLatin1();
    }
    const QByteArray utf8 = text.toUtf8();
    // A line that an edit brought to the top may start with the mark's character: read again,
    // a first mark is taken as the file's, so that character keeps its place behind one.
    const bool marked = encoding == TEncoding::Utf8WithMark || text.startsWith(QChar(0xFEFF));
    return marked ? Utf8Mark + utf8 : utf8;
}

QString TKioskIniFile::ValueOf(const TLine &line)
{
    return TrimBlanks(line.text.mid(line.text.indexOf(QLatin1Char('=')) + 1));
}

int TKioskIniFile::LastLine(const QString &key) const
{
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).key.isEmpty() && lines.at(i).key == key)
            return i;
    }
    return -1;
}

bool TKioskIniFile::Contains(const QString &key) const
{
    return LastLine(key) >= 0;
}

QString TKioskIniFile::Value(const QString &key, const QString &defaultValue) const
{
    const int line = LastLine(key);
    return line < 0 ? defaultValue : ValueOf(lines.at(line));
}

bool TKioskIniFile::BoolValue(const QString &key, bool defaultValue) const
{
    return Contains(key) ? ReadsAsTrue(Value(key)) : defaultValue;
}

int TKioskIniFile::IntValue(const QString &key, int defaultValue) const
{
    return Contains(key) ? Value(key).toInt() : defaultValue;
}

double TKioskIniFile::DoubleValue(const QString &key, double defaultValue) const
{
    return Contains(key) ? Value(key).toDouble() : defaultValue;
}

int TKioskIniFile::InsertionPoint()
{
    int afterKeys = -1;
    int general = -1;
    int firstHeader = -1;
    QString section;
    for (int i = 0; i < lines.size(); ++i) {
        const QString header = SectionOf(lines.at(i).text.trimmed());
        if (lines.at(i).key.isEmpty() && !header.isNull()) {
            section = header;
            if (firstHeader < 0)
                firstHeader = i;
            if (header == TopLevelSection && general < 0)
                general = i;
        }
        if (!lines.at(i).key.isEmpty())
            afterKeys = i + 1;
    }
    if (afterKeys >= 0)
        return afterKeys;
    if (general >= 0)
        return general + 1;
    if (lines.isEmpty()) {
        // A new file, as the settings library has always started one.
        TLine header;
        header.text = QLatin1Char('[') + TopLevelSection + QLatin1Char(']');
        lines.append(header);
        return 1;
    }
    return firstHeader >= 0 ? firstHeader : lines.size();
}

void TKioskIniFile::SetValue(const QString &key, const QString &value)
{
    const int last = LastLine(key);
    if (last >= 0 && ValueOf(lines.at(last)) == TrimBlanks(value))
        return;
    const QString text = TrimBlanks(OneLine(value));
    if (last >= 0) {
        TLine &line = lines[last];
        // The blanks around the "=" stay as they were written.
        int start = line.text.indexOf(QLatin1Char('=')) + 1;
        while (start < line.text.size() && IsBlank(line.text.at(start)))
            ++start;
        line.text = line.text.left(start) + text;
        // One line per key from now on.
        for (int i = last - 1; i >= 0; --i) {
            if (lines.at(i).key == key)
                lines.removeAt(i);
        }
        return;
    }
    TLine line;
    line.key = OneLine(key).trimmed();
    line.text = line.key + QLatin1Char('=') + text;
    line.crlf = crlf;
    const int at = InsertionPoint();
    lines.insert(at, line);
}

void TKioskIniFile::SetBool(const QString &key, bool value)
{
    if (Contains(key) && ReadsAsTrue(Value(key)) == value)
        return;
    SetValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void TKioskIniFile::SetInt(const QString &key, qint64 value)
{
    bool ok = false;
    const qint64 held = Value(key).trimmed().toLongLong(&ok);
    if (Contains(key) && ok && held == value)
        return;
    SetValue(key, QString::number(value));
}

void TKioskIniFile::Remove(const QString &key)
{
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).key == key && !key.isEmpty())
            lines.removeAt(i);
    }
}

void TKioskIniFile::Clear()
{
    lines.clear();
    encoding = TEncoding::Utf8;
    crlf = false;
    finalLineEnd = true;
}

QStringList TKioskIniFile::Keys() const
{
    QStringList keys;
    for (const TLine &line : lines) {
        if (!line.key.isEmpty())
            keys << line.key;
    }
    keys.removeDuplicates();
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace Kestrova
