#pragma once

#include "sql/TNVXSQLColumn.h"
#include "sql/TNVXSQLForeignKey.h"

#include <QString>
#include <QStringList>

#include <vector>

// Definition of a table. The column order gives the column numbers by which
// the application's tables address columns. Nothing added is checked here:
// the CREATE TABLE builders report invalid columns and keys.
class TNVXSQLTable
{
public:
    explicit TNVXSQLTable(const QString &name) : name(name) {}

    void AddColumn(const TNVXSQLColumn &column) { columns.push_back(column); }
    void AddForeignKey(const TNVXSQLForeignKey &key) { foreignKeys.push_back(key); }
    void SetPrimaryKey(const QStringList &names) { primaryKey = names; }
    void RemoveColumn(const QString &columnName);

    QString Name() const { return name; }
    std::vector<TNVXSQLColumn> &Columns() { return columns; }
    const std::vector<TNVXSQLColumn> &Columns() const { return columns; }
    std::vector<TNVXSQLForeignKey> &ForeignKeys() { return foreignKeys; }
    const std::vector<TNVXSQLForeignKey> &ForeignKeys() const { return foreignKeys; }
    QStringList &PrimaryKey() { return primaryKey; }
    const QStringList &PrimaryKey() const { return primaryKey; }

private:
    QString name;
    std::vector<TNVXSQLColumn> columns;
    std::vector<TNVXSQLForeignKey> foreignKeys;
    QStringList primaryKey;
};
