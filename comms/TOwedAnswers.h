#pragma once

#include "comms/TReplyParser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Kestrova {

// What a kiosk that answers its requests in turn still owes on a line, read as framed replies by
// the reply parser: the reply of an exchange given up while under way, read on from where it
// stood to its own end; the answers of requests whose replies have not begun; and the answer of
// the marker, a plain request of a CGI none of those are of, sent to learn where they end. The
// line is aligned once the marker's own reply has been framed after everything before it. Bytes
// whose framing is lost (a reopened port, a reply that broke off) frame nothing: the line must be
// quiet before a marker is asked.
class TOwedAnswers
{
public:
    enum class tOutcome { NeedMore, Aligned, TrackLost };

    // Nothing is owed.
    bool Empty() const;
    void Clear();
    void SetLimit(qint64 maxReplyBytes);

    // The exchange given up: its reply may still come, or go on from where it stood.
    void Owe(const TReplyParser &exchange);
    // What the line carries now cannot be framed.
    void LoseTrack();
    bool TrackLost() const { return lost; }
    // The line has been quiet: framing starts afresh with the next status line. Answers not begun
    // may still come; with every marker among them, they are given up for good (a long quiet).
    void Quiet();

    // The marker to ask now; empty when the answers still owed take every marker's CGI.
    QString ChooseMarker() const;
    void MarkerSent(const QString &cgi);

    // The bytes the line brought.
    tOutcome Feed(const QByteArray &bytes);

    // Since the line was last aligned: bytes came, and a kiosk's reply (an HTTP status line).
    bool HeardBytes() const { return heardBytes; }
    bool HeardKiosk() const { return heardKiosk; }
    // Bytes heard while the framing was lost.
    void NoteUnframed(const QByteArray &bytes);

private:
    QStringList Candidates() const;
    void NoteHeard(const TReplyParser &parser);

    qint64 limit = qint64(64) << 20;
    // The reply under way, or the next one looked for.
    std::optional<TReplyParser> current;
    // CGIs whose answers may still come, in the order they were asked.
    QStringList expected;
    QString marker;
    bool lost = false;
    bool heardBytes = false;
    bool heardKiosk = false;
};

} // namespace Kestrova
