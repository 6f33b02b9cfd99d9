/*
 * Logs in to the kiosk by challenge and answer and keeps the link session in step with the
 * outcome. A login fetches a key, computes an answer from it and, below or outside factory level,
 * from the PIN, then takes the granted level from the reply. Login does this with requests it
 * waits for and records the PIN that worked. RestoreSession repeats the exchange through
 * callbacks, trying the session's passwords in turn. Answered spots a write of the login's own
 * password and tells the session, so that later logins can use it.
 */
#include "comms/TCommsAPI.h"

#include "comms/accesslevel.h"
#include "comms/loginconstants.h"

#include "records/configitemlimits.h"
#include "records/kioskitems.h"

#include <QDebug>
#include <QUrlQuery>

#include <QXmlStreamReader>

#include <algorithm>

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
            // An element of the right name without the attribute leaves the earlier value in
            // place.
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
    // The cast to unsigned makes negative numbers wrap: "65537" gives 1 and "-1" gives 65535.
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

// Failure shows as an empty key, whether the request failed or the reply held no key; callers test
// the key, not errorText.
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

// The factory answer depends on the key alone and ignores the PIN. Other levels combine the low 16
// bits of both, and a PIN that is no number enters as 0. The answer is sent as decimal text from 0
// to 65535.
QString TCommsAPI::LoginAnswerTo(const QString &key, int level, const QString &pin)
{
    const TLoginConstants constants = KioskLoginConstants();
    const quint16 challenge = LowWord(key);
    quint16 answer;
    if (level == int(kAccessFactory))
        answer = LoginKeyTransform(challenge, constants);
    else
        answer = quint16(LoginAnswer(LowWord(pin), challenge, constants) & 0xFFFFu);
    return QString::number(answer);
}

QString TCommsAPI::ChangedPasswordText()
{
    return QStringLiteral(
        "The kiosk's password for this login was changed from this program and the kiosk "
        "refused to log in again. Set the password on the kiosk in \"Password for Kestrova "
        "Login\" on the Setup page, then connect again.");
}

// Returns the level named in the kiosk's reply, not the one asked for; 0 means no access, and only
// then is errorText filled.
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
        // Clears a level left by an earlier login, so that it does not outlast this failed
        // attempt.
        SetGrantedAccessLevel(0);
        return false;
    }

    const TCommsManagerSettings settings = Settings();
    const int level = settings.AccessLevel();
    const int granted = SendLogin(LoginAnswerTo(key, level, settings.UserPin()), level, errorText);
    // Kept until the link closes: it caps what later requests may change, and a new connection
    // logs in again as this one did.
    SetGrantedAccessLevel(granted);
    // Only a login the kiosk accepted is recorded, since RestoreSession answers with what the
    // session holds.
    if (granted != 0)
        LinkSession().SetLogin(level, settings.UserPin());
    return granted != 0;
}

void TCommsAPI::RestoreSession(const TCommsBase::TExchange &exchange,
                               std::function<void(bool, QString)> done)
{
    int level = LinkSession().LoginLevel();
    QStringList pins = LinkSession().LoginPins();
    // A login the catalogue did not make itself: as the link settings ask.
    if (level == 0 || pins.isEmpty()) {
        level = Settings().AccessLevel();
        pins = QStringList{Settings().UserPin()};
    }
    RestoreWith(exchange, level, pins, 0, done);
}

// Tries pins.at(at) and calls itself with the next index on a refusal. With two passwords, a
// refusal at index 0 moves on to 1, and one at index 1 ends the search because 1 + 1 is not below
// 2. Each path ends in one call to done, provided the exchanges deliver their replies.
void TCommsAPI::RestoreWith(const TCommsBase::TExchange &exchange, int level,
                            const QStringList &pins, int at,
                            const std::function<void(bool, QString)> &done)
{
    // Capturing by value copies the exchange, the passwords and done, which must outlive this
    // call; this is captured as a bare pointer, so the object has to live until the reply arrives.
    exchange(MakeCommand(QStringLiteral("login.cgi?getKey")), [=](TCommsReply keyReply) {
        const TCommsManagerResult keyResult(keyReply);
        const QString key = keyResult.Success() ? ParseGetKey(keyResult.Data()) : QString();
        // Without a key no password can be judged, so the remaining ones are not tried.
        if (key.isEmpty()) {
            SetGrantedAccessLevel(0);
            done(false, keyResult.ErrorString());
            return;
        }
        const TCommsCommand login = MakeLoginCommand(LoginAnswerTo(key, level, pins.at(at)), level);
        exchange(login, [=](TCommsReply reply) {
            const TCommsManagerResult result(reply);
            const int granted
                = result.Success() ? AccessLevelFromName(ParseLoginLevel(result.Data())) : 0;
            if (granted != 0) {
                SetGrantedAccessLevel(granted);
                LinkSession().RestoredWith(pins.at(at));
                done(true, QString());
                return;
            }
            // The kiosk answered and took not this one: the next the kiosk may hold.
            const bool answered = reply.Success();
            // Silence says nothing about the password, so only an answered attempt moves on to the
            // next, which fetches a new key of its own.
            if (answered && at + 1 < pins.size()) {
                RestoreWith(exchange, level, pins, at + 1, done);
                return;
            }
            SetGrantedAccessLevel(0);
            if (answered && LinkSession().PasswordChangedHere())
                done(false, ChangedPasswordText());
            else
                done(false, result.ErrorString());
        });
    });
}

// Acts on a write that succeeded or got no answer, because the kiosk may have taken the latter; a
// write it refused changes nothing here.
void TCommsAPI::Answered(const TCommsCommand &command, const TCommsManagerResult &result)
{
    // The clamp keeps a negative level from becoming a huge unsigned one in the cast.
    const int item = LoginPasswordItem(quint32(std::max(0, LinkSession().GrantedLevel())));
    if (item < 0 || (!result.Success() && !result.Unanswered()))
        return;
    const QString text = command.Text();
    if (!text.startsWith(QLatin1String("config.cgi?")))
        return;
    const QUrlQuery query(text.mid(text.indexOf(QLatin1Char('?')) + 1));
    if (query.queryItemValue(QStringLiteral("setItem")) != QString::number(item)
        || !query.hasQueryItem(QStringLiteral("value")))
        return;
    // The kiosk checks the login's password at once: a later login answers with this one.
    const QString pin = query.queryItemValue(QStringLiteral("value"), QUrl::FullyDecoded);
    // The flag separates a confirmed write from one that only may have happened.
    LinkSession().PasswordWritten(pin, result.Success());
    qDebug().noquote() << (result.Success()
                               ? QStringLiteral("The login's own password was written")
                               : QStringLiteral("The login's own password may have been written"));
    emit LoginPasswordWritten(result.Success());
}

// A failed request and a reply without the key both return an empty string.
QString TCommsAPI::GetServerKey()
{
    const TCommsManagerResult result = Send(QStringLiteral("login.cgi?getServerKey"));
    return result.Success() ? ParseGetServerKey(result.Data()) : QString();
}

} // namespace Kestrova
