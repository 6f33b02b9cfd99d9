#pragma once

#include "comms/TCommsReply.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace Kestrova {

// The login the kiosk holds for the link, beside the transport that carries it: the level it
// granted, whether the login stands (granted, and the kiosk answered the first polls after it),
// the level and PIN a new connection logs in with again (which follow a password the program
// writes to the kiosk), a login due again before the next request, and the refusals for want of
// a login since the kiosk last served a request. A link that opens or closes holds none of it.
//
// One object per connection manager; its transports, its request catalogue and its polls read
// and write this one. Written in the link's thread; every getter is safe from any thread.
class TLinkSession
{
public:
    // Re-logins in a row that the kiosk answers with "Access Denied" again; the next refusal
    // ends the link as a failed login.
    static constexpr int MaxRestores = 2;

    TLinkSession() = default;
    TLinkSession(const TLinkSession &) = delete;
    TLinkSession &operator=(const TLinkSession &) = delete;

    // The link opened or closed.
    void Forget();

    // The kiosk answered a login with this level (0: none granted).
    void Granted(int level);
    // The level of the last login on the link; kNoGrantedAccessLevel before any.
    int GrantedLevel() const { return grantedLevel; }
    // A login was granted on the link and not lost since.
    bool Held() const { return grantedLevel > 0; }
    // The login stands: granted, and the kiosk answered the first polls after it.
    void SetLoggedIn(bool standing);
    bool LoggedIn() const { return loggedIn; }

    // The next request logs in again first.
    bool Due() const { return due; }
    void SetDue(bool again) { due = again; }

    // The login the kiosk granted, as asked: a re-login asks for that level again with that PIN.
    void SetLogin(int level, const QString &pin);
    int LoginLevel() const;
    // The PINs a re-login tries, in turn: the one the kiosk took last, or, after a write of the
    // login's own password whose outcome is unknown, the value written and then the old one.
    QStringList LoginPins() const;
    // The program wrote the login's own password item: the kiosk took it (certain), or the
    // outcome is unknown.
    void PasswordWritten(const QString &pin, bool certain);
    // The program changed the login's password on the kiosk in this session (for certain or
    // perhaps): a refused re-login says so.
    bool PasswordChangedHere() const;
    // A re-login was granted with this PIN: the kiosk holds it.
    void RestoredWith(const QString &pin);

    // The kiosk's answer to a request that is not a login, as far as the login goes: a refusal
    // for want of one makes the next request log in again, a bounded number of times. True when
    // the refusals are past that number: the link must end as a failed login.
    bool NoteAnswer(const TCommsReply &reply);

private:
    std::atomic<int> grantedLevel{-1};
    std::atomic<bool> loggedIn{false};
    std::atomic<bool> due{false};
    int refusals = 0;

    mutable std::mutex loginMutex;
    int loginLevel = 0;
    QStringList loginPins;
    bool passwordChanged = false;
};

} // namespace Kestrova
