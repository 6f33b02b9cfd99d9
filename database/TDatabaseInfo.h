#pragma once

#include <QString>

namespace Kestrova::Database {

// What the Info row, shared with the companion server program, says of a database, or why it
// could not be read. Only a database without an Info table has no schema yet; one whose file,
// catalogue, Info table or row cannot be read, or whose row names no schema version, is
// unreadable and must be left as it is.
struct TDatabaseInfo
{
    enum class TState {
        NoSchema,  // no Info table: an empty or new database
        Readable,  // the row and its version were read
        Unreadable // error says why
    };

    TState state = TState::Unreadable;
    int version = -1;
    // -1 for a database older than the column, or a value that is no number.
    int softwareMinimum = -1;
    // The row reserves the database for the server program; false for a database older than
    // the column.
    bool restricted = false;
    QString error;

    bool IsReadable() const { return state == TState::Readable; }
    bool HasNoSchema() const { return state == TState::NoSchema; }
    bool IsUnreadable() const { return state == TState::Unreadable; }
    // The program may use it: no schema yet (it makes one), or a row that does not reserve it.
    bool IsUtilityUnrestricted() const { return HasNoSchema() || (IsReadable() && !restricted); }
};

} // namespace Kestrova::Database
