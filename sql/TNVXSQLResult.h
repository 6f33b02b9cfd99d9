#pragma once

#include <QSqlRecord>
#include <QString>

class QSqlError;
class QSqlQuery;

// What every SQL operation returns: the row a SELECT found (the record base),
// whether the operation found or did something (outcome), whether it ran
// without a driver error (noError), and for failures the error and SQL texts.
// A statement that ran and found nothing has noError without outcome.
class [[nodiscard]] TNVXSQLResult : public QSqlRecord
{
public:
    TNVXSQLResult() = default;

    static TNVXSQLResult Success();
    static TNVXSQLResult Failure(const QString &errorText);

    static TNVXSQLResult FromExec(QSqlQuery &query);
    static TNVXSQLResult FromSelect(QSqlQuery &query);
    static TNVXSQLResult FromUpdate(QSqlQuery &query);

    // The error text of a statement that waited for another connection's lock longer than its
    // connection allows (SQL Server's error 1222), in place of the driver's.
    static QString SharedDatabaseBusyText();
    // Whether a driver's error is that wait running out.
    static bool IsLockWaitError(const QSqlError &error);

    void SetOk(bool outcome);
    void SetOk(const QSqlRecord &record, bool outcome);
    void SetError(const QString &errorText, const QString &sql);
    void SetErrorText(const QString &text);

    bool IsOk() const { return noError && outcome; }
    bool NoError() const { return noError; }
    bool Outcome() const { return outcome; }
    const QSqlRecord &Record() const { return *this; }
    QString Query() const { return sql; }
    QString ErrorText() const { return errorText; }

private:
    // Drivers (ODBC above all) often repeat their message; a text whose two
    // halves are equal is cut to its first half.
    static QString ShortenRepeatedText(const QString &text);

    enum class Kind { Exec, Select, Update };
    static TNVXSQLResult FromQuery(QSqlQuery &query, Kind kind);

    bool outcome = false;
    QString sql;
    bool noError = false;
    QString errorText;
};
