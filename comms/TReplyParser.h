#pragma once

#include "comms/TCommsCommand.h"
#include "comms/TCommsReply.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Kestrova {

// Frames one kiosk reply fed in fragments: the status line "HTTP/1.1 200 OK", the header, then an
// XML document (up to the closing element named after the CGI) or chunked data (to its last
// chunk, by its sizes), which may be enciphered. Nothing before the status line and nothing after
// the reply's end is part of it; what follows the end is kept for the next reply on the line.
//
// A parser is made for one request (Start), or for the next reply on a line that may still carry
// answers owed to earlier requests (StartAnyOf): chunked data is then framed by its sizes whoever
// it answers, and an XML document belongs to the first of the named CGIs whose element opens it.
class TReplyParser
{
public:
    enum class tOutcome { NeedMore, Complete };

    explicit TReplyParser(qint64 maxReplyBytes = qint64(64) << 20);

    // The reply to this command. Chunked data answers it only when the command accepts file
    // data; any other is named as the answer of another request, and is framed on (Feed) to its
    // end when asked.
    void Start(const TCommsCommand &command);
    // The next reply on the line, of any of these CGIs or file data of any request.
    void StartAnyOf(const QStringList &cgiNames);
    // While no XML document has begun: the CGIs whose answers may still come.
    void SetCandidates(const QStringList &cgiNames);
    // A reply started for one request that has not begun yet becomes the next reply on the line,
    // as StartAnyOf, keeping what it heard.
    void Widen(const QStringList &cgiNames);

    // Complete once the reply is framed, broken, refused (too large) or, for Start, found to be
    // file data the command does not take; Feed may go on after the last to frame that data.
    tOutcome Feed(const QByteArray &bytes);

    void SetLimit(qint64 maxReplyBytes) { maxReplyBytes_ = maxReplyBytes; }

    // The status line came: a kiosk's reply has begun.
    bool Begun() const { return parseState > 0; }
    // The reply was read to its end (whether or not its content could be read).
    bool Framed() const { return framed; }
    // Nothing more is read: framed, or broken off where it cannot be followed.
    bool Ended() const { return parseState == 9; }
    // Before any status line: only bytes that begin no reply came (not mere line ends, nor the
    // beginning of a status line still under way), and no HTTP status line of another kind.
    bool HeardOnlyNoise() const;
    // An HTTP status line of any kind came: the words of a kiosk, whether or not it said "200 OK".
    bool HeardKioskWords() const { return http || parseState > 0; }
    // The last bytes heard may be the beginning of a status line still arriving.
    bool StatusLineUnderWay() const;
    // Bytes that are not line ends came before any status line.
    bool HeardNoise() const { return noise; }
    // The reply is file data (chunked) that answers another request than the one started.
    bool Foreign() const { return foreign; }
    // The CGI whose XML reply was framed; empty for file data.
    QString FramedCgi() const { return framedCgi; }
    QString CgiName() const { return cgiName; }
    const TCommsCommand &Command() const { return reply.command; }

    // The reply as far as it is known: a success once framed and readable; otherwise what went
    // wrong, if anything did (a reply that merely has not ended has no failure text).
    const TCommsReply &Reply() const { return reply; }
    bool TooLarge() const { return tooLarge; }
    QString Failure() const { return failure; }

    // The bytes received after the reply's end, given up to the caller.
    QByteArray TakeRest();

    static QString IncompleteReplyText();
    static QString TooLargeText(qint64 limit);

private:
    tOutcome Advance();
    // Finds pattern in buffer, searching only what arrived since the last miss.
    int Find(const QByteArray &pattern);
    void ExtractHeader(int headerEnd, QString &header);
    // Decodes what is complete; false on a framing error. finished tells that the last chunk
    // was seen.
    bool DecodeChunks(bool &finished);
    void Complete();
    void CountAmpersands();
    tOutcome RefuseTooLarge();
    // The XML document's start: the first named element that opens it, or -1 while none has.
    int FindDocumentStart();

    qint64 maxReplyBytes_;
    TCommsReply reply;
    QString cgiName;
    QStringList candidates;
    bool anyOf = false;
    QByteArray endTag;
    QString framedCgi;
    // Chunk data still awaited; 0 while a size line is awaited; -1 once the chunk's data is in
    // and its CR LF is awaited.
    qint64 chunkLength = 0;
    QByteArray chunkData;
    // Bytes received and not yet consumed; after the header, the body.
    QByteArray buffer;
    QByteArray rest;
    // 0 before the status line, 1 in the header, 4 and 6 in an XML body, 5 and 8 in chunked
    // data, 9 at the end.
    int parseState = 0;
    // Where the next search of buffer may start: nothing before it can begin a match.
    int scanFrom = 0;
    // All bytes of this reply so far.
    qint64 received = 0;
    // The "&" of an XML body counted so far, each of which escaping makes five bytes, and how
    // far into buffer they were counted.
    qint64 ampersands = 0;
    int ampersandsCounted = 0;
    bool framed = false;
    bool noise = false;
    bool http = false;
    bool foreign = false;
    bool tooLarge = false;
    QString failure;
};

} // namespace Kestrova
