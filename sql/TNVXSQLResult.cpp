#include "sql/TNVXSQLResult.h"

#include <QSqlError>
#include <QSqlQuery>

TNVXSQLResult TNVXSQLResult::Success()
{
    TNVXSQLResult result;
    result.SetOk(true);
    return result;
}

TNVXSQLResult TNVXSQLResult::Failure(const QString &errorText)
{
    TNVXSQLResult result;
    result.SetError(errorText, QString());
    return result;
}

TNVXSQLResult TNVXSQLResult::FromExec(QSqlQuery &query)
{
    return FromQuery(query, Kind::Exec);
}

TNVXSQLResult TNVXSQLResult::FromSelect(QSqlQuery &query)
{
    return FromQuery(query, Kind::Select);
}

TNVXSQLResult TNVXSQLResult::FromUpdate(QSqlQuery &query)
{
    return FromQuery(query, Kind::Update);
}

TNVXSQLResult TNVXSQLResult::FromQuery(QSqlQuery &query, Kind kind)
{
    TNVXSQLResult result;
    // A query already positioned on a row has run; running it again would
    // repeat its effect. A query whose prepare failed is not run either: the
    // driver would replace its error with a meaningless "No query".
    const bool ran = query.isValid() || (!query.lastError().isValid() && query.exec());
    if (ran) {
        switch (kind) {
        case Kind::Exec:
            result.SetOk(true);
            break;
        case Kind::Select:
            if (query.first()) {
                result.SetOk(query.record(), true);
            } else {
                result.SetOk(query.record(), false);
            }
            break;
        case Kind::Update:
            if (query.numRowsAffected() <= 0) {
                result.SetOk(false);
            } else if (query.first()) {
                result.SetOk(query.record(), true);
            } else {
                result.SetOk(true);
            }
            break;
        }
    }
    const QSqlError error = query.lastError();
    if (error.type() != QSqlError::NoError) {
        result.SetError(IsLockWaitError(error) ? SharedDatabaseBusyText() : error.text(),
                        query.executedQuery());
    }
    return result;
}

QString TNVXSQLResult::SharedDatabaseBusyText()
{
    return QStringLiteral("The shared database is busy: another computer's change holds the rows "
                          "this needs. Try again in a moment.");
}

bool TNVXSQLResult::IsLockWaitError(const QSqlError &error)
{
    // The driver gives the native number of its last message only, which for a statement that
    // was ended is "The statement has been terminated." (3621): the message text counts too,
    // which the server writes in English for the session (TNVXSQLMS sets its language).
    return error.nativeErrorCode() == QLatin1String("1222")
           || error.databaseText().contains(QLatin1String("Lock request time out period exceeded"));
}

void TNVXSQLResult::SetOk(bool newOutcome)
{
    SetOk(QSqlRecord(), newOutcome);
}

void TNVXSQLResult::SetOk(const QSqlRecord &record, bool newOutcome)
{
    QSqlRecord::operator=(record);
    outcome = newOutcome;
    noError = true;
    sql.clear();
    errorText.clear();
}

void TNVXSQLResult::SetError(const QString &newErrorText, const QString &newSql)
{
    QSqlRecord::operator=(QSqlRecord());
    outcome = false;
    noError = false;
    errorText = ShortenRepeatedText(newErrorText);
    sql = newSql;
}

void TNVXSQLResult::SetErrorText(const QString &text)
{
    if (!noError) {
        errorText = text;
    }
}

QString TNVXSQLResult::ShortenRepeatedText(const QString &text)
{
    const int half = text.size() / 2;
    if (half > 0 && text.leftRef(half) == text.rightRef(half)) {
        return text.left(text.size() - half);
    }
    return text;
}
