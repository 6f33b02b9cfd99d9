#include "sql/TNVXSQLTransaction.h"

#include "sql/TNVXSQLBase.h"

TNVXSQLTransaction::TNVXSQLTransaction(TNVXSQLBase &sql)
    : sql(sql), begun(sql.BeginTransaction()), open(begun.IsOk())
{
}

TNVXSQLTransaction::~TNVXSQLTransaction()
{
    if (open) {
        sql.Rollback();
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
