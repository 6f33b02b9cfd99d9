#pragma once

#include <cstdint>

#include "devicelib/textcursor.h"

// Network glue over a table of callbacks that the embedding program installs: the library holds
// no socket code of its own, and every network operation goes through the table. With no table
// installed, or an empty slot, each routine answers what it gives for an empty slot.

using TNetHandle = int32_t;

// The embedding program's connection record, reached through a holder (a pointer to the record's
// pointer). This layer touches only flag bits 0 and 1, whose meaning is the program's.
struct TNetConnection
{
    TNetHandle handle = 0;
    uint8_t flags = 0;
};

enum : uint8_t {
    kNetConnectionFlag0 = 0x01,
    kNetConnectionFlag1 = 0x02,
};

constexpr int32_t kNetHostSize = 50;

struct TNetAddress
{
    uint32_t ip = 0;
    uint16_t port = 0;
    char host[kNetHostSize] = {};
    uint8_t flags = 0;
};

enum : uint8_t {
    kNetAddressResolved = 0x01, // ip holds the address
};

using TNetOpenCallback = bool (*)(TNetConnection **holder, TNetHandle value);
using TNetReceiveCallback = int32_t (*)(TNetHandle handle, char *buffer, int32_t capacity);
using TNetSendCallback = int32_t (*)(TNetHandle handle, const char *buffer, int32_t length);
using TNetResolveCallback = bool (*)(TNetHandle handle, TNetAddress *address);
using TNetConnectionCallback = bool (*)(TNetConnection *connection, TNetHandle value);
// The slots whose meaning is the program's own: the arguments are passed on unchanged.
using TNetPassCallback = intptr_t (*)(void *object, intptr_t first, intptr_t second);

struct TNetCallbacks
{
    TNetOpenCallback open = nullptr;       // slot 0
    TNetPassCallback callback1 = nullptr;  // slot 1
    TNetReceiveCallback receive = nullptr; // slot 2
    TNetSendCallback send = nullptr;       // slot 3
    TNetPassCallback callback4 = nullptr;  // slots 4 to 8
    TNetPassCallback callback5 = nullptr;
    TNetPassCallback callback6 = nullptr;
    TNetPassCallback callback7 = nullptr;
    TNetPassCallback callback8 = nullptr;
    TNetResolveCallback resolve = nullptr;       // slot 9
    TNetConnectionCallback callback10 = nullptr; // slot 10
};

// Installs the table (null removes it). The table must outlive its use.
void SetNetCallbacks(const TNetCallbacks *table);

// Stores ip and port, empties the host and marks the address resolved.
void NetAddressSetIp(TNetAddress *address, uint32_t ip, uint16_t port);
// ip 0, the port and the host (cut to 49 characters); not resolved.
void NetAddressSetHost(TNetAddress *address, const char *host, uint16_t port);
// Address given, marked resolved and ip not 0.
bool NetAddressIsResolved(const TNetAddress *address);
// Address given and host not empty.
bool NetAddressHasHost(const TNetAddress *address);
bool NetAddressIsSet(const TNetAddress *address);

// Reads the first 15 characters of the host as an IPv4 address (TextReadIPv4); when that fails,
// the resolve slot decides (false when empty). The resolved mark becomes the result.
bool NetResolve(TNetHandle handle, TNetAddress *address);
// The open slot; on true the connection's handle becomes value and its flag bits 0 and 1 are
// cleared. False when the slot is empty.
bool NetOpen(TNetConnection **holder, TNetHandle value);
// The send slot; 0 when empty.
int32_t NetSendBytes(const char *buffer, int32_t length, TNetHandle handle);
// The receive slot; -1 when empty.
int32_t NetReceiveBytes(char *buffer, int32_t capacity, TNetHandle handle);
// The send slot with the text's length; 0 when empty.
int32_t NetSendText(TNetHandle handle, const char *text);
// BufferedWrite over NetSendBytes; a buffer counts as written when every byte of it was sent.
bool NetSendBuffered(TNetHandle handle, TTextCursor &builder, const char *data, int32_t length);
bool NetSendBufferedText(TNetHandle handle, TTextCursor &builder, const char *text);
// BufferedReadFill and BufferedReadLine over NetReceiveBytes.
int32_t NetReceiveFill(TNetHandle handle, TTextCursor &cursor, int32_t consumed, int32_t extra,
                       int32_t maximum);
bool NetReceiveLine(TNetHandle handle, TTextCursor &cursor, int32_t extra);

// The slots passed on as they are: an empty slot gives 0, except slot 2, which gives -1.
intptr_t NetCallback1(void *object, intptr_t first, intptr_t second);
int32_t NetCallback2(TNetHandle handle, char *buffer, int32_t capacity);
int32_t NetCallback3(TNetHandle handle, const char *buffer, int32_t length);
intptr_t NetCallback4(void *object, intptr_t first, intptr_t second);
intptr_t NetCallback5(void *object, intptr_t first, intptr_t second);
intptr_t NetCallback6(void *object, intptr_t first, intptr_t second);
intptr_t NetCallback7(void *object, intptr_t first, intptr_t second);
intptr_t NetCallback8(void *object, intptr_t first, intptr_t second);
// Slot 10; on true sets flag bit 0 of the connection. False when empty.
bool NetCallback10(TNetConnection *connection, TNetHandle value);
