#pragma once

// Shared by the SQL and database tests: settings for an SQLite file, and the sqlite3
// command-line program as an independent reader of that file.

#include "foundation/TNVXSQLSettings.h"

#include <QString>

TNVXSQLSettings SqliteSettings(const QString &file, const QString &name = "Utility Default");

// The output of one sqlite3 command (SQL or dot-command) on the file, or a text starting
// "sqlite3 failed" with its error output.
QString Sqlite3(const QString &file, const QString &command);
