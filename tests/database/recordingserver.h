#pragma once

// A stand-in for a Microsoft SQL Server reached through ODBC, which this machine does not
// have. Registered under the ODBC driver's name, it records every statement text that the
// SQL Server dialect sends (with its placeholders; the values are bound as Qt's ODBC plugin
// binds them) and runs it on its model of the database (servermodel.h), which refuses what SQL
// Server refuses. Besides the model, only the catalogue and session forms listed in
// CatalogueForms answer. Any other statement, and any the server would not even parse, fails
// the test that sent it (onUnmodelled) as well as the statement: no test passes over a
// statement nobody checked.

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
#include <QtTest>

#include <functional>

struct TRecordingServer
{
    QStringList statements;
    TServerModel model;
    TServerModel committed; // the model as the open transaction found it
    bool inTransaction = false;
    // A statement holding this text is refused, as a server refuses what its schema forbids.
    QString refused;
    // Tables another connection holds locked: a statement naming one waits past its lock
    // time-out and fails with the server's error 1222.
    QStringList lockedTables;
    // The session's SET LOCK_TIMEOUT, -1 until one is sent.
    int lockTimeout = -1;
    // Statements that neither the model nor the catalogue forms answered, or that the server
    // would refuse to parse.
    QStringList unmodelled;
    // As a failed QVERIFY of the test function that is running.
    std::function<void(const QString &)> onUnmodelled = [](const QString &text) {
        static_cast<void>(QTest::qVerify(false, "statement followed by the stand-in server",
                                         qPrintable(text), __FILE__, __LINE__));
    };

    static TRecordingServer &Instance()
    {
        static TRecordingServer server;
        return server;
    }

    // dbVersion of the Info row; -1 without one.
    int StoredVersion()
    {
        const TServerTable *info = model.Table("Info");
        return info && !info->rows.isEmpty() ? info->rows.first().value("dbVersion").toInt() : -1;
    }
    void SetStoredInfo(int version, bool restricted)
    {
        if (TServerTable *info = model.Table("Info")) {
            for (QVariantMap &row : info->rows) {
                row.insert("dbVersion", version);
                row.insert("restrictUtility", int(restricted));
            }
        }
    }
};

// One answer of a statement: its fields, rows and count.
struct TRecordedAnswer
{
    QSqlRecord fields;
    QVector<QVariantList> rows;
    int affected = -1;
};

// The catalogue and session forms the stand-in answers from its model besides the statements
// the model runs: looking a table or a column up, the constraints on a column, and the lock
// time-out. A form matches the whole statement text.
inline QVector<QPair<
    QRegularExpression,
    std::function<TRecordedAnswer(const QRegularExpressionMatch &, const QVector<QVariant> &)>>>
CatalogueForms()
{
    using TForm = std::function<TRecordedAnswer(const QRegularExpressionMatch &,
                                                const QVector<QVariant> &)>;
    QVector<QPair<QRegularExpression, TForm>> forms;
    const auto model = [] { return &TRecordingServer::Instance().model; };
    // Catalogue names compare under the database's collation.
    const auto same = [](const QString &a, const QString &b) {
        return a.compare(b, TRecordingServer::Instance().model.caseSensitive ? Qt::CaseSensitive
                                                                             : Qt::CaseInsensitive)
               == 0;
    };
    forms.append({QRegularExpression("^SELECT TABLE_NAME FROM INFORMATION_SCHEMA\\.TABLES WHERE "
                                     "TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME = \\?;$"),
                  [=](const QRegularExpressionMatch &, const QVector<QVariant> &values) {
                      TRecordedAnswer a;
                      a.fields.append(QSqlField("TABLE_NAME", QVariant::String));
                      for (const TServerTable &table : model()->tables) {
                          if (same(table.name, values.value(0).toString())) {
                              a.rows.append({table.name});
                          }
                      }
                      return a;
                  }});
    forms.append(
        {QRegularExpression("^SELECT tc\\.CONSTRAINT_NAME FROM INFORMATION_SCHEMA\\.TABLE_"
                            "CONSTRAINTS tc JOIN INFORMATION_SCHEMA\\.KEY_COLUMN_USAGE ku ON "
                            "ku\\.CONSTRAINT_NAME = tc\\.CONSTRAINT_NAME AND ku\\.TABLE_NAME = "
                            "tc\\.TABLE_NAME WHERE tc\\.TABLE_NAME = \\? AND tc\\.CONSTRAINT_TYPE "
                            "= \\? AND ku\\.COLUMN_NAME = \\?;$"),
         [=](const QRegularExpressionMatch &, const QVector<QVariant> &values) {
             // Bound: table, constraint type, column.
             TRecordedAnswer a;
             a.fields.append(QSqlField("CONSTRAINT_NAME", QVariant::String));
             const QString type = values.value(1).toString();
             const TServerConstraint::Kind kind
                 = type == "PRIMARY KEY"   ? TServerConstraint::PrimaryKey
                   : type == "FOREIGN KEY" ? TServerConstraint::ForeignKey
                                           : TServerConstraint::Unique;
             for (const TServerTable &table : model()->tables) {
                 if (!same(table.name, values.value(0).toString())) {
                     continue;
                 }
                 for (const TServerConstraint &c : table.constraints) {
                     for (const QString &column : c.columns) {
                         if (c.kind == kind && same(column, values.value(2).toString())) {
                             a.rows.append(QVariantList{c.name});
                         }
                     }
                 }
             }
             return a;
         }});
    forms.append({QRegularExpression("^SELECT CHARACTER_MAXIMUM_LENGTH FROM "
                                     "INFORMATION_SCHEMA\\.COLUMNS WHERE TABLE_NAME = \\? AND "
                                     "COLUMN_NAME = \\?;$"),
                  [=](const QRegularExpressionMatch &, const QVector<QVariant> &values) {
                      // -1 for VARCHAR(MAX), NULL for a column that holds no text.
                      TRecordedAnswer a;
                      a.fields.append(QSqlField("CHARACTER_MAXIMUM_LENGTH", QVariant::Int));
                      for (const TServerTable &table : model()->tables) {
                          for (const TServerColumn &column : table.columns) {
                              if (same(table.name, values.value(0).toString())
                                  && same(column.name, values.value(1).toString())) {
                                  a.rows.append({column.type.contains("CHAR")
                                                     ? QVariant(column.size)
                                                     : QVariant()});
                              }
                          }
                      }
                      return a;
                  }});
    forms.append({QRegularExpression("^SET LOCK_TIMEOUT (-?\\d+);$"),
                  [](const QRegularExpressionMatch &match, const QVector<QVariant> &) {
                      TRecordingServer::Instance().lockTimeout = match.captured(1).toInt();
                      return TRecordedAnswer();
                  }});
    return forms;
}

class TRecordingResult : public QSqlResult
{
public:
    explicit TRecordingResult(const QSqlDriver *driver) : QSqlResult(driver) {}

protected:
    QVariant data(int field) override { return row.value(field); }
    bool isNull(int field) override { return row.value(field).isNull(); }
    int size() override { return Current().rows.size(); }
    int numRowsAffected() override { return Current().affected; }
    QVariant lastInsertId() const override
    {
        // @@IDENTITY, as Qt's ODBC plugin asks the server for it.
        return TRecordingServer::Instance().model.sessionIdentity;
    }
    QSqlRecord record() const override { return Current().fields; }
    bool fetch(int index) override
    {
        if (index < 0 || index >= Current().rows.size()) {
            return false;
        }
        row = Current().rows.at(index);
        setAt(index);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(Current().rows.size() - 1); }
    bool nextResult() override
    {
        if (current + 1 >= answers.size()) {
            return false;
        }
        ++current;
        setAt(QSql::BeforeFirstRow);
        setSelect(!Current().fields.isEmpty());
        return true;
    }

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
        answers.clear();
        current = 0;
        setAt(QSql::BeforeFirstRow);
        setActive(false);
        setSelect(false);
        if (!server.refused.isEmpty() && query.contains(server.refused)) {
            return Fail("The statement was refused.", QString());
        }
        for (const QString &table : qAsConst(server.lockedTables)) {
            if (query.contains(QRegularExpression("\\b" + table + "\\b"))) {
                return Fail("[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Lock request "
                            "time out period exceeded.",
                            "1222");
            }
        }
        const QVector<QVariant> values = boundValues();
        static const auto forms = CatalogueForms();
        for (const auto &form : forms) {
            const QRegularExpressionMatch match = form.first.match(query);
            if (match.hasMatch()) {
                answers.append(form.second(match, values));
                return Ran();
            }
        }
        const QVector<TServerAnswer> results = server.model.RunBatch(query, values);
        for (const TServerAnswer &result : results) {
            if (result.kind == TServerAnswer::Unmodelled || result.kind == TServerAnswer::Syntax) {
                server.unmodelled << query;
                server.onUnmodelled(query + " (" + result.error + ")");
                return Fail(result.error, result.nativeCode);
            }
            if (result.kind == TServerAnswer::Refused) {
                return Fail(result.error, result.nativeCode);
            }
            TRecordedAnswer answer;
            for (const QString &name : result.fields) {
                answer.fields.append(QSqlField(name, QVariant::String));
            }
            answer.rows = result.rows;
            answer.affected = result.affected;
            answers.append(answer);
        }
        return Ran();
    }

private:
    const TRecordedAnswer &Current() const
    {
        static const TRecordedAnswer none;
        return current < answers.size() ? answers.at(current) : none;
    }
    bool Ran()
    {
        setSelect(!Current().fields.isEmpty());
        setActive(true);
        return true;
    }
    bool Fail(const QString &text, const QString &code)
    {
        answers.clear();
        setLastError(QSqlError(QString(), text, QSqlError::StatementError, code));
        return false;
    }

    QVector<TRecordedAnswer> answers;
    int current = 0;
    QVariantList row;
};

class TRecordingDriver : public QSqlDriver
{
public:
    bool hasFeature(DriverFeature feature) const override
    {
        return feature == Transactions || feature == PreparedQueries
               || feature == PositionalPlaceholders || feature == LastInsertId
               || feature == MultipleResultSets;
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
        server.inTransaction = false;
        return true;
    }
    bool rollbackTransaction() override
    {
        TRecordingServer &server = TRecordingServer::Instance();
        server.statements << "ROLLBACK";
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
