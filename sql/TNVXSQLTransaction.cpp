#include "sql/TNVXSQLTransaction.h"

#include "sql/TNVXSQLBase.h"

TNVXSQLTransaction::TNVXSQLTransaction(TNVXSQLBase &sql)
    : sql(sql), begun(sql.BeginTransaction()), open(begun.IsOk())
{
}

TNVXSQLTransaction::~TNVXSQLTransaction()
{
    if (open) {
        // Nothing is left to tell: a rollback that fails leaves the transaction to end with the
        // connection, which commits nothing of it.
        static_cast<void>(sql.Rollback());
    }
}

TNVXSQLResult TNVXSQLTransaction::End(const TNVXSQLResult &work)
{
    if (!open) {
        // Never begun (a rollback here could undo someone else's
        // transaction), or already ended.
        return begun.IsOk() ? TNVXSQLResult::Failure("Transaction already ended") : begun;
    }
    open = false;
    return sql.EndTransaction(work);
}
