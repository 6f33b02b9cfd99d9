#include "logs/TLogRecordPages.h"

#include "sql/TNVXSQLBase.h"

#include <QSqlError>

#include <algorithm>

namespace Kestrova::Utility {

bool TLogRecordPages::Select(const TNVXSQLBase &sqlObject, const QString &text,
                             const QVariantList &bound)
{
    Clear();
    sql = &sqlObject;
    statement = text;
    values = bound;
    cursor = sql->Prepare(statement);
    cursor.setForwardOnly(true);
    for (const QVariant &value : values) {
        cursor.addBindValue(value);
    }
    ++statements;
    if (!cursor.exec()) {
        cursor = QSqlQuery();
        return false;
    }
    return true;
}

void TLogRecordPages::Clear()
{
    cursor = QSqlQuery();
    pending.clear();
    pages.clear();
    recent.clear();
    fetched = 0;
    statements = 0;
    failed = false;
}

int TLogRecordPages::ReadNextPage()
{
    pending.clear();
    while (cursor.isActive() && int(pending.size()) < kPageSize) {
        if (!cursor.next()) {
            // The end of the rows, unless the statement failed on the way.
            failed = failed || cursor.lastError().isValid();
            cursor.finish();
            cursor = QSqlQuery();
            break;
        }
        pending.push_back(cursor.record());
    }
    // A page ends exactly with the rows: the end shows at the next read.
    return int(pending.size());
}

void TLogRecordPages::CommitPending()
{
    if (pending.empty()) {
        return;
    }
    const int number = fetched / kPageSize;
    fetched += int(pending.size());
    Keep(number, std::move(pending));
    pending.clear();
}

QSqlRecord TLogRecordPages::Record(int row)
{
    if (row < 0 || row >= fetched) {
        return QSqlRecord();
    }
    const int number = row / kPageSize;
    const TPage *page = nullptr;
    const auto found = pages.find(number);
    if (found != pages.end()) {
        page = &found->second;
        const auto used = std::find(recent.begin(), recent.end(), number);
        if (used != recent.end()) {
            recent.erase(used);
        }
        recent.push_back(number);
    } else {
        page = ReadPageAgain(number);
    }
    const std::size_t offset = std::size_t(row % kPageSize);
    if (!page || offset >= page->size()) {
        failed = true;
        return QSqlRecord();
    }
    return page->at(offset);
}

void TLogRecordPages::Keep(int number, TPage page)
{
    while (int(pages.size()) >= kKeptPages && !recent.empty()) {
        pages.erase(recent.front());
        recent.pop_front();
    }
    pages[number] = std::move(page);
    recent.push_back(number);
}

const TLogRecordPages::TPage *TLogRecordPages::ReadPageAgain(int number)
{
    if (!sql) {
        return nullptr;
    }
    QSqlQuery query = sql->Prepare(statement + sql->LimitClause(kPageSize, number * kPageSize));
    query.setForwardOnly(true);
    for (const QVariant &value : values) {
        query.addBindValue(value);
    }
    ++statements;
    if (!query.exec()) {
        return nullptr;
    }
    TPage page;
    while (int(page.size()) < kPageSize && query.next()) {
        page.push_back(query.record());
    }
    Keep(number, std::move(page));
    return &pages[number];
}

} // namespace Kestrova::Utility
