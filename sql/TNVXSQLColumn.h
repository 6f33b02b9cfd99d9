#pragma once

#include <QString>

// Definition of one table column, from which the dialects write CREATE TABLE
// and ALTER TABLE texts.
class TNVXSQLColumn
{
public:
    // Data type codes.
    enum Type {
        Integer = 0,
        BigInteger = 1,
        Boolean = 2,
        Real = 3,
        Text = 4,
        BoundedText = 5,
        Blob = 6,
        Date = 7,
        Time = 8,
        DateTime = 9,
        NoType = 10
    };

    // Constraint bits of the flags.
    enum Flag { NotNull = 1, Unique = 2, AutoIncrement = 4 };

    TNVXSQLColumn() { Validate(); }
    // Note the order: flags before size, default before constraint.
    TNVXSQLColumn(const QString &name, int type, int flags = 0, int size = 0,
                  const QString &defaultValue = QString(), const QString &constraint = QString());

    void Validate();

    bool IsValid() const { return valid; }
    QString Name() const { return name; }
    int Type() const { return type; }
    int Size() const { return size; }
    int Flags() const { return flags; }
    QString DefaultValue() const { return defaultValue; }
    QString Constraint() const { return constraint; }

private:
    QString name;
    int type = Integer;
    int size = 0;
    int flags = 0;
    QString constraint;
    QString defaultValue;
    bool valid = false;
};
