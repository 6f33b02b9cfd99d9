#pragma once

#include "sql/TNVXSQLBase.h"

// The SQL object for connection settings that name no known database: its
// connection is never configured, so every statement and transaction step
// fails, and its DDL texts are empty.
class TNVXSQLDummy : public TNVXSQLBase
{
public:
    explicit TNVXSQLDummy(const TNVXSQLSettings &settings) : TNVXSQLBase(settings) {}

    QString CreateTableSql(const TNVXSQLTable &) const override { return QString(); }
    QString TypeName(int, int) const override { return QString(); }
    QString ConstraintText(int) const override { return QString(); }
};
