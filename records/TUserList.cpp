#include "records/TUserList.h"

#include "records/textfilelines.h"

#include <QDir>
#include <QSaveFile>
#include <QTextCodec>

namespace Kestrova {

namespace {

bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool FitsLatin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

} // namespace

TUserList::~TUserList() = default;

bool TUserList::LoadFromFile(const QString &path, QString *error)
{
    Clear();
    // The list is written in Latin-1; only a byte-order mark selects a Unicode encoding.
    bool anyLine = false;
    const bool read = ReadTextFileLines(
        path, QTextCodec::codecForName("ISO-8859-1"), kUserListFileLimits,
        [this, &anyLine](const QString &line) {
            anyLine = true;
            TUser user;
            if (user.FromCsvLine(line))
                Append(user);
        },
        error);
    if (!read) {
        m_users = std::vector<TUser>();
        return false;
    }
    return !anyLine || !IsEmpty();
}

bool TUserList::SaveToFile(const QString &path, QString *error) const
{
    const QString refused = CsvError();
    if (!refused.isEmpty())
        return Fail(error, refused);

    QString text;
    for (const TUser &user : *this)
        text += user.ToCsv() + QLatin1Char('\n');
    // Names beyond Latin-1 would turn into "?": such a list is written in UTF-8, whose
    // byte-order mark tells the reader. So is a Latin-1 text whose first bytes the reader would
    // take for a byte-order mark (an ID starting with the characters 0xFF 0xFE, say).
    const QByteArray latin1 = FitsLatin1(text) ? text.toLatin1() : QByteArray();
    const bool asLatin1
        = latin1.size() == text.size() && !QTextCodec::codecForUtfText(latin1, nullptr);
    const QByteArray bytes = asLatin1 ? latin1 : QByteArray("\xEF\xBB\xBF") + text.toUtf8();

    // Written beside the old file and renamed over it, so a failed write keeps the old list.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return Fail(error, QStringLiteral("Cannot write %1: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Fail(
            error,
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason));
    }
    if (!file.commit())
        return Fail(error, QStringLiteral("Cannot write %1: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
    return true;
}

} // namespace Kestrova
