#pragma once

#include <QString>

// Definition of one foreign key of a table.
class TNVXSQLForeignKey
{
public:
    // Action codes on delete and on update.
    enum Action { Restrict = 0, SetNull = 1, SetDefault = 2, Cascade = 3 };

    // An invalid key: what a column without a foreign key passes along.
    TNVXSQLForeignKey() = default;
    TNVXSQLForeignKey(const QString &column, const QString &referencedTable,
                      const QString &referencedColumn, int onDelete = Restrict,
                      int onUpdate = Restrict);

    void Validate();

    bool IsValid() const { return valid; }
    QString Column() const { return column; }
    QString ReferencedTable() const { return referencedTable; }
    QString ReferencedColumn() const { return referencedColumn; }
    int OnDelete() const { return onDelete; }
    int OnUpdate() const { return onUpdate; }

private:
    QString column;
    QString referencedTable;
    QString referencedColumn;
    int onDelete = Restrict;
    int onUpdate = Restrict;
    bool valid = false;
};
