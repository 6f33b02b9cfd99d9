#include "comms/TOwedAnswers.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Kestrova {

namespace {

// Plain requests any kiosk answers with a short XML document, logged in or not.
const QStringList &Markers()
{
    static const QStringList markers{QStringLiteral("status.cgi"),
                                     QStringLiteral("diagnostics.cgi")};
    return markers;
}

bool HoldsSomethingBut(const QByteArray &bytes, const char *spaces)
{
    return std::any_of(bytes.constBegin(), bytes.constEnd(),
                       [spaces](char c) { return std::strchr(spaces, c) == nullptr; });
}

} // namespace

bool TOwedAnswers::Empty() const
{
    return !current && expected.isEmpty() && marker.isEmpty() && !lost;
}

void TOwedAnswers::Clear()
{
    current.reset();
    expected.clear();
    marker.clear();
    lost = false;
    heardBytes = false;
    heardKiosk = false;
}

void TOwedAnswers::SetLimit(qint64 maxReplyBytes)
{
    limit = maxReplyBytes;
}

void TOwedAnswers::NoteHeard(const TReplyParser &parser)
{
    heardKiosk = heardKiosk || parser.HeardKioskWords();
    heardBytes = heardBytes || parser.HeardNoise() || parser.Begun();
}

void TOwedAnswers::NoteUnframed(const QByteArray &bytes)
{
    if (HoldsSomethingBut(bytes, "\r\n \t"))
        heardBytes = true;
    if (bytes.contains("HTTP/"))
        heardKiosk = true;
}

void TOwedAnswers::Owe(const TReplyParser &exchange)
{
    NoteHeard(exchange);
    // Owed answers are only ever added to a line that was aligned: anything else here means the
    // framing of what came before is gone.
    if (current || lost) {
        if (!exchange.Begun())
            expected.append(exchange.CgiName());
        LoseTrack();
        return;
    }
    if (exchange.Foreign()) {
        // Another request's file, and after it this request's own answer.
        expected.append(exchange.CgiName());
        current = exchange;
        return;
    }
    if (!exchange.Begun()) {
        expected.append(exchange.CgiName());
        current = exchange;
        current->Widen(Candidates());
        return;
    }
    if (exchange.Framed())
        return;
    if (exchange.Ended()) {
        // Broken off where it cannot be followed.
        LoseTrack();
        return;
    }
    current = exchange;
}

void TOwedAnswers::LoseTrack()
{
    lost = true;
    current.reset();
    // A marker asked and not answered yet is owed like any other request.
    if (!marker.isEmpty())
        expected.append(std::exchange(marker, QString()));
}

void TOwedAnswers::Quiet()
{
    lost = false;
    current.reset();
    if (ChooseMarker().isEmpty())
        expected.clear();
}

QStringList TOwedAnswers::Candidates() const
{
    QStringList all = expected;
    if (!marker.isEmpty())
        all.append(marker);
    return all;
}

QString TOwedAnswers::ChooseMarker() const
{
    for (const QString &cgi : Markers()) {
        if (expected.contains(cgi) || cgi == marker)
            continue;
        // A reply of that CGI under way would be taken for the marker's.
        if (current && current->Begun() && current->CgiName() == cgi)
            continue;
        return cgi;
    }
    return QString();
}

void TOwedAnswers::MarkerSent(const QString &cgi)
{
    // An earlier marker not answered yet is owed like any other request.
    if (!marker.isEmpty())
        expected.append(marker);
    marker = cgi;
    if (current && !current->Begun())
        current->SetCandidates(Candidates());
}

TOwedAnswers::tOutcome TOwedAnswers::Feed(const QByteArray &bytes)
{
    if (lost) {
        NoteUnframed(bytes);
        return tOutcome::TrackLost;
    }
    QByteArray next = bytes;
    for (;;) {
        if (!current) {
            if (next.isEmpty())
                return tOutcome::NeedMore;
            current.emplace(limit);
            current->StartAnyOf(Candidates());
        }
        const TReplyParser::tOutcome outcome = current->Feed(std::exchange(next, QByteArray()));
        NoteHeard(*current);
        if (outcome == TReplyParser::tOutcome::NeedMore)
            return tOutcome::NeedMore;
        if (!current->Framed()) {
            LoseTrack();
            return tOutcome::TrackLost;
        }
        const QString cgi = current->FramedCgi();
        next = current->TakeRest();
        current.reset();
        if (cgi.isEmpty())
            continue;
        if (!marker.isEmpty() && cgi == marker) {
            // Whatever follows the marker's answer is owed to nobody.
            Clear();
            return tOutcome::Aligned;
        }
        expected.removeOne(cgi);
    }
}

} // namespace Kestrova
