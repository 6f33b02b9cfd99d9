#pragma once

#include "sql/TNVXSQLBase.h"

// The SQL object for an SQLite database file. Foreign keys are off on every
// new connection until SetForeignKeys switches them on.
class TNVXSQLite : public TNVXSQLBase
{
public:
    // How long a statement waits for another connection's lock on the file.
    static constexpr int BusyTimeoutMs = 5000;
    // The wait of the connections made from now on; tests shorten it. 0 or less puts back
    // BusyTimeoutMs. Safe from any thread.
    static void SetBusyTimeout(int milliseconds);
    static int BusyTimeout();

    explicit TNVXSQLite(const TNVXSQLSettings &settings);

    TNVXSQLResult SetForeignKeys(bool enable) override;
    TNVXSQLResult BeginTransaction() override;
    TNVXSQLResult Commit() override;
    int QuerySize(QSqlQuery &query) override;
    TNVXSQLResult FindValue(const QString &table, const QString &keyColumn,
                            const QString &keyValue) override;
    TNVXSQLResult CopyTable(const QString &sourceTable, const QString &newTable) override;
    TNVXSQLResult FindTable(const QString &table) override;
    QString LimitClause(int limit, int offset) const override;
    QString CreateTableSql(const TNVXSQLTable &table) const override;
    QString TypeName(int type, int size) const override;
    QString ConstraintText(int flag) const override;
    int AddColumnFlagMask() const override;
    // Straight through the SQLite C interface on this connection: binding through Qt's driver
    // costs more than the insert itself.
    std::unique_ptr<TNVXSQLInsert> PrepareInsert(const QString &sql) const override;

protected:
    void ConfigureConnection(QSqlDatabase &db, const TNVXSQLSettings &settings,
                             const QString &name) override;
};
