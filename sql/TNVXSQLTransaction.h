#pragma once

#include "sql/TNVXSQLResult.h"

class TNVXSQLBase;

// A transaction on one SQL object that rolls back unless it was ended.
// Every multi-statement change goes through one:
//
//     TNVXSQLTransaction transaction(sql);
//     if (!transaction.IsOpen())
//         return transaction.BeginResult();
//     TNVXSQLResult r = sql.Execute(...);
//     if (r.IsOk())
//         r = sql.Execute(...);
//     return transaction.End(r);
//
// Leaving the scope without End, on any path, rolls the work back.
class TNVXSQLTransaction
{
public:
    explicit TNVXSQLTransaction(TNVXSQLBase &sql);
    ~TNVXSQLTransaction();

    TNVXSQLTransaction(const TNVXSQLTransaction &) = delete;
    TNVXSQLTransaction &operator=(const TNVXSQLTransaction &) = delete;

    // Whether the transaction was begun and not yet ended.
    bool IsOpen() const { return open; }
    TNVXSQLResult BeginResult() const { return begun; }

    // Commits when the work is ok, otherwise rolls back (TNVXSQLBase::EndTransaction).
    // When the transaction could not be begun, nothing is committed or rolled
    // back and the begin failure is returned.
    TNVXSQLResult End(const TNVXSQLResult &work);

private:
    TNVXSQLBase &sql;
    TNVXSQLResult begun;
    bool open = false;
};
