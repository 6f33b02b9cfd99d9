/*
 * Forwards network operations to a table of callbacks held in one global pointer, and keeps small
 * address and connection records in step with the results. SetNetCallbacks has to install a table
 * before anything can be opened, sent or received. Plain sends and receives end in NetCallback3
 * and NetCallback2; the buffered ones hand SendWrite or ReceiveRead to the buffering routines,
 * which come back to the same two slots. Addresses are filled by a setter and, for a host, turned
 * into an ip by NetResolve, which tries the text itself before asking the table.
 */
#include "devicelib/network.h"

#include <atomic>
#include <cstring>

#include "devicelib/bufferedstream.h"
#include "devicelib/textformat.h"

namespace {

// Holds the caller's pointer, not a copy. The release store pairs with the acquire load in Table,
// so a thread that sees the pointer also sees the slots filled in before it was installed.
std::atomic<const TNetCallbacks *> g_callbacks{nullptr};

// Only this many characters of a host can spell a dotted IPv4 address.
constexpr size_t kIPv4TextLength = 15;

const TNetCallbacks *Table()
{
    return g_callbacks.load(std::memory_order_acquire);
}

bool SendWrite(const char *buffer, int32_t length, void *context, bool /*final*/)
{
    // A partial send counts as a failure: 60 of 100 bytes sent gives false. The context is the
    // address of the calling function's own handle parameter, so it is valid only until that
    // function returns.
    return NetSendBytes(buffer, length, *static_cast<const TNetHandle *>(context)) == length;
}

int32_t ReceiveRead(char *buffer, int32_t capacity, void *context, int32_t /*extra*/)
{
    return NetReceiveBytes(buffer, capacity, *static_cast<const TNetHandle *>(context));
}

intptr_t Pass(TNetPassCallback TNetCallbacks::*slot, void *object, intptr_t first, intptr_t second)
{
    // The table is loaded once, so the null tests and the call use the same table even if another
    // thread installs a new one in between.
    const TNetCallbacks *table = Table();
    return (table != nullptr && table->*slot != nullptr) ? (table->*slot)(object, first, second)
                                                         : 0;
}

} // namespace

void SetNetCallbacks(const TNetCallbacks *table)
{
    g_callbacks.store(table, std::memory_order_release);
}

void NetAddressSetIp(TNetAddress *address, uint32_t ip, uint16_t port)
{
    if (address == nullptr)
        return;
    address->ip = ip;
    address->port = port;
    std::memset(address->host, 0, sizeof address->host);
    // Other flag bits are kept. An ip of 0 is marked as well, but NetAddressIsResolved still
    // answers false for it.
    address->flags |= kNetAddressResolved;
}

void NetAddressSetHost(TNetAddress *address, const char *host, uint16_t port)
{
    if (address == nullptr)
        return;
    address->ip = 0;
    address->port = port;
    // The cleared buffer supplies the NUL after a host cut to 49 characters. As it is cleared
    // before the copy, host must not point into this same record.
    std::memset(address->host, 0, sizeof address->host);
    if (host != nullptr)
        std::memcpy(address->host, host, strnlen(host, sizeof address->host - 1));
    address->flags &= uint8_t(~kNetAddressResolved);
}

bool NetAddressIsResolved(const TNetAddress *address)
{
    return address != nullptr && (address->flags & kNetAddressResolved) && address->ip != 0;
}

bool NetAddressHasHost(const TNetAddress *address)
{
    return address != nullptr && address->host[0] != '\0';
}

bool NetAddressIsSet(const TNetAddress *address)
{
    return NetAddressIsResolved(address) || NetAddressHasHost(address);
}

bool NetResolve(TNetHandle handle, TNetAddress *address)
{
    if (address == nullptr)
        return false;
    char text[kIPv4TextLength + 1] = {};
    std::memcpy(text, address->host, strnlen(address->host, kIPv4TextLength));
    TTextCursor cursor;
    TextCursorInit(cursor, text, sizeof text);

    uint32_t ip = 0;
    bool resolved = TextReadIPv4(cursor, ip);
    if (resolved) {
        address->ip = ip;
    } else {
        const TNetCallbacks *table = Table();
        // No ip is stored by this routine on this path, so the address has only what the slot
        // writes into it.
        resolved = table != nullptr && table->resolve != nullptr && table->resolve(handle, address);
    }
    // The mark is cleared on failure so that an earlier success does not linger; the old ip stays
    // in the record but no longer counts as resolved.
    if (resolved)
        address->flags |= kNetAddressResolved;
    else
        address->flags &= uint8_t(~kNetAddressResolved);
    return resolved;
}

bool NetOpen(TNetConnection **holder, TNetHandle value)
{
    const TNetCallbacks *table = Table();
    if (table == nullptr || table->open == nullptr || !table->open(holder, value))
        return false;
    // The holder is read only after the slot has run, because the slot receives it and can put a
    // record there. A null holder or record is accepted and the answer is still true.
    if (holder != nullptr && *holder != nullptr) {
        (*holder)->handle = value;
        (*holder)->flags &= uint8_t(~(kNetConnectionFlag0 | kNetConnectionFlag1));
    }
    return true;
}

int32_t NetSendBytes(const char *buffer, int32_t length, TNetHandle handle)
{
    // The handle comes last here but first in the slot, so take care with the argument order.
    return NetCallback3(handle, buffer, length);
}

int32_t NetReceiveBytes(char *buffer, int32_t capacity, TNetHandle handle)
{
    return NetCallback2(handle, buffer, capacity);
}

int32_t NetSendText(TNetHandle handle, const char *text)
{
    // A null text still reaches the send slot, as a null pointer with length 0.
    const int32_t length = text != nullptr ? int32_t(std::strlen(text)) : 0;
    return NetCallback3(handle, text, length);
}

bool NetSendBuffered(TNetHandle handle, TTextCursor &builder, const char *data, int32_t length)
{
    // The handle is passed by the address of this function's parameter, which SendWrite reads back
    // as its context.
    return BufferedWrite(builder, data, length, SendWrite, &handle);
}

bool NetSendBufferedText(TNetHandle handle, TTextCursor &builder, const char *text)
{
    const int32_t length = text != nullptr ? int32_t(std::strlen(text)) : 0;
    return NetSendBuffered(handle, builder, text, length);
}

int32_t NetReceiveFill(TNetHandle handle, TTextCursor &cursor, int32_t consumed, int32_t extra,
                       int32_t maximum)
{
    return BufferedReadFill(cursor, consumed, extra, maximum, ReceiveRead, &handle);
}

bool NetReceiveLine(TNetHandle handle, TTextCursor &cursor, int32_t extra)
{
    return BufferedReadLine(cursor, extra, ReceiveRead, &handle);
}

intptr_t NetCallback1(void *object, intptr_t first, intptr_t second)
{
    return Pass(&TNetCallbacks::callback1, object, first, second);
}

int32_t NetCallback2(TNetHandle handle, char *buffer, int32_t capacity)
{
    const TNetCallbacks *table = Table();
    // -1 keeps a missing slot distinct from a receive of 0 bytes.
    return (table != nullptr && table->receive != nullptr)
               ? table->receive(handle, buffer, capacity)
               : -1;
}

int32_t NetCallback3(TNetHandle handle, const char *buffer, int32_t length)
{
    const TNetCallbacks *table = Table();
    return (table != nullptr && table->send != nullptr) ? table->send(handle, buffer, length) : 0;
}

intptr_t NetCallback4(void *object, intptr_t first, intptr_t second)
{
    return Pass(&TNetCallbacks::callback4, object, first, second);
}

intptr_t NetCallback5(void *object, intptr_t first, intptr_t second)
{
    return Pass(&TNetCallbacks::callback5, object, first, second);
}

intptr_t NetCallback6(void *object, intptr_t first, intptr_t second)
{
    return Pass(&TNetCallbacks::callback6, object, first, second);
}

intptr_t NetCallback7(void *object, intptr_t first, intptr_t second)
{
    return Pass(&TNetCallbacks::callback7, object, first, second);
}

intptr_t NetCallback8(void *object, intptr_t first, intptr_t second)
{
    return Pass(&TNetCallbacks::callback8, object, first, second);
}

bool NetCallback10(TNetConnection *connection, TNetHandle value)
{
    const TNetCallbacks *table = Table();
    if (table == nullptr || table->callback10 == nullptr || !table->callback10(connection, value))
        return false;
    // Sets one of the two bits that NetOpen clears. A refusal leaves the flags as they were, and a
    // null connection is still passed to the slot.
    if (connection != nullptr)
        connection->flags |= kNetConnectionFlag0;
    return true;
}
