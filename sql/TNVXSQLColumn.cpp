/*
 * Stores a column's definition and judges it once: it needs a name, a real type and, for bounded
 * text, a nonzero size.
 */
#include "sql/TNVXSQLColumn.h"

TNVXSQLColumn::TNVXSQLColumn(const QString &name, int type, int flags, int size,
                             const QString &defaultValue, const QString &constraint)
    : name(name),
      type(type),
      size(size),
      flags(flags),
      constraint(constraint),
      defaultValue(defaultValue)
{
    Validate();
}

void TNVXSQLColumn::Validate()
{
    valid = !name.isEmpty() && !(type == BoundedText && size == 0) && type != NoType;
}
