/*
 * Runs the network functions against a callback table that leads to a network held in memory. A
 * call passes from the Net function through its table slot to one of the callbacks below, which
 * record it or serve queued bytes through the global g_net. Before each test, init installs a
 * fresh network and table, and cleanup removes them afterwards. One test swaps in an empty table
 * or none to see the defaults; the others check what the functions add around the slots, such as
 * buffering, line splitting and address parsing.
 */
#include <QMap>
#include <QTest>

#include <cstring>

#include "devicelib/network.h"
#include "devicelib/textbuffer.h"
#include "exactbuffer.h"

namespace {

// An in-memory network behind the callback table: what each handle sent, what each handle has
// to receive, and the calls the table saw.
struct TMemoryNet
{
    QMap<TNetHandle, QByteArray> sent;
    // Each list entry answers at most one receive call, so a test decides where the stream is
    // broken up by how it splits the text.
    QMap<TNetHandle, QByteArrayList> incoming;
    int sendLimit = -1; // at most this many bytes accepted per call
    bool openAnswer = true;
    bool resolveAnswer = true;
    uint32_t resolvedIp = 0;
    QStringList calls;
};

// The callbacks are plain functions without a context argument and reach the current network
// through this pointer. They do not check it, so they may run only between init and cleanup.
TMemoryNet *g_net = nullptr;

// Only gives an answer and does not touch the holder; storing the handle in the connection is left
// to NetOpen.
bool Open(TNetConnection **holder, TNetHandle value)
{
    g_net->calls << QString("open %1 %2").arg(holder != nullptr).arg(value);
    return g_net->openAnswer;
}

int32_t Receive(TNetHandle handle, char *buffer, int32_t capacity)
{
    g_net->calls << QString("receive %1 %2").arg(handle).arg(capacity);
    // Indexing creates an empty list for an unknown handle, so receiving on one simply gives 0.
    QByteArrayList &chunks = g_net->incoming[handle];
    if (chunks.isEmpty())
        return 0;
    const QByteArray chunk = chunks.takeFirst();
    const int count = qMin(chunk.size(), int(capacity));
    memcpy(buffer, chunk.constData(), size_t(count));
    // What did not fit goes back to the front to keep the byte order. With "hello" and room for 3,
    // the first call gives "hel" and the next one "lo".
    if (count < chunk.size())
        chunks.prepend(chunk.mid(count));
    return count;
}

int32_t Send(TNetHandle handle, const char *buffer, int32_t length)
{
    // A limit below the requested length imitates a connection that takes just part of the data.
    // Sends are not added to the call list; tests look at the collected bytes instead.
    const int32_t count = g_net->sendLimit < 0 ? length : qMin(length, int32_t(g_net->sendLimit));
    g_net->sent[handle] += QByteArray(buffer, count);
    return count;
}

bool Resolve(TNetHandle handle, TNetAddress *address)
{
    g_net->calls << QString("resolve %1 %2").arg(handle).arg(address->host);
    // The address is written only on success, so after a refusal its content comes from NetResolve
    // alone.
    if (g_net->resolveAnswer)
        address->ip = g_net->resolvedIp;
    return g_net->resolveAnswer;
}

// Shares openAnswer with Open, so a single setting makes both slots agree or refuse.
bool Mark(TNetConnection *connection, TNetHandle value)
{
    g_net->calls << QString("mark %1 %2").arg(connection != nullptr).arg(value);
    return g_net->openAnswer;
}

// Packs the slot number, the presence of the object and both arguments into one number, so a
// mixed-up slot or swapped arguments show in the result. Slot 1 with an object, 2 and 3 gives 1000
// + 100 + 20 + 3 = 1123. The arguments must stay below 10 to remain readable.
template <int Slot>
intptr_t Pass(void *object, intptr_t first, intptr_t second)
{
    return Slot * 1000 + (object != nullptr ? 100 : 0) + first * 10 + second;
}

TNetCallbacks MemoryTable()
{
    TNetCallbacks table;
    table.open = Open;
    table.callback1 = Pass<1>;
    table.receive = Receive;
    table.send = Send;
    table.callback4 = Pass<4>;
    table.callback5 = Pass<5>;
    table.callback6 = Pass<6>;
    table.callback7 = Pass<7>;
    table.callback8 = Pass<8>;
    table.resolve = Resolve;
    table.callback10 = Mark;
    return table;
}

} // namespace

class TestNetwork : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of a table, so
    // no bytes or calls carry over.
    void init();
    void cleanup();

    void emptySlotsGiveTheirDefaults_data();
    void emptySlotsGiveTheirDefaults();
    void passesCallsToInstalledSlots();
    void opensAndMarksConnections_data();
    void opensAndMarksConnections();
    void sendsBufferedAndReceivesLines();
    void reportsPartialSendAsFailure();
    void resolvesAddresses_data();
    void resolvesAddresses();
    void keepsAddressRecords();

private:
    TMemoryNet m_net;
    TNetCallbacks m_table;
};

void TestNetwork::init()
{
    m_net = TMemoryNet();
    g_net = &m_net;
    m_table = MemoryTable();
    SetNetCallbacks(&m_table);
}

void TestNetwork::cleanup()
{
    // The table is taken out before the pointer is cleared, so no installed callback can meet a
    // null g_net.
    SetNetCallbacks(nullptr);
    g_net = nullptr;
}

void TestNetwork::emptySlotsGiveTheirDefaults_data()
{
    QTest::addColumn<bool>("installEmptyTable");
    QTest::newRow("no table") << false;
    QTest::newRow("table with empty slots") << true;
}

void TestNetwork::emptySlotsGiveTheirDefaults()
{
    QFETCH(bool, installEmptyTable);
    const TNetCallbacks empty;
    // Replaces the table that init has just installed. A missing table and a table without
    // functions must behave alike.
    SetNetCallbacks(installEmptyTable ? &empty : nullptr);

    // The handle 5 and the full flags are markers: the failing calls below must leave both as they
    // are.
    TNetConnection connection{5, 0xFF};
    TNetConnection *holder = &connection;
    char buffer[8] = "x";
    QCOMPARE(NetOpen(&holder, 9), false);
    QCOMPARE(NetSendBytes(buffer, 1, 1), 0);
    QCOMPARE(NetSendText(1, "abc"), 0);
    // A missing receive slot gives -1, unlike the sending functions with their 0. The callback
    // above uses 0 for an empty queue, so the two cases stay distinct.
    QCOMPARE(NetReceiveBytes(buffer, 8, 1), -1);
    QCOMPARE(NetCallback1(nullptr, 1, 2), intptr_t(0));
    QCOMPARE(NetCallback2(1, buffer, 8), -1);
    QCOMPARE(NetCallback3(1, buffer, 1), 0);
    // The five functions share one signature and can be tried in a loop.
    for (auto pass : {NetCallback4, NetCallback5, NetCallback6, NetCallback7, NetCallback8})
        QCOMPARE(pass(&connection, 1, 2), intptr_t(0));
    QCOMPARE(NetCallback10(&connection, 9), false);
    QCOMPARE(connection.handle, 5);
    QCOMPARE(connection.flags, uint8_t(0xFF));

    TTextCursor line;
    BuilderInit(line, buffer, sizeof buffer);
    QCOMPARE(NetReceiveLine(1, line, 0), false);
    QCOMPARE(NetReceiveFill(1, line, 0, 0, 0), -1);
    // The text has to be longer than the 8-byte buffer. A short one would merely be stored and
    // report success, and the missing send slot would go unnoticed.
    QCOMPARE(NetSendBufferedText(1, line, "0123456789"), false);

    TNetAddress address;
    NetAddressSetHost(&address, "kiosk.local", 26000);
    // Sets the mark by hand to show that a failed resolve clears an earlier success.
    address.flags |= kNetAddressResolved;
    QCOMPARE(NetResolve(1, &address), false);
    QCOMPARE(address.flags & kNetAddressResolved, 0);
}

void TestNetwork::passesCallsToInstalledSlots()
{
    int object = 0;
    QCOMPARE(NetCallback1(&object, 2, 3), intptr_t(1123));
    QCOMPARE(NetCallback4(nullptr, 5, 6), intptr_t(4056));
    QCOMPARE(NetCallback5(&object, 0, 1), intptr_t(5101));
    QCOMPARE(NetCallback6(nullptr, 7, 0), intptr_t(6070));
    QCOMPARE(NetCallback7(nullptr, 0, 9), intptr_t(7009));
    QCOMPARE(NetCallback8(&object, 1, 1), intptr_t(8111));

    m_net.incoming[4] << "hello";
    // Zeroed because the receive slot writes no terminator; the comparison as a string relies on
    // the zeros after "hel".
    char buffer[8] = {};
    QCOMPARE(NetCallback2(4, buffer, 3), 3);
    QCOMPARE(QByteArray(buffer), QByteArray("hel"));
    QCOMPARE(NetReceiveBytes(buffer, 8, 4), 2);
    // This function and the receive slot share their argument order, with the handle first.
    // NetSendBytes and NetReceiveBytes take it last, which is easy to confuse since both are
    // integers.
    QCOMPARE(NetCallback3(6, "abc", 3), 3);
    QCOMPARE(NetSendBytes("de", 2, 6), 2);
    QCOMPARE(NetSendText(6, "fgh"), 3);
    QCOMPARE(m_net.sent.value(6), QByteArray("abcdefgh"));
    QCOMPARE(m_net.calls, QStringList({"receive 4 3", "receive 4 8"}));
}

void TestNetwork::opensAndMarksConnections_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("slot agrees") << true;
    QTest::newRow("slot refuses") << false;
}

void TestNetwork::opensAndMarksConnections()
{
    QFETCH(bool, answer);
    m_net.openAnswer = answer;

    // Opening stores the handle and clears the two low flag bits, 0xF3 to 0xF0; the mark then sets
    // bit 0, giving 0xF1. The upper bits must survive, and a refusal changes nothing.
    TNetConnection connection{5, 0xF3};
    TNetConnection *holder = &connection;
    QCOMPARE(NetOpen(&holder, 42), answer);
    QCOMPARE(connection.handle, answer ? 42 : 5);
    QCOMPARE(connection.flags, uint8_t(answer ? 0xF0 : 0xF3));

    QCOMPARE(NetCallback10(&connection, 7), answer);
    QCOMPARE(connection.flags, uint8_t(answer ? 0xF1 : 0xF3));

    // A slot that agrees without a record to fill leaves nothing to touch.
    TNetConnection *none = nullptr;
    QCOMPARE(NetOpen(&none, 1), answer);
    QCOMPARE(NetOpen(nullptr, 2), answer);
    QCOMPARE(NetCallback10(nullptr, 3), answer);
    // The slot is asked even when there is nothing to fill. The 1 in "open 1 1" means a holder was
    // passed, though it points to no connection; "open 0 2" had no holder.
    QCOMPARE(m_net.calls,
             QStringList({"open 1 42", "mark 1 7", "open 1 1", "open 0 2", "mark 0 3"}));
}

void TestNetwork::sendsBufferedAndReceivesLines()
{
    // Eight bytes hold seven characters and a terminator. The 15 characters of the request go out
    // as "GET /st" and "atus.cg", and the final "i" waits in the buffer.
    TExactBuffer send(8);
    BuilderInit(send.cursor, send.At(0), 8);
    QVERIFY(NetSendBufferedText(3, send.cursor, "GET /status.cgi"));
    QCOMPARE(m_net.sent.value(3), QByteArray("GET /status.cg")); // two full buffers of 7
    QVERIFY(NetSendBuffered(3, send.cursor, " HTTP/1.1\r\n", 11));
    // A null text of length 0 adds nothing and sends out what is still buffered. Without it the
    // end of the request would never arrive.
    QVERIFY(NetSendBuffered(3, send.cursor, nullptr, 0));
    QCOMPARE(m_net.sent.value(3), QByteArray("GET /status.cgi HTTP/1.1\r\n"));
    QVERIFY(!m_net.sent.contains(4));

    // The first line ending is split between two chunks, so the reader must keep the "\r" until
    // the "\n" comes. The empty line after the header counts as a line of its own.
    m_net.incoming[9] << "HTTP/1.1 200 OK\r"
                      << "\nContent-Type: text/xml\r\n\r\n<a/>";
    TExactBuffer receive(32);
    BuilderInit(receive.cursor, receive.At(0), 32);
    QStringList lines;
    // Ends when no complete line can be formed. The text is copied on each pass because the next
    // call reuses the same buffer.
    while (NetReceiveLine(9, receive.cursor, 0))
        lines << QString::fromLatin1(receive.At(0));
    QCOMPARE(lines, QStringList({"HTTP/1.1 200 OK", "Content-Type: text/xml", ""}));
    QCOMPARE(NetReceiveFill(9, receive.cursor, 0, 0, 0), 0); // the unterminated rest stays
    QCOMPARE(receive.Text(), QByteArray("<a/>"));
    QVERIFY(!m_net.calls.isEmpty());
    for (const QString &call : m_net.calls)
        QVERIFY2(call.startsWith("receive 9 "), qPrintable(call));
}

void TestNetwork::reportsPartialSendAsFailure()
{
    m_net.sendLimit = 4;
    TExactBuffer send(8);
    BuilderInit(send.cursor, send.At(0), 8);
    // The first full buffer of seven bytes is offered and four are taken, which counts as a
    // failure, and the rest of the text is not sent.
    QVERIFY(!NetSendBufferedText(2, send.cursor, "0123456789"));
    QCOMPARE(m_net.sent.value(2), QByteArray("0123"));

    // Succeeds because three bytes are only stored. The result "0123abc" further down shows that
    // the leftover "456" was dropped with the failed send and not repeated.
    QVERIFY(NetSendBufferedText(2, send.cursor, "abc"));
    QVERIFY(NetSendBuffered(2, send.cursor, nullptr, 0)); // three bytes fit the limit
    QCOMPARE(m_net.sent.value(2), QByteArray("0123abc"));
}

void TestNetwork::resolvesAddresses_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("resolveAnswer");
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<uint>("ip");
    QTest::addColumn<bool>("slotCalled");

    QTest::newRow("dotted address")
        << QByteArray("10.0.0.1") << false << true << 0x0A000001u << false;
    QTest::newRow("padded dotted address")
        << QByteArray("192.168.001.001") << false << true << 0xC0A80101u << false;
    // The sixteenth character, the 9, is ignored, which leaves 192.168.001.001. Zeros in front do
    // not make a number octal.
    QTest::newRow("only the first 15 characters count")
        << QByteArray("192.168.001.0019") << false << true << 0xC0A80101u << false;
    QTest::newRow("host name resolved by the slot")
        << QByteArray("kiosk.local") << true << true << 0xC0A80002u << true;
    QTest::newRow("host name the slot cannot resolve")
        << QByteArray("kiosk.local") << false << false << 0u << true;
    // Three numbers are not a complete address, so the text is treated like a host name and passed
    // to the slot.
    QTest::newRow("incomplete address goes to the slot")
        << QByteArray("10.0.0") << false << false << 0u << true;
    QTest::newRow("empty host") << QByteArray() << false << false << 0u << true;
}

void TestNetwork::resolvesAddresses()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, resolveAnswer);
    QFETCH(bool, resolved);
    QFETCH(uint, ip);
    QFETCH(bool, slotCalled);

    m_net.resolveAnswer = resolveAnswer;
    m_net.resolvedIp = 0xC0A80002;
    TNetAddress address;
    NetAddressSetHost(&address, host.constData(), 80);
    // An unrelated flag that has to survive; resolving may change only its own mark.
    address.flags |= 0x80;

    QCOMPARE(NetResolve(7, &address), resolved);
    QCOMPARE(address.ip, uint32_t(ip));
    QCOMPARE(address.flags, uint8_t(0x80 | (resolved ? kNetAddressResolved : 0)));
    QCOMPARE(NetAddressIsResolved(&address), resolved);
    // Resolving keeps the host text, so the address can be resolved again later.
    QCOMPARE(QByteArray(address.host), host);
    QCOMPARE(m_net.calls, slotCalled ? QStringList{"resolve 7 " + QString(host)} : QStringList());
    QCOMPARE(NetResolve(7, nullptr), false);
}

void TestNetwork::keepsAddressRecords()
{
    TNetAddress address;
    QVERIFY(!NetAddressIsSet(&address));

    // A host name that is too long is cut, leaving the last byte for the terminator.
    NetAddressSetHost(&address, QByteArray(60, 'h').constData(), 26000);
    QCOMPARE(QByteArray(address.host), QByteArray(kNetHostSize - 1, 'h'));
    QCOMPARE(address.port, uint16_t(26000));
    QVERIFY(NetAddressHasHost(&address) && !NetAddressIsResolved(&address));
    QVERIFY(NetAddressIsSet(&address));

    // An address and a host name replace each other: setting the number empties the host and marks
    // the record as resolved at once.
    NetAddressSetIp(&address, 0x7F000001, 8080);
    QCOMPARE(address.ip, 0x7F000001u);
    QCOMPARE(address.port, uint16_t(8080));
    QCOMPARE(QByteArray(address.host), QByteArray());
    QVERIFY(NetAddressIsResolved(&address) && !NetAddressHasHost(&address));

    // The mark alone is not enough; the address 0 counts as not resolved, and with no host either
    // the record is not set.
    NetAddressSetIp(&address, 0, 1); // marked, but no address
    QVERIFY(!NetAddressIsResolved(&address) && !NetAddressIsSet(&address));

    // A null record is accepted throughout: the queries answer false, and the two setters below
    // simply have to return.
    QVERIFY(!NetAddressIsSet(nullptr) && !NetAddressHasHost(nullptr));
    NetAddressSetHost(nullptr, "x", 1);
    NetAddressSetIp(nullptr, 1, 1);
}

QTEST_APPLESS_MAIN(TestNetwork)
#include "tst_network.moc"
