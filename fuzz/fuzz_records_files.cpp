// Feeds arbitrary bytes, as files, to the readers of log files and user-list files and checks
// them against reading the same bytes whole: the rows and users read line by line are exactly
// those of the whole text, the line reader hands over exactly the text's lines or fails only
// beyond its limits, and a user list written back reads back as the same users.
#include "foundation/TKVSettingsBase.h"
#include "records/TLog.h"
#include "records/TUserList.h"
#include "records/textfilelines.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QVector>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Kestrova;

namespace {

void Quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

QTemporaryDir *Folder()
{
    static const bool prepared = [] {
        qputenv("TZ", "UTC");
        qInstallMessageHandler(Quiet);
        TKVSettingsBase::SetClock(
            [] { return QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::LocalTime); });
        return true;
    }();
    // Removed with its files when the run ends.
    static QTemporaryDir folder;
    Q_UNUSED(prepared);
    return &folder;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

// The file's text as a whole-file reader sees it, with unpaired surrogates replaced.
QString WholeText(const QByteArray &bytes, QTextCodec *codec)
{
    // toUcs4() replaces them; fromUcs4() would also drop a leading U+FEFF, so not that way back.
    QString text;
    for (const uint c : QTextCodec::codecForUtfText(bytes, codec)->toUnicode(bytes).toUcs4()) {
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(c);
        }
    }
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

bool SameUsers(const TUserList &a, const TUserList &b)
{
    if (a.Size() != b.Size())
        return false;
    for (int i = 0; i < a.Size(); ++i) {
        if (a.At(i).ID() != b.At(i).ID() || a.At(i).FirstName() != b.At(i).FirstName()
            || a.At(i).LastName() != b.At(i).LastName() || a.At(i).Type() != b.At(i).Type())
            return false;
    }
    return true;
}

void CheckLineReader(const QString &path, const QByteArray &bytes, const uint8_t *data, size_t size)
{
    // Small limits taken from the input, so that both are reached.
    const TTextFileLimits limits{size > 0 ? qint64(data[0]) * 8 : 0, size > 1 ? int(data[1]) : 0};
    QTextCodec *latin1 = QTextCodec::codecForName("ISO-8859-1");
    QStringList lines;
    QString error;
    const bool read = ReadTextFileLines(
        path, latin1, limits, [&lines](const QString &line) { lines << line; }, &error);

    const QString text = WholeText(bytes, latin1);
    const QStringList whole = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    bool withinLimits = bytes.size() <= limits.maxFileBytes;
    for (const QString &line : whole)
        withinLimits = withinLimits && line.size() <= limits.maxLineLength;
    Require(read == withinLimits);
    Require(read ? lines == whole : !error.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryDir *folder = Folder();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString path = folder->filePath(QStringLiteral("input.txt"));
    WriteFile(path, bytes);

    CheckLineReader(path, bytes, data, size);

    TLog log;
    QString error;
    Require(log.ReadFile(path, QString(), &error));
    const TLog whole(QString(), WholeText(bytes, QTextCodec::codecForLocale()));
    Require(log.Size() == whole.Size() && log.Name() == whole.Name());
    for (int i = 0; i < log.Size(); ++i)
        Require(log.Row(i).ToCsvLine() == whole.Row(i).ToCsvLine() && log.Row(i).IsValid());

    TUserList users;
    const bool loaded = users.LoadFromFile(path, &error);
    const QString text = WholeText(bytes, QTextCodec::codecForName("ISO-8859-1"));
    TUserList expected;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        TUser user;
        if (user.FromCsvLine(line))
            expected.Append(user);
    }
    Require(SameUsers(users, expected));
    Require(loaded == (text.isEmpty() || !expected.IsEmpty()));
    Require(users.CsvError().isEmpty());

    const QString copy = folder->filePath(QStringLiteral("copy.txt"));
    Require(users.SaveToFile(copy, &error));
    TUserList reread;
    Require(reread.LoadFromFile(copy, &error) || users.IsEmpty());
    Require(SameUsers(reread, users));
    return 0;
}
