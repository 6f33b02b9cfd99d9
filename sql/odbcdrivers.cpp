#include "sql/odbcdrivers.h"

#include <QLibrary>

namespace {

// The few types and values of the ODBC interface that listing the drivers needs; the driver
// manager's own headers are no part of this build.
#ifdef Q_OS_WIN
#define KV_SQL_API __stdcall
#else
#define KV_SQL_API
#endif
using TSqlReturn = short;
using TSqlHandle = void *;
using TAllocHandle = TSqlReturn(KV_SQL_API *)(short, TSqlHandle, TSqlHandle *);
using TSetEnvAttr = TSqlReturn(KV_SQL_API *)(TSqlHandle, int, void *, int);
using TDrivers = TSqlReturn(KV_SQL_API *)(TSqlHandle, unsigned short, unsigned char *, short,
                                          short *, unsigned char *, short, short *);
using TFreeHandle = TSqlReturn(KV_SQL_API *)(short, TSqlHandle);

constexpr short kHandleEnv = 1;
constexpr int kAttrOdbcVersion = 200;
constexpr quintptr kOdbcVersion3 = 3;
constexpr unsigned short kFetchNext = 1;
constexpr unsigned short kFetchFirst = 2;
constexpr TSqlReturn kSuccess = 0;
constexpr TSqlReturn kSuccessWithInfo = 1;
constexpr TSqlReturn kNoData = 100;

bool Succeeded(TSqlReturn r)
{
    return r == kSuccess || r == kSuccessWithInfo;
}

} // namespace

bool RegisteredOdbcDrivers(QStringList &drivers)
{
    drivers.clear();
#ifdef Q_OS_WIN
    QLibrary manager(QStringLiteral("odbc32"));
#else
    QLibrary manager(QStringLiteral("odbc"), 2);
#endif
    const auto allocHandle = reinterpret_cast<TAllocHandle>(manager.resolve("SQLAllocHandle"));
    const auto setEnvAttr = reinterpret_cast<TSetEnvAttr>(manager.resolve("SQLSetEnvAttr"));
    const auto listDrivers = reinterpret_cast<TDrivers>(manager.resolve("SQLDrivers"));
    const auto freeHandle = reinterpret_cast<TFreeHandle>(manager.resolve("SQLFreeHandle"));
    if (!allocHandle || !setEnvAttr || !listDrivers || !freeHandle) {
        return false;
    }
    TSqlHandle environment = nullptr;
    if (!Succeeded(allocHandle(kHandleEnv, nullptr, &environment))) {
        return false;
    }
    bool read = Succeeded(
        setEnvAttr(environment, kAttrOdbcVersion, reinterpret_cast<void *>(kOdbcVersion3), 0));
    // The name and its attributes, cut to the buffers: a name longer than this is no driver's.
    unsigned char name[512];
    unsigned char attributes[2048];
    unsigned short direction = kFetchFirst;
    while (read) {
        short nameLength = 0;
        short attributesLength = 0;
        const TSqlReturn r
            = listDrivers(environment, direction, name, short(sizeof name), &nameLength, attributes,
                          short(sizeof attributes), &attributesLength);
        if (!Succeeded(r)) {
            // SQL_NO_DATA ends the list; anything else is a list that could not be read whole.
            read = r == kNoData;
            break;
        }
        drivers << QString::fromLocal8Bit(reinterpret_cast<const char *>(name),
                                          qBound<short>(0, nameLength, short(sizeof name - 1)));
        direction = kFetchNext;
    }
    freeHandle(kHandleEnv, environment);
    if (!read) {
        drivers.clear();
    }
    return read;
}
