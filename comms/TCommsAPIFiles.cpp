#include "comms/TCommsAPI.h"

#include "comms/TDirectoryListing.h"
#include "comms/linkcipher.h"

#include <QFile>
#include <QSaveFile>

namespace Kestrova {

namespace {

// Every byte outside the unreserved characters as "%" and two upper-case hex digits.
QString PercentEncodedBytes(const QByteArray &data)
{
    return QString::fromLatin1(data.toPercentEncoding());
}

} // namespace

TCommsManagerResult TCommsAPI::FileRead(const QString &path, int retries)
{
    TCommsCommand command = MakeCommand(QStringLiteral("FR.cgi"));
    // A path cut short would read another file.
    command.AddWholeArgument(QStringLiteral("P"), path, true);
    command.SetAcceptsFileData(true);
    command.SetRetries(retries);
    return Send(command);
}

TCommsManagerResult TCommsAPI::FileRemove(const QString &path)
{
    TCommsCommand command = MakeCommand(QStringLiteral("FO.cgi"));
    command.AddArgument(QString(), QStringLiteral("RM"), true);
    command.AddWholeArgument(QStringLiteral("P"), path, true);
    return Send(command);
}

TCommsManagerResult TCommsAPI::FileWrite(const QString &path, const QByteArray &data, bool encrypt)
{
    QByteArray bytes = data;
    if (encrypt && !EncryptData(data, &bytes))
        return TCommsManagerResult(false, QStringLiteral("Unable to encrypt file"));

    TCommsCommandLong write = MakeLongCommand();
    write.start.SetText(QStringLiteral("FW.cgi"));
    write.start.AddArgument(QStringLiteral("M"), QStringLiteral("s"), true);
    if (encrypt)
        write.start.AddArgument(QString(), QStringLiteral("E"), true);
    write.start.AddWholeArgument(QStringLiteral("P"), path, true);
    write.middle.SetText(QStringLiteral("FW.cgi"));
    write.middle.AddArgument(QStringLiteral("M"), QStringLiteral("a"), true);
    write.end.SetText(QStringLiteral("FW.cgi"));
    write.end.AddArgument(QStringLiteral("M"), QStringLiteral("f"), true);
    write.argumentName = QStringLiteral("D");
    // Already encoded: the pieces are cut between escapes, never inside one.
    write.argumentValue = PercentEncodedBytes(bytes);
    write.percentEncode = false;

    // The start request carries the path whole and at least one escape of the data; a path
    // that leaves no room for them would be cut or send nothing.
    const int room = write.start.MaxLength() - write.start.Text().size() - int(sizeof("&D=") - 1);
    if (!write.start.IsValid() || room < 3)
        return TCommsManagerResult(false, QStringLiteral("Command Invalid"));
    return SendCommandLongBlocking(write);
}

TCommsManagerResult TCommsAPI::ListDirectory(const QString &path, TDirectoryListing &listing)
{
    TCommsCommand command = MakeCommand(QStringLiteral("FO.cgi"));
    command.AddArgument(QString(), QStringLiteral("LS"), true);
    command.AddWholeArgument(QStringLiteral("P"), path, true);
    const TCommsManagerResult result = Send(command);
    if (result.Success())
        listing = TDirectoryListing::FromReply(result.Data());
    return result;
}

bool TCommsAPI::IsFatalFileError(const TCommsManagerResult &result)
{
    const QString text = result.DeviceErrorString();
    return text.contains(QLatin1String("SDCard Missing"))
           || text.contains(QLatin1String("Timed Out"))
           || text.contains(QLatin1String("Access Denied"));
}

bool TCommsAPI::FileAbsent(const TCommsManagerResult &read)
{
    return read.KioskRefused() && !IsFatalFileError(read);
}

TCommsManagerResult TCommsAPI::DownloadFileTo(const QString &path, const QString &localPath)
{
    TCommsManagerResult result = FileRead(path, 0);
    if (!result.Success())
        return result;
    // Written beside the target and renamed over it only once whole, so a full disk or a
    // failed close never leaves a truncated file under the target's name.
    QSaveFile file(localPath);
    const QByteArray data = result.Data();
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        result.SetResult(false, QStringLiteral("Unable to save file"));
    return result;
}

} // namespace Kestrova
