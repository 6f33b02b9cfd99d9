#include "comms/TCommsAPI.h"

#include "comms/accesslevel.h"
#include "comms/loginconstants.h"

#include "records/configitemlimits.h"

#include <QXmlStreamReader>

namespace Kestrova {

namespace {

// The "value" attribute of the last element of that name; what was found before the first XML
// error counts, the error itself does not.
QString ScanValue(const QByteArray &body, const QString &element)
{
    QString value;
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (attributes.hasAttribute(QStringLiteral("value")))
                value = attributes.value(QStringLiteral("value")).toString();
        }
    }
    return value;
}

// A decimal number cut to its low 16 bits; 0 when the text is no number.
quint16 LowWord(const QString &text)
{
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    return ok ? quint16(quint64(number) & 0xFFFFu) : quint16(0);
}

} // namespace

QString TCommsAPI::ParseGetKey(const QByteArray &body)
{
    return ScanValue(body, QStringLiteral("getKey"));
}

QString TCommsAPI::ParseLoginLevel(const QByteArray &body)
{
    return ScanValue(body, QStringLiteral("password"));
}

QString TCommsAPI::ParseGetServerKey(const QByteArray &body)
{
    return ScanValue(body, QStringLiteral("getServerKey"));
}

QString TCommsAPI::GetLoginKey(QString &errorText)
{
    errorText.clear();
    const TCommsManagerResult result = Send(QStringLiteral("login.cgi?getKey"));
    const QString key = result.Success() ? ParseGetKey(result.Data()) : QString();
    if (key.isEmpty())
        errorText = result.ErrorString();
    return key;
}

TCommsCommand TCommsAPI::MakeLoginCommand(const QString &answer, int level) const
{
    TCommsCommand command
        = MakeCommand(level == int(kAccessFactory) ? QStringLiteral("login.cgi?factory")
                                                   : QStringLiteral("login.cgi?hashed"));
    command.AddWholeArgument(QStringLiteral("password"), answer, true);
    return command;
}

QString TCommsAPI::LoginAnswerTo(const QString &key) const
{
    const TCommsManagerSettings settings = Settings();
    const int level = settings.AccessLevel();
    const TLoginConstants constants = KioskLoginConstants();
    const quint16 challenge = LowWord(key);
    quint16 answer;
    if (level == int(kAccessFactory))
        answer = LoginKeyTransform(challenge, constants);
    else
        answer = quint16(LoginAnswer(LowWord(settings.UserPin()), challenge, constants) & 0xFFFFu);
    return QString::number(answer);
}

int TCommsAPI::SendLogin(const QString &answer, int level, QString &errorText)
{
    errorText.clear();
    const TCommsManagerResult result = Send(MakeLoginCommand(answer, level));
    const int granted = result.Success() ? AccessLevelFromName(ParseLoginLevel(result.Data())) : 0;
    if (granted == 0)
        errorText = result.ErrorString();
    return granted;
}

bool TCommsAPI::Login(QString &errorText)
{
    const QString key = GetLoginKey(errorText);
    if (key.isEmpty()) {
        SetGrantedAccessLevel(0);
        return false;
    }

    const int granted = SendLogin(LoginAnswerTo(key), Settings().AccessLevel(), errorText);
    // Kept until the link closes: it caps what later requests may change.
    SetGrantedAccessLevel(granted);
    return granted != 0;
}

void TCommsAPI::RestoreSession(const TCommsBase::TExchange &exchange,
                               std::function<void(bool, QString)> done)
{
    exchange(MakeCommand(QStringLiteral("login.cgi?getKey")),
             [this, exchange, done](TCommsReply reply) {
                 AnswerChallenge(TCommsManagerResult(reply), exchange, done);
             });
}

void TCommsAPI::AnswerChallenge(const TCommsManagerResult &keyResult,
                                const TCommsBase::TExchange &exchange,
                                const std::function<void(bool, QString)> &done)
{
    const QString key = keyResult.Success() ? ParseGetKey(keyResult.Data()) : QString();
    if (key.isEmpty()) {
        SetGrantedAccessLevel(0);
        done(false, keyResult.ErrorString());
        return;
    }
    const TCommsCommand login = MakeLoginCommand(LoginAnswerTo(key), Settings().AccessLevel());
    exchange(login, [this, done](TCommsReply reply) {
        const TCommsManagerResult result(reply);
        const int granted
            = result.Success() ? AccessLevelFromName(ParseLoginLevel(result.Data())) : 0;
        SetGrantedAccessLevel(granted);
        done(granted != 0, granted != 0 ? QString() : result.ErrorString());
    });
}

QString TCommsAPI::GetServerKey()
{
    const TCommsManagerResult result = Send(QStringLiteral("login.cgi?getServerKey"));
    return result.Success() ? ParseGetServerKey(result.Data()) : QString();
}

} // namespace Kestrova
