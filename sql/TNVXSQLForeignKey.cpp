/*
 * Stores a foreign key and judges it once: both columns and the referenced table must be named,
 * while action codes are taken as given.
 */
#include "sql/TNVXSQLForeignKey.h"

TNVXSQLForeignKey::TNVXSQLForeignKey(const QString &column, const QString &referencedTable,
                                     const QString &referencedColumn, int onDelete, int onUpdate)
    : column(column),
      referencedTable(referencedTable),
      referencedColumn(referencedColumn),
      onDelete(onDelete),
      onUpdate(onUpdate)
{
    Validate();
}

void TNVXSQLForeignKey::Validate()
{
    valid = !column.isEmpty() && !referencedTable.isEmpty() && !referencedColumn.isEmpty();
}
