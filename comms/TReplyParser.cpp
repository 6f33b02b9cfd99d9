#include "comms/TReplyParser.h"

#include "comms/linkcipher.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Kestrova {

namespace {

const QByteArray StatusLine = QByteArrayLiteral("HTTP/1.1 200 OK");
const QByteArray HttpVersion = QByteArrayLiteral("HTTP/");
const QByteArray HeaderEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const QByteArray FileNameKey = QByteArrayLiteral("filename=");

// A size line longer than this can never be a chunk size (16 hexadecimal digits at most, with
// room for leading zeros and spaces); it fails at once instead of being waited for.
constexpr int MaxSizeLine = 64;

bool IsLineSpace(char c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// A chunk size: hexadecimal digits, optionally surrounded by spaces. Anything else, chunk
// extensions included, is not a size. A size beyond any reply's ceiling is read as that
// ceiling plus one, so the value never overflows.
bool ParseChunkSize(const QByteArray &line, qint64 ceiling, qint64 &size)
{
    const QByteArray digits = line.trimmed();
    if (digits.isEmpty())
        return false;
    size = 0;
    for (const char c : digits) {
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return false;
        size = std::min(size * 16 + value, ceiling + 1);
    }
    return true;
}

// Room for needed bytes: doubled as a byte array grows, but never past the ceiling, so that a
// reply near the ceiling is not copied into a block twice its size.
void Reserve(QByteArray &array, qint64 needed, qint64 ceiling)
{
    if (needed <= array.capacity())
        return;
    array.reserve(
        int(std::min(std::max(needed, 2 * qint64(array.capacity())), std::max(needed, ceiling))));
}

// The XML body with every "&" made "&amp;", in one pass.
QByteArray EscapeAmpersands(const QByteArray &body, qint64 ampersands)
{
    if (ampersands == 0)
        return body;
    QByteArray escaped(int(body.size() + 4 * ampersands), Qt::Uninitialized);
    char *out = escaped.data();
    for (const char c : body) {
        *out++ = c;
        if (c == '&') {
            std::memcpy(out, "amp;", 4);
            out += 4;
        }
    }
    return escaped;
}

// How many of the buffer's last bytes could be the beginning of a status line still arriving.
int StatusLinePrefixAtEnd(const QByteArray &buffer)
{
    for (int length = std::min(buffer.size(), StatusLine.size() - 1); length > 0; --length) {
        if (std::memcmp(buffer.constData() + buffer.size() - length, StatusLine.constData(),
                        size_t(length))
            == 0)
            return length;
    }
    return 0;
}

QByteArray StartTagOf(const QString &cgi)
{
    return '<' + cgi.toLocal8Bit() + '>';
}

QByteArray EndTagOf(const QString &cgi)
{
    return "</" + cgi.toLocal8Bit() + '>';
}

} // namespace

QString TReplyParser::IncompleteReplyText()
{
    return QStringLiteral("Failed to receive a complete reply");
}

QString TReplyParser::TooLargeText(qint64 limit)
{
    constexpr qint64 MiB = qint64(1) << 20;
    if (limit % MiB == 0)
        return QStringLiteral("Reply larger than %1 MiB").arg(limit / MiB);
    return QStringLiteral("Reply larger than %1 bytes").arg(limit);
}

TReplyParser::TReplyParser(qint64 maxReplyBytes) : maxReplyBytes_(maxReplyBytes) {}

void TReplyParser::Start(const TCommsCommand &command)
{
    const qint64 limit = maxReplyBytes_;
    *this = TReplyParser(limit);
    reply = TCommsReply(command);
    cgiName = command.Text().split(QLatin1Char('?')).first();
    candidates = QStringList{cgiName};
    endTag = EndTagOf(cgiName);
}

void TReplyParser::StartAnyOf(const QStringList &cgiNames)
{
    const qint64 limit = maxReplyBytes_;
    *this = TReplyParser(limit);
    anyOf = true;
    candidates = cgiNames;
}

void TReplyParser::SetCandidates(const QStringList &cgiNames)
{
    if (anyOf && parseState < 6)
        candidates = cgiNames;
}

void TReplyParser::Widen(const QStringList &cgiNames)
{
    if (Begun())
        return;
    anyOf = true;
    candidates = cgiNames;
}

QByteArray TReplyParser::TakeRest()
{
    return std::exchange(rest, QByteArray());
}

bool TReplyParser::HeardOnlyNoise() const
{
    return parseState == 0 && noise && !http;
}

bool TReplyParser::StatusLineUnderWay() const
{
    return parseState == 0 && StatusLinePrefixAtEnd(buffer) > 0;
}

int TReplyParser::Find(const QByteArray &pattern)
{
    const int at = buffer.indexOf(pattern, scanFrom);
    if (at < 0)
        scanFrom = std::max(0, buffer.size() - pattern.size() + 1);
    return at;
}

int TReplyParser::FindDocumentStart()
{
    if (!anyOf)
        return Find(StartTagOf(cgiName));
    int earliest = -1;
    int longest = 0;
    for (const QString &cgi : candidates) {
        const QByteArray tag = StartTagOf(cgi);
        longest = std::max(longest, tag.size());
        const int at = buffer.indexOf(tag, scanFrom);
        if (at >= 0 && (earliest < 0 || at < earliest)) {
            earliest = at;
            cgiName = cgi;
        }
    }
    if (earliest < 0) {
        scanFrom = std::max(0, buffer.size() - longest + 1);
        return -1;
    }
    endTag = EndTagOf(cgiName);
    return earliest;
}

void TReplyParser::ExtractHeader(int headerEnd, QString &header)
{
    reply.fileName.clear();
    const int key = buffer.indexOf(FileNameKey);
    if (key >= 0) {
        const int start = key + FileNameKey.size();
        const int end = buffer.indexOf(LineEnd, start);
        if (end >= 0) {
            QByteArray name = buffer.mid(start, end - start);
            const int nul = name.indexOf('\0');
            if (nul >= 0)
                name.truncate(nul);
            reply.fileName = QString::fromUtf8(name);
        }
    }
    const int length = headerEnd + HeaderEnd.size();
    header = QString::fromUtf8(buffer.constData(), length);
    buffer.remove(0, length);
    scanFrom = 0;
    ampersands = 0;
    ampersandsCounted = 0;
}

void TReplyParser::CountAmpersands()
{
    ampersands += std::count(buffer.constBegin() + ampersandsCounted, buffer.constEnd(), '&');
    ampersandsCounted = buffer.size();
}

TReplyParser::tOutcome TReplyParser::RefuseTooLarge()
{
    parseState = 9;
    tooLarge = true;
    failure = TooLargeText(maxReplyBytes_);
    buffer = QByteArray();
    chunkData = QByteArray();
    return tOutcome::Complete;
}

TReplyParser::tOutcome TReplyParser::Feed(const QByteArray &bytes)
{
    if (parseState == 9)
        return tOutcome::Complete;
    // What an unfinished reply costs: every byte of it so far, and what escaping will add. A
    // flood of any shape, endless headers among them, ends here, before it is held.
    received += bytes.size();
    if (received + 4 * ampersands > maxReplyBytes_)
        return RefuseTooLarge();
    Reserve(buffer, buffer.size() + bytes.size(), maxReplyBytes_);
    buffer.append(bytes);
    const tOutcome outcome = Advance();
    if (outcome == tOutcome::Complete)
        return outcome;
    if (parseState == 4 || parseState == 6)
        CountAmpersands();
    if (received + 4 * ampersands > maxReplyBytes_)
        return RefuseTooLarge();
    return outcome;
}

TReplyParser::tOutcome TReplyParser::Advance()
{
    for (;;) {
        switch (parseState) {
        case 0: {
            const int at = buffer.indexOf(StatusLine);
            if (at < 0) {
                // Nothing before a status line is kept: what cannot begin one is dropped. What
                // it was is noted: an HTTP status line of another kind is a kiosk's word, any
                // other text (an echo, a modem's "OK") is not, and the start of a status line
                // still arriving is neither.
                const int prefix = StatusLinePrefixAtEnd(buffer);
                if (std::any_of(buffer.constBegin(), buffer.constEnd() - prefix,
                                [](char c) { return !IsLineSpace(c); }))
                    noise = true;
                if (buffer.contains(HttpVersion))
                    http = true;
                const int keep = StatusLine.size() - 1;
                if (buffer.size() > keep)
                    buffer.remove(0, buffer.size() - keep);
                return tOutcome::NeedMore;
            }
            if (std::any_of(buffer.constBegin(), buffer.constBegin() + at,
                            [](char c) { return !IsLineSpace(c); }))
                noise = true;
            // The reply starts at its status line: nothing before it is any part of it.
            buffer.remove(0, at);
            parseState = 1;
            scanFrom = 0;
            break;
        }
        case 1: {
            const int end = Find(HeaderEnd);
            if (end < 0)
                return tOutcome::NeedMore;
            QString header;
            ExtractHeader(end, header);
            if (header.contains(QLatin1String("text/xml"))) {
                parseState = 4;
            } else if (header.contains(QLatin1String("chunked"))) {
                reply.encrypted = header.contains(QLatin1String("encrypted"));
                parseState = 5;
                // File data answers a file read only; for any other request it is the answer
                // of another, which the request's own answer follows.
                if (!anyOf && !reply.command.AcceptsFileData()) {
                    foreign = true;
                    failure = QStringLiteral("File data in reply to %1").arg(cgiName);
                    return tOutcome::Complete;
                }
            }
            break;
        }
        case 4:
            if (FindDocumentStart() < 0)
                return tOutcome::NeedMore;
            parseState = 6;
            scanFrom = 0;
            break;
        case 6: {
            const int at = Find(endTag);
            if (at < 0)
                return tOutcome::NeedMore;
            rest = buffer.mid(at + endTag.size());
            buffer.truncate(at + endTag.size());
            framedCgi = cgiName;
            const qint64 escapes = std::count(buffer.constBegin(), buffer.constEnd(), '&');
            if (buffer.size() + 4 * escapes > maxReplyBytes_)
                return RefuseTooLarge();
            reply.replyType = TCommsReply::ReplyXml;
            reply.data = EscapeAmpersands(buffer, escapes);
            buffer = QByteArray();
            parseState = 9;
            Complete();
            return tOutcome::Complete;
        }
        case 5:
            chunkLength = 0;
            chunkData.clear();
            parseState = 8;
            break;
        case 8: {
            bool finished = false;
            if (!DecodeChunks(finished)) {
                if (tooLarge)
                    return RefuseTooLarge();
                parseState = 9;
                return tOutcome::Complete;
            }
            if (!finished)
                return tOutcome::NeedMore;
            rest = std::exchange(buffer, QByteArray());
            parseState = 9;
            if (foreign || anyOf) {
                // Another request's file, framed only to find where it ends.
                framed = true;
                chunkData = QByteArray();
                return tOutcome::Complete;
            }
            reply.replyType = TCommsReply::ReplyChunked;
            reply.data = std::exchange(chunkData, QByteArray());
            Complete();
            return tOutcome::Complete;
        }
        default:
            return tOutcome::Complete;
        }
    }
}

bool TReplyParser::DecodeChunks(bool &finished)
{
    // Another request's file is framed, not kept.
    const bool keep = !foreign && !anyOf;
    int pos = 0;
    bool ok = true;
    finished = false;
    for (;;) {
        if (chunkLength > 0) {
            const qint64 take = std::min<qint64>(chunkLength, buffer.size() - pos);
            if (keep) {
                Reserve(chunkData, chunkData.size() + take, maxReplyBytes_);
                chunkData.append(buffer.constData() + pos, int(take));
            }
            pos += int(take);
            chunkLength -= take;
            if (chunkLength > 0)
                break;
            chunkLength = -1;
        }
        if (chunkLength < 0) {
            if (buffer.size() - pos < 2)
                break;
            if (buffer.at(pos) != '\r' || buffer.at(pos + 1) != '\n') {
                ok = false;
                break;
            }
            pos += 2;
            chunkLength = 0;
        }
        const int lineEnd = buffer.indexOf(LineEnd, pos);
        if (lineEnd < 0) {
            if (buffer.size() - pos > MaxSizeLine)
                ok = false;
            break;
        }
        // An empty size line is waited past, never read as a size.
        if (lineEnd == pos)
            break;
        qint64 size = 0;
        if (!ParseChunkSize(buffer.mid(pos, lineEnd - pos), maxReplyBytes_, size)) {
            ok = false;
            break;
        }
        // A chunk that could not fit is refused as soon as it is announced.
        if (size > maxReplyBytes_ - chunkData.size()) {
            tooLarge = true;
            ok = false;
            break;
        }
        pos = lineEnd + LineEnd.size();
        if (size == 0) {
            finished = true;
            break;
        }
        chunkLength = size;
    }
    buffer.remove(0, pos);
    return ok;
}

void TReplyParser::Complete()
{
    framed = true;
    if (reply.encrypted) {
        QByteArray plain;
        if (!DecryptData(reply.data, &plain)) {
            failure = QStringLiteral("Failed to decipher the reply");
            reply.data.clear();
            return;
        }
        reply.data = plain;
    }
    reply.success = true;
}

} // namespace Kestrova
