#pragma once

// A stand-in for a Microsoft SQL Server reached through ODBC, which this machine does not
// have. Registered under the ODBC driver's name, it records every statement text that the
// SQL Server dialect sends and answers the few reads of the Info row that the schema routine
// and the database object make and the catalogue's look-up of that table, so their SQL Server
// paths run and can be checked by their texts. A key look-up finds the row that foundKey names; other SELECTs find no row; other
// statements succeed.

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringList>
#include <QVariant>

struct TRecordingServer
{
    QStringList statements;
    int version = -1; // -1: no Info table yet
    int pendingVersion = -1;
    bool restricted = false;
    // The key that a key look-up ("SELECT TOP 1 ...") finds in one row; none when null.
    QVariant foundKey;

    static TRecordingServer &Instance()
    {
        static TRecordingServer server;
        return server;
    }
};

class TRecordingResult : public QSqlResult
{
public:
    explicit TRecordingResult(const QSqlDriver *driver) : QSqlResult(driver) {}

protected:
    QVariant data(int field) override { return row.value(field); }
    bool isNull(int field) override { return row.value(field).isNull(); }
    int size() override { return rows.size(); }
    int numRowsAffected() override { return 0; }
    QSqlRecord record() const override { return fields; }
    bool fetch(int index) override
    {
        if (index < 0 || index >= rows.size()) {
            return false;
        }
        row = rows.at(index);
        setAt(index);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(rows.size() - 1); }

    bool reset(const QString &query) override
    {
        TRecordingServer &server = TRecordingServer::Instance();
        server.statements << query;
        rows.clear();
        fields.clear();
        setAt(QSql::BeforeFirstRow);
        setSelect(query.trimmed().startsWith("SELECT", Qt::CaseInsensitive));

        static const QRegularExpression infoRead("^SELECT (\\w+|\\*) FROM Info$");
        static const QRegularExpression versionWrite("^UPDATE Info SET dbVersion='(\\d+)';$");
        const QRegularExpressionMatch read = infoRead.match(query);
        if (read.hasMatch()) {
            if (server.version < 0) {
                setLastError(
                    QSqlError("Invalid object name 'Info'.", QString(), QSqlError::StatementError));
                return false;
            }
            const QString column = read.captured(1);
            const QStringList columns
                = column == "*" ? QStringList{"dbVersion", "dbSoftwareMinimum", "restrictUtility"}
                                : QStringList{column};
            QVariantList values;
            for (const QString &name : columns) {
                fields.append(QSqlField(name, QVariant::Int));
                values << (name == "dbVersion"           ? server.version
                           : name == "dbSoftwareMinimum" ? 5
                                                         : int(server.restricted));
            }
            rows.append(values);
        } else if (query.contains("INFORMATION_SCHEMA.TABLES")) {
            // The catalogue lists Info once the first schema was committed.
            fields.append(QSqlField("TABLE_NAME", QVariant::String));
            if (server.version >= 0) {
                rows.append(QVariantList{QString("Info")});
            }
        } else if (const auto write = versionWrite.match(query); write.hasMatch()) {
            server.pendingVersion = write.captured(1).toInt();
        } else if (query.startsWith("SELECT TOP 1 ") && !server.foundKey.isNull()) {
            fields.append(QSqlField("key", server.foundKey.type()));
            rows.append(QVariantList{server.foundKey});
        } else if (query.startsWith("INSERT INTO Info")) {
            server.pendingVersion = 1;
        }
        setActive(true);
        return true;
    }

private:
    QVector<QVariantList> rows;
    QVariantList row;
    QSqlRecord fields;
};

class TRecordingDriver : public QSqlDriver
{
public:
    bool hasFeature(DriverFeature feature) const override { return feature == Transactions; }
    bool open(const QString &, const QString &, const QString &, const QString &, int,
              const QString &) override
    {
        setOpen(true);
        setOpenError(false);
        return true;
    }
    void close() override { setOpen(false); }
    QSqlResult *createResult() const override { return new TRecordingResult(this); }

    bool beginTransaction() override
    {
        TRecordingServer::Instance().statements << "BEGIN";
        return true;
    }
    bool commitTransaction() override
    {
        TRecordingServer &server = TRecordingServer::Instance();
        server.statements << "COMMIT";
        if (server.pendingVersion >= 0) {
            server.version = server.pendingVersion;
        }
        server.pendingVersion = -1;
        return true;
    }
    bool rollbackTransaction() override
    {
        TRecordingServer &server = TRecordingServer::Instance();
        server.statements << "ROLLBACK";
        server.pendingVersion = -1;
        return true;
    }
};
