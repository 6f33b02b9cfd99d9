#include "logs/TLogRecordPages.h"

#include "sql/TNVXSQLBase.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace Kestrova::Utility {

void TLogRecordPages::Select(const TNVXSQLBase &sqlObject, const TSelection &chosen)
{
    Clear();
    sql = &sqlObject;
    selection = chosen;
    more = true;
}

void TLogRecordPages::Clear()
{
    pending.clear();
    nextStart.clear();
    pageStarts.clear();
    pages.clear();
    recent.clear();
    fetched = 0;
    statements = 0;
    more = false;
    failed = false;
}

QVariantList TLogRecordPages::KeyOf(const QSqlRecord &record) const
{
    QVariantList key;
    for (const TOrderField &field : selection.order) {
        key << record.value(field.position);
    }
    return key;
}

QString TLogRecordPages::AfterCondition(int index, const QVariantList &key,
                                        QVariantList &values) const
{
    const TOrderField &field = selection.order.at(index);
    const QVariant &value = key.at(index);
    const QString beyond = selection.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?");
    if (index == selection.order.size() - 1) {
        values << value;
        return field.name + beyond;
    }
    // Null sorts first: before every value going up, after every value going down.
    if (value.isNull()) {
        const QString rest = AfterCondition(index + 1, key, values);
        return selection.descending ? "(" + field.name + " IS NULL AND " + rest + ")"
                                    : "(" + field.name + " IS NOT NULL OR (" + field.name
                                          + " IS NULL AND " + rest + "))";
    }
    values << value;
    QString text = "(" + field.name + beyond;
    if (field.nullable && selection.descending) {
        text += " OR " + field.name + " IS NULL";
    }
    values << value;
    text += " OR (" + field.name + " = ? AND ";
    return text + AfterCondition(index + 1, key, values) + "))";
}

bool TLogRecordPages::ReadRows(const QVariantList &after, int limit, TPage &rows)
{
    rows.clear();
    if (!sql) {
        return false;
    }
    QString text = selection.select + " WHERE (" + selection.condition + ")";
    QVariantList values = selection.values;
    if (!after.isEmpty()) {
        // A bound on the first field that an index can seek to, beside the exact condition.
        const TOrderField &first = selection.order.constFirst();
        if (!first.nullable && !after.constFirst().isNull()) {
            text += " AND " + first.name + (selection.descending ? " <= ?" : " >= ?");
            values << after.constFirst();
        }
        text += " AND " + AfterCondition(0, after, values);
    }
    QStringList order;
    for (const TOrderField &field : selection.order) {
        order << field.name + (selection.descending ? " DESC" : " ASC");
    }
    text += " ORDER BY " + order.join(QStringLiteral(", ")) + sql->LimitClause(limit, -1);

    QSqlQuery query = sql->Prepare(text);
    query.setForwardOnly(true);
    for (const QVariant &value : values) {
        query.addBindValue(value);
    }
    ++statements;
    if (!query.exec()) {
        return false;
    }
    while (int(rows.size()) < limit && query.next()) {
        rows.push_back(query.record());
    }
    // Read to its end, or ended, before anything else runs on the connection.
    const bool complete = !query.lastError().isValid();
    query.finish();
    return complete;
}

int TLogRecordPages::ReadNextPages(int count)
{
    pending.clear();
    if (!more) {
        return 0;
    }
    const int wanted = std::max(1, count) * kPageSize;
    // One row more than wanted tells whether there are more.
    if (!ReadRows(nextStart, wanted + 1, pending)) {
        // A selection that cannot be read at all is empty; one that fails later is broken.
        failed = failed || fetched > 0;
        pending.clear();
        more = false;
        return 0;
    }
    more = int(pending.size()) > wanted;
    if (more) {
        pending.pop_back();
    }
    return int(pending.size());
}

void TLogRecordPages::CommitPending()
{
    for (std::size_t first = 0; first < pending.size(); first += kPageSize) {
        const std::size_t last = std::min(pending.size(), first + kPageSize);
        const int number = fetched / kPageSize;
        pageStarts.resize(std::size_t(number) + 1);
        pageStarts[std::size_t(number)] = nextStart;
        TPage page(pending.begin() + std::ptrdiff_t(first), pending.begin() + std::ptrdiff_t(last));
        nextStart = KeyOf(page.back());
        fetched += int(page.size());
        Keep(number, std::move(page));
    }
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
    if (std::size_t(number) >= pageStarts.size()) {
        return nullptr;
    }
    TPage page;
    const int rows = std::min(kPageSize, fetched - number * kPageSize);
    if (!ReadRows(pageStarts[std::size_t(number)], rows, page) || int(page.size()) != rows) {
        return nullptr;
    }
    Keep(number, std::move(page));
    return &pages[number];
}

} // namespace Kestrova::Utility
