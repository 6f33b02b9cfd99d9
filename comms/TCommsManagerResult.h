#pragma once

#include "comms/TCommsReply.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>

namespace Kestrova {

// How one request to the kiosk ended: the transport's reply, whether the request succeeded,
// the text shown on failure and the error text exactly as the reply gave it.
class [[nodiscard]] TCommsManagerResult
{
public:
    TCommsManagerResult();
    // The manager's own outcomes, such as a lock that could not be taken.
    TCommsManagerResult(bool success, const QString &errorString);
    explicit TCommsManagerResult(const TCommsReply &reply);

    // A transport failure keeps the transport's text. An XML body succeeds when its (last)
    // "success" element has the value 1; its (last) "error" element gives the text. A chunked
    // file succeeds.
    void FromReply(const TCommsReply &reply);
    // The text is dropped on success and becomes "Unknown Error" when a failure has none.
    void SetResult(bool success, const QString &errorString);

    // The request went out on the link but no whole answer came back: the link went down
    // while it waited, every attempt stayed silent, or the answer was cut short. Whether the
    // kiosk carried it out is unknown. Not so for a request that never went out (no link, an
    // invalid command, a turn that did not come) nor for any answer of the kiosk's own.
    bool Unanswered() const;
    // The kiosk answered whole and refused in its own words: an XML reply that parsed and
    // whose success is not 1. Not so for a reply that did not parse or said neither.
    bool KioskRefused() const { return refused && !success; }
    // Why the kiosk refused, as far as the link acts on it.
    enum tRefusal {
        NotRefused,
        RefusedAccess, // "Access Denied": the request needs a login the kiosk does not hold
        RefusedOther,
    };
    tRefusal Refusal() const;
    // The kiosk's own text for a refusal for want of a login.
    static QString AccessDeniedText();

    // What became of the request on the kiosk, told by the reply's code and whether the kiosk
    // refused it, never by a text.
    enum tOutcome {
        Done,
        // The kiosk answered whole and said no, in its own words.
        Refused,
        // Nothing of it reached the kiosk: no link, an invalid command, a turn that did not
        // come, a request not written whole, an input the catalogue or the page refused.
        NotSent,
        // It went out, but no answer that could be read came back in time: the kiosk may have
        // carried it out. Also any failure of the link not named here.
        NoAnswer,
        // The link went down, or was ended, while the request waited: the kiosk may have
        // carried it out.
        LinkLost,
    };
    tOutcome Outcome() const;
    // The kiosk may have carried out a request that failed (NoAnswer or LinkLost).
    bool OutcomeUnknown() const;

    // Of a request sent in pieces (a long command): the pieces the kiosk accepted before it
    // ended. On failure the piece it ended with is not among them.
    int PiecesAccepted() const { return piecesAccepted; }
    void SetPiecesAccepted(int pieces) { piecesAccepted = pieces; }

    // What a job passed over on its way to its end, each named for the technician (a photo the
    // kiosk did not send, with its row). A success that passed something over is not the
    // whole of what was asked for.
    const QStringList &Skipped() const { return skipped; }
    void SetSkipped(const QStringList &passedOver) { skipped = passedOver; }

    bool Success() const { return success; }
    bool Succeeded() const { return success; }
    QString ErrorString() const { return errorString; }
    QString DeviceErrorString() const { return deviceErrorString; }
    const TCommsReply &Reply() const { return reply; }
    QByteArray Data() const { return reply.Data(); }
    QString FileName() const { return reply.FileName(); }
    int ReplyType() const { return reply.ReplyType(); }

private:
    TCommsReply reply;
    bool success = false;
    bool refused = false;
    QString errorString;
    QString deviceErrorString;
    int piecesAccepted = 0;
    QStringList skipped;
};

// Called with the result of a request; an empty one is never called.
using TCommsManagerCompleteCallback = std::function<void(TCommsManagerResult)>;

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TCommsManagerResult)
Q_DECLARE_METATYPE(Kestrova::TCommsManagerCompleteCallback)
