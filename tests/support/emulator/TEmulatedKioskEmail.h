#pragma once

#include "TKioskEmulator.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

class TEmulatedSDCard;

// The kiosk's e-mail notifications, served through a TKioskEmulator on a TEmulatedSDCard: the
// configuration files live under "sd:\EMAILS\" on the card (read, written and removed with the
// card's own requests), and "email.cgi" answers "reload" (fails when one of the four uploaded
// files is missing), "default" (puts the kiosk's own files back) and the sample mails "LMT",
// "LOG" and "FML". Installing it replaces the handler of "email.cgi". Every member is safe to
// call from any thread.
class TEmulatedKioskEmail
{
public:
    TEmulatedKioskEmail(TKioskEmulator &emulator, TEmulatedSDCard &card);

    TEmulatedKioskEmail(const TEmulatedKioskEmail &) = delete;
    TEmulatedKioskEmail &operator=(const TEmulatedKioskEmail &) = delete;

    // "sd:\EMAILS\" and the name.
    static QString Path(const QString &name);
    // The kiosk's own files as "default" writes them: the SMTP account, the over-limit and the
    // log mail, and with the optional ones also the formal-test and test mails.
    static QByteArray DefaultFile(const QString &name);
    // Puts the default files on the card; without the optional ones "EMAILFML.TXT" and
    // "EMAILTST.TXT" are left as they are.
    void AddDefaultFiles(bool withOptional);

    // The words received ("reload", "LMT", ...), in order.
    QStringList Commands() const;
    // This word fails with the kiosk's error text.
    void Refuse(const QString &word, const QString &errorText);

private:
    TEmulatorAnswer Serve(const TEmulatorRequest &request);

    TEmulatedSDCard &card;
    mutable QMutex mutex;
    QStringList commands;
    QHash<QString, QString> refused;
};
