#pragma once

// A stand-in for a Microsoft SQL Server reached through ODBC, which this machine does not
// have. Registered under the ODBC driver's name, it records every statement text that the
// SQL Server dialect sends (with its placeholders; the values are bound as Qt's ODBC plugin
// binds them) and answers the few reads of the Info row that the schema routine and the
// database object make and the catalogue's look-ups of that table and of constraints, so their
// SQL Server paths run and can be checked by their texts. The statements on the tables it was
// asked to create run on its model of them (servermodel.h), which refuses what SQL Server
// refuses; a key look-up on a table it does not hold finds the row that foundKey names, other
// SELECTs find no row and other statements succeed.

#include "servermodel.h"

#include "foundation/TNVXSQLSettings.h"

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
    TServerModel model;
    TServerModel committed; // the model as the open transaction found it
    bool inTransaction = false;
    // A statement holding this text is refused, as a server refuses what its schema forbids.
    QString refused;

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
    int numRowsAffected() override { return affected; }
    QVariant lastInsertId() const override { return insertId; }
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

    bool reset(const QString &query) override { return prepare(query) && exec(); }
    bool prepare(const QString &query) override
    {
        setQuery(query);
        return true;
    }
    bool exec() override
    {
        const QString query = lastQuery();
        TRecordingServer &server = TRecordingServer::Instance();
        server.statements << query;
        rows.clear();
        fields.clear();
        affected = 0;
        insertId = QVariant();
        setAt(QSql::BeforeFirstRow);
        setActive(false);
        setSelect(query.trimmed().startsWith("SELECT", Qt::CaseInsensitive));
        if (!server.refused.isEmpty() && query.contains(server.refused)) {
            setLastError(
                QSqlError("The statement was refused.", QString(), QSqlError::StatementError));
            return false;
        }
        static const QRegularExpression constraintRead(
            "^SELECT tc.CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc JOIN "
            "INFORMATION_SCHEMA.KEY_COLUMN_USAGE ku ON");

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
        } else if (constraintRead.match(query).hasMatch()) {
            // Bound: table, constraint type, column.
            fields.append(QSqlField("CONSTRAINT_NAME", QVariant::String));
            const QVector<QVariant> values = boundValues();
            const QString type = values.value(1).toString();
            const TServerConstraint::Kind kind
                = type == "PRIMARY KEY"   ? TServerConstraint::PrimaryKey
                  : type == "FOREIGN KEY" ? TServerConstraint::ForeignKey
                                          : TServerConstraint::Unique;
            if (const TServerTable *table = server.model.Table(values.value(0).toString())) {
                for (const TServerConstraint &c : table->constraints) {
                    if (c.kind == kind && c.columns.contains(values.value(2).toString())) {
                        rows.append(QVariantList{c.name});
                    }
                }
            }
        } else if (query.contains("INFORMATION_SCHEMA.TABLES")) {
            // The catalogue lists Info once the first schema was committed.
            fields.append(QSqlField("TABLE_NAME", QVariant::String));
            if (server.version >= 0) {
                rows.append(QVariantList{QString("Info")});
            }
        } else {
            const TServerAnswer answer = server.model.Run(query, boundValues());
            if (answer.handled && !answer.error.isEmpty()) {
                setLastError(QSqlError(answer.error, QString(), QSqlError::StatementError));
                return false;
            }
            if (answer.handled) {
                for (const QString &name : answer.fields) {
                    fields.append(QSqlField(name, QVariant::String));
                }
                rows = answer.rows;
                affected = answer.affected;
                insertId = answer.insertId;
            } else if (query.startsWith("SELECT TOP 1 ") && !server.foundKey.isNull()) {
                fields.append(QSqlField("key", server.foundKey.type()));
                rows.append(QVariantList{server.foundKey});
            }
            if (const auto write = versionWrite.match(query); write.hasMatch()) {
                server.pendingVersion = write.captured(1).toInt();
            } else if (query.startsWith("INSERT INTO Info")) {
                server.pendingVersion = 1;
            }
        }
        setActive(true);
        return true;
    }

private:
    int affected = 0;
    QVariant insertId;
    QVector<QVariantList> rows;
    QVariantList row;
    QSqlRecord fields;
};

class TRecordingDriver : public QSqlDriver
{
public:
    bool hasFeature(DriverFeature feature) const override
    {
        return feature == Transactions || feature == PreparedQueries
               || feature == PositionalPlaceholders || feature == LastInsertId;
    }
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
        TRecordingServer &server = TRecordingServer::Instance();
        server.statements << "BEGIN";
        server.committed = server.model;
        server.inTransaction = true;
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
        server.inTransaction = false;
        return true;
    }
    bool rollbackTransaction() override
    {
        TRecordingServer &server = TRecordingServer::Instance();
        server.statements << "ROLLBACK";
        server.pendingVersion = -1;
        server.model = server.committed;
        server.inTransaction = false;
        return true;
    }
};

// The connection settings of a SQL Server database, which the stand-in answers.
inline TNVXSQLSettings RecordingServerSettings()
{
    TNVXSQLSettings settings;
    settings.SetType(TNVXSQLSettings::TypeMSSqlServer);
    settings.SetConnectionName("Server");
    settings.SetAddress("localhost");
    settings.SetDatabaseName("Kestrova");
    return settings;
}
