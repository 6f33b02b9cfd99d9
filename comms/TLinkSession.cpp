/*
 * Tracks the login held on a link and decides from each answer whether to log in again or give up.
 * A grant sets the level, later refusals mark a login as due, and too many in a row clear the
 * level. The level and PINs for that login sit under a mutex, the flags are atomics, and the
 * refusal count has neither.
 */
#include "comms/TLinkSession.h"

#include "comms/accesslevel.h"
#include "comms/kioskverdict.h"

#include <QDebug>

namespace Kestrova {

void TLinkSession::Forget()
{
    grantedLevel = kNoGrantedAccessLevel;
    loggedIn = false;
    due = false;
    refusals = 0;
    std::lock_guard<std::mutex> lock(loginMutex);
    loginLevel = 0;
    loginPins.clear();
    passwordChanged = false;
}

void TLinkSession::SetLogin(int level, const QString &pin)
{
    std::lock_guard<std::mutex> lock(loginMutex);
    loginLevel = level;
    loginPins = QStringList{pin};
    passwordChanged = false;
}

int TLinkSession::LoginLevel() const
{
    std::lock_guard<std::mutex> lock(loginMutex);
    return loginLevel;
}

QStringList TLinkSession::LoginPins() const
{
    std::lock_guard<std::mutex> lock(loginMutex);
    return loginPins;
}

// After an uncertain write of B over A the list is B, A; removing the pin first keeps it from
// appearing twice.
void TLinkSession::PasswordWritten(const QString &pin, bool certain)
{
    std::lock_guard<std::mutex> lock(loginMutex);
    passwordChanged = true;
    if (certain) {
        loginPins = QStringList{pin};
        return;
    }
    // The value written first; the others the kiosk may still hold.
    loginPins.removeAll(pin);
    loginPins.prepend(pin);
}

bool TLinkSession::PasswordChangedHere() const
{
    std::lock_guard<std::mutex> lock(loginMutex);
    return passwordChanged;
}

// The password-changed mark stays set, so a later refused login can still mention it.
void TLinkSession::RestoredWith(const QString &pin)
{
    std::lock_guard<std::mutex> lock(loginMutex);
    loginPins = QStringList{pin};
}

void TLinkSession::Granted(int level)
{
    grantedLevel = level;
    if (level <= 0) {
        loggedIn = false;
        due = false;
    }
}

// Without a granted level the request to stand is ignored.
void TLinkSession::SetLoggedIn(bool standing)
{
    loggedIn = standing && Held();
}

bool TLinkSession::NoteAnswer(const TCommsReply &reply)
{
    // Failed transfers and login answers leave the refusal count as it is.
    if (!Held() || !reply.Success()
        || reply.Command().Text().startsWith(QLatin1String("login.cgi")))
        return false;
    const TKioskVerdict verdict = ReadVerdict(reply);
    if (verdict.kind != TKioskVerdict::Refused || verdict.error != AccessDeniedText()) {
        refusals = 0;
        return false;
    }
    // The kiosk no longer holds the login (it keeps one per connection, or forgot it).
    ++refusals;
    // With MaxRestores at 2, the first and second refusals in a row ask for a login and the third
    // ends it; any other verdict starts the count again.
    if (refusals <= MaxRestores) {
        due = true;
        return false;
    }
    qWarning().noquote()
        << QStringLiteral("The kiosk refused %1 requests in a row after logins").arg(refusals);
    grantedLevel = 0;
    loggedIn = false;
    return true;
}

} // namespace Kestrova
