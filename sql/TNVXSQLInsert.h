#pragma once

#include "sql/TNVXSQLResult.h"

#include <QByteArray>
#include <QString>

// An INSERT prepared once and run for many rows, its values bound by position from 0. Values
// stay bound from one run to the next; a null text or byte array binds as NULL, an empty one as
// an empty value, as Qt's drivers bind them. Made by TNVXSQLBase::PrepareInsert, on that
// connection, and used while the SQL object lives; a run while the connection refuses work fails
// with the reason.
class TNVXSQLInsert
{
public:
    virtual ~TNVXSQLInsert() = default;

    virtual void BindText(int index, const QString &value) = 0;
    virtual void BindInteger(int index, qint64 value) = 0;
    virtual void BindBytes(int index, const QByteArray &value) = 0;
    virtual TNVXSQLResult Exec() = 0;
    // The key of the row the last run inserted; false when it cannot be read.
    virtual bool LastInsertId(qint64 &id) const = 0;
};
