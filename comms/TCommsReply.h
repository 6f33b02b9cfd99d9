#pragma once

#include "comms/TCommsCommand.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace Kestrova {

// What came back for one command, good or bad. Success means only that a whole reply was
// received and framed; whether the kiosk accepted the request is in the body.
class TCommsReply
{
public:
    // Kinds of body.
    enum : int {
        ReplyNone = 0,
        ReplyXml = 1,
        ReplyChunked = 2,
    };

    TCommsReply();
    explicit TCommsReply(const TCommsCommand &command);
    TCommsReply(int errorCode, const QString &errorString);

    bool Success() const { return success; }
    bool Succeeded() const { return success; }
    QString ErrorString() const { return errorString; }
    const TCommsCommand &Command() const { return command; }
    bool Encrypted() const { return encrypted; }
    QString FileName() const { return fileName; }
    int ReplyType() const { return replyType; }
    const QByteArray &Data() const { return data; }
    int ErrorCode() const { return errorCode; }

    void SetError(int code, const QString &text);
    // Clears the outcome (success, kind, encrypted, error code); the data, the file name, the
    // error text and the command stay.
    void Reset();

private:
    friend class TCommsBase;
    friend class TReplyParser;

    bool success = false;
    QString errorString;
    TCommsCommand command;
    bool encrypted = false;
    QString fileName;
    int replyType = ReplyNone;
    QByteArray data;
    int errorCode = 0;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TCommsReply)
