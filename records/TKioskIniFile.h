#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Kestrova {

// A "key=value" file as the kiosk keeps its e-mail and custom-data settings: a value is the plain
// text after the first "=" of its line, whatever it holds (",", ";", "=", quotes), with no quoting
// or escapes. Key and value are read without the spaces and tabs around them, as the settings
// library reads them, so a value can neither start nor end with one. The keys are those before
// any section header or under "[General]"; other lines (comments, blank lines, other sections)
// are kept as they are.
//
// A value set to what it already reads as keeps its line byte for byte, so a file read and written
// back without an edit is unchanged; a changed value keeps its line's place and the blanks
// around its "=", and a new key goes after the last one. The file keeps its line ends and its
// encoding (UTF-8, with or without a byte-order mark, or Latin-1 when the bytes are not UTF-8); a
// new file starts with "[General]".
//
// The object holds the file's lines: Reload reads them from the file, Save writes them back.
class TKioskIniFile
{
public:
    TKioskIniFile() = default;
    explicit TKioskIniFile(const QString &path);

    QString FileName() const { return path; }

    // Reads the file again; a file that does not exist reads as empty. False, with nothing
    // changed, when it exists and cannot be read.
    [[nodiscard]] bool Reload();
    // Writes the lines to the file; false when it cannot be written whole.
    [[nodiscard]] bool Save() const;

    // The lines from bytes, and the bytes of the lines.
    void Parse(const QByteArray &bytes);
    QByteArray Bytes() const;

    bool Contains(const QString &key) const;
    // The text of the key's last line, without blanks around it; the default when there is none.
    QString Value(const QString &key, const QString &defaultValue = QString()) const;
    // As the settings library reads them: false for an empty text, "0" and "false" in any case;
    // a number that does not read gives 0.
    bool BoolValue(const QString &key, bool defaultValue) const;
    int IntValue(const QString &key, int defaultValue) const;
    double DoubleValue(const QString &key, double defaultValue) const;

    void SetValue(const QString &key, const QString &value);
    // Written as "true" or "false" and as decimal text; a line that already reads as the value
    // stays as it is ("1" for true, "07" for 7).
    void SetBool(const QString &key, bool value);
    void SetInt(const QString &key, qint64 value);
    void Remove(const QString &key);
    // Forgets every line.
    void Clear();
    // The keys, each once, in ascending order.
    QStringList Keys() const;

private:
    struct TLine
    {
        // Without its line end.
        QString text;
        // Empty for a line that holds no key of the file.
        QString key;
        // The line ends in CR LF.
        bool crlf = false;
    };
    enum class TEncoding { Utf8, Utf8WithMark, Latin1 };

    // The index of the key's last line, or -1.
    int LastLine(const QString &key) const;
    // Where a new key line goes.
    int InsertionPoint();
    static QString ValueOf(const TLine &line);

    QString path;
    QList<TLine> lines;
    TEncoding encoding = TEncoding::Utf8;
    // New lines end as the file's first line does.
    bool crlf = false;
    bool finalLineEnd = true;
};

} // namespace Kestrova
