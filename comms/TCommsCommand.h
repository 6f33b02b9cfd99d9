#pragma once

#include <QMetaType>
#include <QString>

namespace Kestrova {

class TCommsBase;

// One request to the kiosk: the CGI's name ending in ".cgi", "?" and the arguments joined by
// "&". A command is made for one transport and carries that transport's maximum text length;
// only such a bound command can be valid, and only a valid one can be sent.
class TCommsCommand
{
public:
    // Unbound and invalid for good: SetText and AddArgument do nothing on it.
    TCommsCommand();
    // Bound to the transport's limit; the text must name a CGI (see SetText).
    TCommsCommand(const TCommsBase *transport, const QString &text);

    QString Text() const { return text; }
    int Timeout() const { return timeoutMs; }
    void SetTimeout(int milliseconds) { timeoutMs = milliseconds; }
    int Retries() const { return retries; }
    void SetRetries(int count) { retries = count; }
    bool IsValid() const { return valid; }
    bool IsBound() const { return boundToTransport; }
    int MaxLength() const { return maxLength; }
    bool CloseLinkOnFailure() const { return closeLinkOnFailure; }
    void SetCloseLinkOnFailure(bool close) { closeLinkOnFailure = close; }
    // The command carries a value that must reach the kiosk whole (AddWholeArgument): a
    // transport refuses it rather than cut its text.
    bool MustGoWhole() const { return mustGoWhole; }
    // The kiosk may answer the request with file data (a file or log read, a piece of a long
    // command) as well as with XML. Every other request takes XML only: file data for it is no
    // answer of its own.
    bool AcceptsFileData() const { return acceptsFileData; }
    void SetAcceptsFileData(bool accepts) { acceptsFileData = accepts; }

    // Replaces the text of a bound command. It is valid when ".cgi" (any case) stands after at
    // least one character and is followed by "?" or ends the text, which then gets its "?".
    // A valid text is cut to the limit; an invalid one stays whole.
    void SetText(const QString &text);

    // Appends "&" (unless the text ends in "?"), "key=" (unless the key is empty) and as much of
    // the value as fits under the limit, never splitting a "%XX" escape. With percentEncode the
    // value's UTF-8 bytes are encoded first, all but letters, digits and "-._~", and the cut
    // never splits the escapes of one character.
    void AddArgument(const QString &key, const QString &value, bool percentEncode);
    // The same for a value that names something exactly, such as a file path: when it does not
    // fit whole the command becomes invalid and is refused by the transport, instead of asking
    // for something else.
    void AddWholeArgument(const QString &key, const QString &value, bool percentEncode);
    // As AddArgument; afterwards value holds what was appended (encoded) and rest, when given,
    // what did not fit, decoded again when percentEncode is set. When nothing could be
    // appended, neither is changed.
    void AddArgumentSplit(const QString &key, QString &value, QString *rest, bool percentEncode);

    // The text as it may appear in the program's log: the request and its argument names, with
    // every secret value replaced by "***": a "password" argument, a file write's data, and the
    // value of a configuration item that holds a password or a PIN.
    QString LoggableText() const;
    static QString LoggableText(const QString &text);

    static QString PercentEncode(const QString &value);

private:
    static bool IsSecretArgument(const QString &cgi, const QString &key, bool secretItem);
    void ApplyValidityRule(const QString &newText);
    // Appends the separator and the key; returns the room left for the value.
    int AppendKey(const QString &key);
    // Where a value of this many characters may be cut so that no "%XX" escape is split.
    static int SafeCut(const QString &value, int room);
    // Moves a cut of an encoded value back so that no character's escapes are split.
    static int CharacterCut(const QString &encoded, int cut);

    bool valid = false;
    bool boundToTransport = false;
    QString text;
    int timeoutMs = 10000;
    int retries = 0;
    int maxLength = 63;
    bool closeLinkOnFailure = false;
    bool mustGoWhole = false;
    bool acceptsFileData = false;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TCommsCommand)
