/*
 * Checks buffered writing, filling and line reading against a scripted far end in memory. Write
 * and Read are the callbacks handed to the stream functions, and their context pointer is a
 * TStreamEnd that serves prepared chunks, injects failures and records the calls. Each test lays a
 * cursor over a heap buffer of exact size, drives the functions with a row from its _data slot,
 * then compares the answers or lines with the expected ones, and mostly the recorded calls too.
 * One byte of the buffer is kept for the terminator, so size 8 has room for 7 characters.
 */
#include <QTest>

#include <cstring>

#include "devicelib/bufferedstream.h"
#include "devicelib/textbuffer.h"
#include "exactbuffer.h"

namespace {

// The far end of a stream: what was written, call by call, and what is there to be read.
struct TStreamEnd
{
    QStringList writes;    // each as "<bytes>" or "<bytes>!" for the final flush
    // The default -1 matches no call, so every write succeeds.
    int failWrite = -1;    // index of the write call that fails
    QByteArrayList chunks; // served in turn; an empty chunk means nothing arrived this time
    int overstate = 0;     // added to the count a read reports
    // One entry per Read call, so an empty list proves that Read was not called.
    QList<int> capacities;
    QList<int> extras;
};

bool Write(const char *buffer, int32_t length, void *context, bool final)
{
    auto *end = static_cast<TStreamEnd *>(context);
    end->writes << QString::fromLatin1(buffer, length) + (final ? "!" : "");
    // The call is recorded before it is judged, so its index is size - 1 and a failed write still
    // appears in writes.
    return end->writes.size() - 1 != end->failWrite;
}

int32_t Read(char *buffer, int32_t capacity, void *context, int32_t extra)
{
    auto *end = static_cast<TStreamEnd *>(context);
    end->capacities << capacity;
    end->extras << extra;
    if (end->chunks.isEmpty())
        return 0;
    QByteArray &chunk = end->chunks.first();
    // A chunk larger than the capacity is served in parts: "XYZW" with capacity 3 gives "XYZ" and
    // leaves "W" for the next read.
    const int count = qMin(chunk.size(), int(capacity));
    memcpy(buffer, chunk.constData(), size_t(count));
    chunk.remove(0, count);
    // An empty chunk is removed once served, so it stands for exactly one read without data and
    // the next read goes on with the following chunk.
    if (chunk.isEmpty() || count == 0)
        end->chunks.removeFirst();
    // The overstatement is added only when bytes were copied; a read without data must still
    // report 0.
    return count == 0 ? 0 : count + end->overstate;
}

} // namespace

class TestBufferedStream : public QObject
{
    Q_OBJECT

private slots:
    void writesFullBuffersAndFlushes_data();
    void writesFullBuffersAndFlushes();
    void fillsAfterConsumedText_data();
    void fillsAfterConsumedText();
    void readsLinesAcrossChunks_data();
    void readsLinesAcrossChunks();
};

void TestBufferedStream::writesFullBuffersAndFlushes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("lengths"); // 0 flushes
    QTest::addColumn<int>("failWrite");
    // One digit per BufferedWrite call, 1 for success and 0 for failure, separated by spaces.
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QByteArray>("buffered");

    QTest::newRow("ten bytes into eight, then flush")
        << 8 << QList<int>{10, 0} << -1 << "1 1" << QStringList{"abcdefg", "hij!"} << QByteArray();
    // A buffer that becomes full is written at once, without waiting for more data or a flush, and
    // is not marked final.
    QTest::newRow("exactly the room left")
        << 8 << QList<int>{7} << -1 << "1" << QStringList{"abcdefg"} << QByteArray();
    QTest::newRow("room left after earlier data")
        << 8 << QList<int>{3, 4} << -1 << "1 1" << QStringList{"abcdefg"} << QByteArray();
    QTest::newRow("less than the room stays buffered")
        << 8 << QList<int>{6} << -1 << "1" << QStringList{} << QByteArray("abcdef");
    QTest::newRow("several buffers in one call")
        << 4 << QList<int>{10, 0} << -1 << "1 1" << QStringList{"abc", "def", "ghi", "j!"}
        << QByteArray();
    QTest::newRow("flush of an empty buffer writes nothing")
        << 8 << QList<int>{0} << -1 << "1" << QStringList{} << QByteArray();
    // Write 1 fails, so "ghij" is never offered; the buffer ends empty, so the refused "def" is
    // not kept for a retry.
    QTest::newRow("failed write stops the call")
        << 4 << QList<int>{10} << 1 << "0" << QStringList{"abc", "def"} << QByteArray();
    // A failed flush empties the buffer as well: "ab" is gone afterwards.
    QTest::newRow("failed flush reported")
        << 8 << QList<int>{2, 0} << 0 << "1 0" << QStringList{"ab!"} << QByteArray();
    // Size 1 holds nothing but the terminator, so no data can ever be buffered and the call
    // answers 0 without writing.
    QTest::newRow("buffer without room refuses")
        << 1 << QList<int>{3} << -1 << "0" << QStringList{} << QByteArray();
}

void TestBufferedStream::writesFullBuffersAndFlushes()
{
    QFETCH(int, size);
    QFETCH(QList<int>, lengths);
    QFETCH(int, failWrite);
    QFETCH(QString, answers);
    QFETCH(QStringList, writes);
    QFETCH(QByteArray, buffered);

    TStreamEnd end;
    end.failWrite = failWrite;
    TExactBuffer buffer(size);
    BuilderInit(buffer.cursor, buffer.At(0), size);
    const QByteArray data("abcdefghijklmnopqrstuvwxyz");
    // Each call takes the next letters of the alphabet: lengths 3 and 4 send "abc" and then
    // "defg". The lengths of a row may add up to 26 at most.
    int sent = 0;
    QStringList results;
    for (int length : lengths) {
        results << QString::number(
            BufferedWrite(buffer.cursor, data.constData() + sent, length, Write, &end));
        sent += length;
    }
    QCOMPARE(results.join(' '), answers);
    QCOMPARE(end.writes, writes);
    QCOMPARE(buffer.Text(), buffered);
    // The cursor has to stand at the end of the text still buffered, which is 0 after everything
    // was written.
    QCOMPARE(buffer.Offset(), buffered.size());
}

void TestBufferedStream::fillsAfterConsumedText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("consumed");
    // 0 sets no limit, leaving only the room in the buffer.
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QByteArray>("chunk"); // empty: nothing arrives
    QTest::addColumn<int>("overstate");
    // The length of the whole text after a successful read, not the number of new bytes; 0 when
    // nothing was read, even if text remains.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QList<int>>("capacities");

    // Deleting 2 of 6 characters leaves 4, so the read is offered 16 - 1 - 4 = 11 bytes.
    QTest::newRow("consumed text deleted first")
        << QByteArray("abcdef") << 16 << 2 << 0 << QByteArray("XY") << 0 << 6
        << QByteArray("cdefXY") << QList<int>{11};
    QTest::newRow("maximum caps the read") << QByteArray("ab") << 16 << 0 << 3 << QByteArray("XYZW")
                                           << 0 << 5 << QByteArray("abXYZ") << QList<int>{3};
    QTest::newRow("maximum above the room")
        << QByteArray("ab") << 6 << 0 << 10 << QByteArray("XYZW") << 0 << 5 << QByteArray("abXYZ")
        << QList<int>{3};
    // The consumed text is deleted even though no data follows: "ef" moves to the front and 16 - 1
    // - 2 = 13 bytes are offered.
    QTest::newRow("nothing read") << QByteArray("abcdef") << 16 << 4 << 0 << QByteArray() << 0 << 0
                                  << QByteArray("ef") << QList<int>{13};
    // A consumed count of 10 is limited to the 3 characters present, which empties the buffer.
    QTest::newRow("consumed beyond the text")
        << QByteArray("abc") << 16 << 10 << 0 << QByteArray("XY") << 0 << 2 << QByteArray("XY")
        << QList<int>{15};
    // 4 - 1 - 3 leaves no room, so the callback is not called at all.
    QTest::newRow("full buffer asks nothing")
        << QByteArray("abc") << 4 << 0 << 0 << QByteArray("XY") << 0 << 0 << QByteArray("abc")
        << QList<int>{};
    // Read copies 3 bytes but reports 103; the count is cut to the 3 offered, which keeps the
    // cursor inside the buffer.
    QTest::newRow("overstated count taken as the room")
        << QByteArray("ab") << 6 << 0 << 0 << QByteArray("XYZ") << 100 << 5 << QByteArray("abXYZ")
        << QList<int>{3};
}

void TestBufferedStream::fillsAfterConsumedText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(int, consumed);
    QFETCH(int, maximum);
    QFETCH(QByteArray, chunk);
    QFETCH(int, overstate);
    QFETCH(int, answer);
    QFETCH(QByteArray, result);
    QFETCH(QList<int>, capacities);

    TStreamEnd end;
    if (!chunk.isEmpty())
        end.chunks << chunk;
    end.overstate = overstate;
    TExactBuffer buffer(size, text);
    QCOMPARE(BufferedReadFill(buffer.cursor, consumed, 7, maximum, Read, &end), answer);
    QCOMPARE(buffer.Text(), result);
    QCOMPARE(buffer.Offset(), result.size());
    QCOMPARE(end.capacities, capacities);
}

void TestBufferedStream::readsLinesAcrossChunks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("lines"); // "-" where no line is available

    QTest::newRow("CR LF and LF") << 16 << QByteArrayList{"ab\r\ncd\n"}
                                  << QStringList{"ab", "cd", "-", "-"};
    // One call goes on reading until a line is complete, and a CR at the end of one read still
    // pairs with the LF that starts the next.
    QTest::newRow("line split across reads")
        << 16 << QByteArrayList{"a", "b\r", "\ncd", "\n"} << QStringList{"ab", "cd", "-"};
    // A read without data ends the call but keeps the text: "ab" waits, then "c\nd" completes
    // "abc" and leaves "d" for later.
    QTest::newRow("partial line kept while nothing arrives")
        << 16 << QByteArrayList{"ab", "", "c\nd", "", "\n"}
        << QStringList{"-", "abc", "-", "d", "-"};
    QTest::newRow("empty lines") << 16 << QByteArrayList{"\n\r\nx\n"}
                                 << QStringList{"", "", "x", "-"};
    // "abc\n" and the terminator take all 5 bytes, so "de\n" fits only after the first line has
    // been deleted.
    QTest::newRow("line exactly filling the buffer")
        << 5 << QByteArrayList{"abc\n", "de\n"} << QStringList{"abc", "de", "-"};
    // "abc" fills the 3 usable bytes and the LF never fits, so repeated calls find no line either.
    QTest::newRow("line longer than the buffer")
        << 4 << QByteArrayList{"abc\n"} << QStringList{"-", "-"};
    QTest::newRow("lone CR is kept in the line")
        << 16 << QByteArrayList{"a\rb\n"} << QStringList{"a\rb", "-"};
    QTest::newRow("nothing at all") << 16 << QByteArrayList{} << QStringList{"-"};
}

void TestBufferedStream::readsLinesAcrossChunks()
{
    QFETCH(int, size);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, lines);

    TStreamEnd end;
    end.chunks = chunks;
    TExactBuffer buffer(size);
    BuilderInit(buffer.cursor, buffer.At(0), size);
    QStringList read;
    for (int i = 0; i < lines.size(); ++i) {
        // On success the line stands terminated at the start of the buffer. It is copied at once
        // because the next call puts its own line in the same place.
        if (BufferedReadLine(buffer.cursor, 3, Read, &end))
            read << QString::fromLatin1(buffer.At(0));
        else
            read << "-";
    }
    QCOMPARE(read, lines);
    // The caller's extra value must reach the callback unchanged on each read, including the
    // repeated reads for one line.
    for (int extra : end.extras)
        QCOMPARE(extra, 3);
}

QTEST_APPLESS_MAIN(TestBufferedStream)
#include "tst_bufferedstream.moc"
