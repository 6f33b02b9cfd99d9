/*
 * Answers "email.cgi" for an emulated kiosk whose mail settings are files on an emulated SD card.
 * Serve() records the first word of a request, applies a refusal set for it, and then either
 * checks the card's files, puts the default ones back or simply reports success. The mutex covers
 * the recorded words and the refusals, while the files belong to the card, which has to outlive
 * this object.
 */
#include "TEmulatedKioskEmail.h"

#include "TEmulatedSDCard.h"

namespace {

const char *const RequiredFiles[] = {"EMAILCFG.TXT", "EMAILLMT.TXT", "EMAILLOG.TXT"};
// "reload" wants one file more than RequiredFiles holds. On a card filled only by
// AddDefaultFiles(false) it therefore fails with "Missing EMAILFML.TXT".
const char *const UploadedFiles[]
    = {"EMAILCFG.TXT", "EMAILLMT.TXT", "EMAILLOG.TXT", "EMAILFML.TXT"};
const char *const OptionalFiles[] = {"EMAILFML.TXT", "EMAILTST.TXT"};

} // namespace

// TEmulatedKiosk registers a handler for the same CGI, so with both on one emulator the one
// constructed last serves it.
TEmulatedKioskEmail::TEmulatedKioskEmail(TKioskEmulator &emulator, TEmulatedSDCard &card)
    : card(card)
{
    emulator.SetHandler(QStringLiteral("email.cgi"),
                        [this](const TEmulatorRequest &request) { return Serve(request); });
}

QString TEmulatedKioskEmail::Path(const QString &name)
{
    return QStringLiteral("sd:\\EMAILS\\") + name;
}

// As the kiosk writes them: plain "key=value" lines without a section.
QByteArray TEmulatedKioskEmail::DefaultFile(const QString &name)
{
    if (name == QLatin1String("EMAILCFG.TXT"))
        return "usedefault=false\r\nhostname=127.0.0.1\r\nip=127.0.0.1\r\nport=25\r\nusername="
               "kiosk\r\n"
               "password=relay-pass\r\nauthenticate=true\r\nsecurity=0\r\n";
    // The message is percent-encoded to stay on one line of the file: %20 is a space and %0A a
    // line break, so this text has two lines.
    if (name == QLatin1String("EMAILLMT.TXT"))
        return "enabled=true\r\nfrom=kiosk@example.com\r\nsubject=Over limit\r\n"
               "message=Result%20over%20the%20limit%0Aat%20the%20kiosk\r\nto1=first@example.com\r\n"
               "to2=second@example.com\r\nlimit=3520\r\nhtmlBody=false\r\n";
    // Adjacent literals join without a separator, so "day=" and "20" form one entry; only the
    // written line ends divide entries.
    if (name == QLatin1String("EMAILLOG.TXT"))
        return "enabled=true\r\nfrom=kiosk@example.com\r\nsubject=Log\r\nmessage=Attached\r\n"
               "to1=logs@example.com\r\nclearLog=true\r\nperiod=monthly\r\nformat=Inline\r\nday="
               "20\r\n"
               "timeOfDay=0730\r\nhtmlBody=true\r\n";
    if (name == QLatin1String("EMAILFML.TXT"))
        return "enabled=false\r\nfrom=kiosk@example.com\r\nsubject=Formal test\r\nmessage=\r\n"
               "signatures=true\r\nwitness=false\r\n";
    if (name == QLatin1String("EMAILTST.TXT"))
        return "subject=Test\r\nmessage=Kiosk%20test%20mail\r\n";
    // An unknown name gives empty contents, not an error, so a name added to the lists above needs
    // its own branch here.
    return QByteArray();
}

void TEmulatedKioskEmail::AddDefaultFiles(bool withOptional)
{
    for (const char *name : RequiredFiles)
        card.AddFile(Path(QLatin1String(name)), DefaultFile(QLatin1String(name)));
    if (withOptional) {
        for (const char *name : OptionalFiles)
            card.AddFile(Path(QLatin1String(name)), DefaultFile(QLatin1String(name)));
    }
}

QStringList TEmulatedKioskEmail::Commands() const
{
    QMutexLocker lock(&mutex);
    return commands;
}

// An empty error text lifts the refusal again, because Serve() refuses only when the stored text
// is not empty.
void TEmulatedKioskEmail::Refuse(const QString &word, const QString &errorText)
{
    QMutexLocker lock(&mutex);
    refused.insert(word, errorText);
}

TEmulatorAnswer TEmulatedKioskEmail::Serve(const TEmulatorRequest &request)
{
    static const QStringList known
        = {QStringLiteral("reload"), QStringLiteral("default"), QStringLiteral("LMT"),
           QStringLiteral("LOG"), QStringLiteral("FML")};
    const QString word = request.arguments.value(0).first;
    QString refusal;
    {
        // The lock ends before the card is used, so Commands() and Refuse() need not wait for it.
        // The word is recorded before any check, so refused and unknown words show up in
        // Commands() too.
        QMutexLocker lock(&mutex);
        commands << word;
        refusal = refused.value(word);
    }
    if (!refusal.isEmpty())
        return TEmulatorAnswer::Failure(request.cgi, refusal);
    if (!known.contains(word))
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Unknown command"));
    if (word == QLatin1String("reload")) {
        // Stops at the first file that is missing, so the answer names just that one, in the order
        // of the list.
        for (const char *name : UploadedFiles) {
            if (!card.HasFile(Path(QLatin1String(name))))
                return TEmulatorAnswer::Failure(request.cgi,
                                                QStringLiteral("Missing ") + QLatin1String(name));
        }
    } else if (word == QLatin1String("default")) {
        AddDefaultFiles(true);
    }
    return TEmulatorAnswer::Success(request.cgi);
}
