#include "records/TUserList.h"

#include <QFile>
#include <QSaveFile>
#include <QTextCodec>

namespace Kestrova {

TUserList::~TUserList() = default;

bool TUserList::LoadFromFile(const QString& path)
{
    Clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    // The list is written in Latin-1; only a byte-order mark selects a Unicode encoding.
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("ISO-8859-1"));
    QString text = codec->toUnicode(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text.isEmpty())
        return true;

    for (const QString& line : text.split(QLatin1Char('\n'))) {
        TUser user;
        if (user.FromCsvLine(line))
            Append(user);
    }
    return !IsEmpty();
}

bool TUserList::SaveToFile(const QString& path) const
{
    QString text;
    for (const TUser& user : *this)
        text += user.ToCsv() + QLatin1Char('\n');
    const QByteArray bytes = text.toLatin1();

    // Written beside the old file and renamed over it, so a failed write keeps the old list.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace Kestrova
