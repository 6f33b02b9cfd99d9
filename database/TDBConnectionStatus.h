#pragma once

#include "sql/TNVXSQLResult.h"

namespace Kestrova::Database {

// The outcome of checking a database connection: the result of the last open or liveness
// check, and what happened to the connection.
class [[nodiscard]] TDBConnectionStatus : public TNVXSQLResult
{
public:
    enum Code : qint32 {
        Opened = 0,     // was closed and has been opened
        OpenFailed = 1, // was closed and opening it failed
        LostNotReopened = 2,
        LostReopened = 3,
        Answering = 4 // open and answering
    };

    TDBConnectionStatus() = default;
    TDBConnectionStatus(const TNVXSQLResult &result, qint32 code)
        : TNVXSQLResult(result), code(code)
    {
    }

    qint32 StatusCode() const { return code; }
    // What the database manager counts as a usable connection.
    bool IsConnected() const { return IsOk() && (code == LostReopened || code == Answering); }

private:
    qint32 code = Opened;
};

} // namespace Kestrova::Database
