/*
 * Turns an ordered selection into SQL and serves its rows by number from a small cache of pages.
 * After Select, each ReadNextPages puts rows into pending and CommitPending cuts them into
 * numbered pages, so a caller learns the number of new rows before they count as fetched. Reads
 * either continue from the key of the last committed row or, with keysFirst, look up slices of a
 * key list read beforehand. Record goes to the cache and reads a dropped page again when needed. A
 * failed read ends further fetching, while a page that cannot be read again marks the selection as
 * failed.
 */
#include "logs/TLogRecordPages.h"

#include "logs/tLogTableModelInterface.h"
#include "sql/TNVXSQLBase.h"
#include "sql/TNVXSQLResult.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace Kestrova::Utility {

// Only the address of the database object is kept, so it must outlive the reads of this selection.
// Setting more without reading anything invites the first ReadNextPages.
void TLogRecordPages::Select(const TNVXSQLBase &sqlObject, const TSelection &chosen)
{
    Clear();
    sql = &sqlObject;
    selection = chosen;
    more = true;
}

// Leaves sql and selection in place, but with more false and fetched at 0 nothing is read or
// handed out until the next Select.
void TLogRecordPages::Clear()
{
    pending.clear();
    nextStart.clear();
    pageStarts.clear();
    pages.clear();
    recent.clear();
    keys.clear();
    // clear() alone keeps the memory, which can be large after a long selection.
    keys.shrink_to_fit();
    keysRead = false;
    // The prepared text belongs to the old selection, so query and flag are reset together and
    // ExecuteKeyedRead prepares anew.
    keyedRead = QSqlQuery();
    keyedReadPrepared = false;
    fetched = 0;
    statements = 0;
    more = false;
    failed = false;
    readError.clear();
}

// The driver's own text goes to the log output, while readError gets one of two fixed texts that
// tell a lock wait from other failures. The constant false lets callers write it after "return" or
// "||".
bool TLogRecordPages::ReadFailed(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    qWarning().noquote() << QStringLiteral("Log rows could not be read:") << error.text();
    readError = TNVXSQLResult::IsLockWaitError(error) ? kLogReadBusy : kLogReadFailed;
    return false;
}

// Values are taken by position, so each order field's position must match its place in the select
// list.
QVariantList TLogRecordPages::KeyOf(const QSqlRecord &record) const
{
    QVariantList key;
    for (const TOrderField &field : selection.order) {
        key << record.value(field.position);
    }
    return key;
}

// Spells out "comes later in the order" field by field. For the order a, id going up and the key
// (5, 9) it gives "(a > ? OR (a = ? AND id > ?))" with 5, 5, 9. Each value is appended before the
// recursion adds its own, which keeps values and question marks in step.
QString TLogRecordPages::AfterCondition(int index, const QVariantList &key,
                                        QVariantList &values) const
{
    const TOrderField &field = selection.order.at(index);
    const QVariant &value = key.at(index);
    const QString beyond = selection.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?");
    // The last field is the unique key that is never null, so a plain comparison settles it.
    if (index == selection.order.size() - 1) {
        values << value;
        return field.name + beyond;
    }
    // Null sorts first: before every value going up, after every value going down.
    if (value.isNull()) {
        // No value is bound for this field, because "= NULL" matches no row; IS NULL stands in for
        // the equality.
        const QString rest = AfterCondition(index + 1, key, values);
        return selection.descending ? "(" + field.name + " IS NULL AND " + rest + ")"
                                    : "(" + field.name + " IS NOT NULL OR (" + field.name
                                          + " IS NULL AND " + rest + "))";
    }
    values << value;
    QString text = "(" + field.name + beyond;
    // Going down, null rows are still to come, but "<" is not true for them and would lose them.
    if (field.nullable && selection.descending) {
        text += " OR " + field.name + " IS NULL";
    }
    values << value;
    text += " OR (" + field.name + " = ? AND ";
    return text + AfterCondition(index + 1, key, values) + "))";
}

// Values are collected in the order of their question marks: condition, range, key bounds, then
// the key comparison. The brackets keep an OR inside the condition from mixing with the ANDs added
// after it.
QString TLogRecordPages::Where(const QVariantList &after, QVariantList &values) const
{
    QString text = " WHERE (" + selection.condition + ")";
    values = selection.values;
    const TRange &range = selection.range;
    const TOrderField &first = selection.order.constFirst();
    QVariant lowest = range.lowest;
    QVariant highest = range.highest;
    QVariant keyLowest;
    QVariant keyHighest;
    // The rows after a key lie beyond it on its first field; the seek goes by that bound alone,
    // as a second bound on the same side leaves the database to guess which one is tighter.
    if (!after.isEmpty() && !first.nullable && !after.constFirst().isNull()) {
        // With a range of 10 to 50 on the first field and a key of 30, going up reads 30 to 50 and
        // going down 10 to 30. If the range is on another field it stays whole and the key adds
        // its own bound. A nullable first field gets no such bound, since it would drop null rows
        // still to come.
        const bool sameField = range.field == first.name;
        QVariant &behind = selection.descending ? (sameField ? highest : keyHighest)
                                                : (sameField ? lowest : keyLowest);
        behind = after.constFirst();
    }
    // Adds text and value together or neither, so an open end leaves no unmatched question mark.
    const auto bound
        = [&text, &values](const QString &field, const char *comparison, const QVariant &value) {
              if (!field.isEmpty() && !value.isNull()) {
                  text += " AND " + field + QLatin1String(comparison);
                  values << value;
              }
          };
    bound(range.field, " >= ?", lowest);
    bound(range.field, " <= ?", highest);
    // Inclusive, because rows equal to the key on the first field may still follow by a later one;
    // AfterCondition excludes those already read.
    bound(first.name, " >= ?", keyLowest);
    bound(first.name, " <= ?", keyHighest);
    if (!after.isEmpty()) {
        text += " AND " + AfterCondition(0, after, values);
    }
    return text;
}

// One direction holds for the whole order, as AfterCondition compares its fields with a single
// operator.
QString TLogRecordPages::OrderBy() const
{
    QStringList order;
    for (const TOrderField &field : selection.order) {
        order << field.name + (selection.descending ? " DESC" : " ASC");
    }
    return " ORDER BY " + order.join(QStringLiteral(", "));
}

TLogRecordPages::TStatement TLogRecordPages::PageStatement(const QVariantList &after,
                                                           int limit) const
{
    TStatement statement;
    // Without a selection there is no database object to supply the limit clause, so the text
    // stays empty.
    if (!sql) {
        return statement;
    }
    statement.text = selection.select + Where(after, statement.values) + OrderBy()
                     + sql->LimitClause(limit, -1);
    return statement;
}

bool TLogRecordPages::ReadRows(const QVariantList &after, int limit, TPage &rows)
{
    rows.clear();
    if (!sql) {
        return false;
    }
    const TStatement statement = PageStatement(after, limit);
    QSqlQuery query = sql->Prepare(statement.text);
    // Must be set before exec; the rows are read once from front to back, so the driver need not
    // cache them for going back.
    query.setForwardOnly(true);
    for (const QVariant &value : statement.values) {
        query.addBindValue(value);
    }
    ++statements;
    if (!query.exec()) {
        return ReadFailed(query);
    }
    // The limit is tested first so that no row beyond it is fetched. next() returns false at the
    // end as well as on an error, so lastError decides afterwards which it was.
    while (int(rows.size()) < limit && query.next()) {
        rows.push_back(query.record());
    }
    // Read to its end, or ended, before anything else runs on the connection.
    const bool complete = !query.lastError().isValid() || ReadFailed(query);
    query.finish();
    return complete;
}

// Keeps the select text from its first " FROM " on and puts the key alone in front: "SELECT id,
// name FROM log" becomes "SELECT id FROM log". The full order still applies, so the position in
// keys is the row number.
bool TLogRecordPages::ReadKeys()
{
    const TOrderField &key = selection.order.constLast();
    const int from = selection.select.indexOf(QLatin1String(" FROM "));
    QVariantList values;
    const QString where = Where(QVariantList(), values);
    QSqlQuery query
        = sql->Prepare("SELECT " + key.name + selection.select.mid(from) + where + OrderBy());
    query.setForwardOnly(true);
    for (const QVariant &value : qAsConst(values)) {
        query.addBindValue(value);
    }
    ++statements;
    if (!query.exec()) {
        return ReadFailed(query);
    }
    while (query.next()) {
        keys.push_back(query.value(0).toLongLong());
    }
    const bool complete = !query.lastError().isValid() || ReadFailed(query);
    query.finish();
    // Stays false after a partial read; ReadNextPages then discards the keys that did arrive.
    keysRead = complete;
    return complete;
}

// Needs start below stop, as stop - 1 is the last key used. With three keys left, the first three
// marks take them and the other 253 repeat the third; IN returns its row once all the same.
bool TLogRecordPages::ExecuteKeyedRead(const std::size_t start, const std::size_t stop)
{
    // One statement for the whole selection, prepared once: a shorter list repeats its last key.
    if (!keyedReadPrepared) {
        QStringList marks;
        for (std::size_t i = 0; i < kKeysPerRead; ++i) {
            marks << QStringLiteral("?");
        }
        // Rows are picked by key alone, without the selection's condition, so a row changed since
        // the keys were read still comes back under its number.
        keyedRead = sql->Prepare(selection.select + " WHERE " + selection.order.constLast().name
                                 + " IN (" + marks.join(',') + ")");
        keyedRead.setForwardOnly(true);
        keyedReadPrepared = true;
    }
    for (std::size_t i = 0; i < kKeysPerRead; ++i) {
        keyedRead.bindValue(int(i), qlonglong(keys[std::min(start + i, stop - 1)]));
    }
    ++statements;
    return keyedRead.exec();
}

// IN promises no order, so the rows are gathered by key first and then lined up as the key list
// has them. An empty key list runs no statement and succeeds with no rows.
bool TLogRecordPages::ReadKeyedRows(std::size_t first, std::size_t count, TPage &rows)
{
    rows.clear();
    const TOrderField &key = selection.order.constLast();
    const std::size_t end = std::min(keys.size(), first + count);
    std::unordered_map<qint64, QSqlRecord> found;
    for (std::size_t start = first; start < end; start += kKeysPerRead) {
        const std::size_t stop = std::min(end, start + kKeysPerRead);
        if (!ExecuteKeyedRead(start, stop)) {
            return ReadFailed(keyedRead);
        }
        while (keyedRead.next()) {
            QSqlRecord record = keyedRead.record();
            // std::move is only a cast here, so the key is read from the record before emplace
            // takes it over.
            found.emplace(record.value(key.position).toLongLong(), std::move(record));
        }
        const bool complete = !keyedRead.lastError().isValid() || ReadFailed(keyedRead);
        // Releases the result but keeps the statement prepared for the next slice.
        keyedRead.finish();
        if (!complete) {
            return false;
        }
    }
    rows.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const auto row = found.find(keys[i]);
        // A row deleted since its key was read.
        if (row == found.end()) {
            // One missing row gives up the whole read, because skipping it would shift the rows
            // behind it to wrong numbers.
            rows.clear();
            return false;
        }
        // Moving the record out relies on the key being unique, as a repeated key would find an
        // emptied record.
        rows.push_back(std::move(row->second));
    }
    return true;
}

// The position, fetched and nextStart, advances only in CommitPending, so a successful read must
// be committed before the next one.
int TLogRecordPages::ReadNextPages(int count)
{
    pending.clear();
    if (!more) {
        return 0;
    }
    if (selection.keysFirst) {
        if (!keysRead && !ReadKeys()) {
            failed = failed || fetched > 0;
            keys.clear();
            more = false;
            return 0;
        }
        // At least one page is read, even for a count of zero or less.
        const std::size_t wanted = std::size_t(std::max(1, count) * kPageSize);
        if (!ReadKeyedRows(std::size_t(fetched), wanted, pending)) {
            failed = failed || fetched > 0;
            pending.clear();
            more = false;
            return 0;
        }
        // With 600 keys, 512 rows fetched and 88 pending, the sum reaches 600 and nothing is left.
        more = std::size_t(fetched) + pending.size() < keys.size();
        return int(pending.size());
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
    // For one wanted page, 257 rows mean there are more; the extra one is dropped and comes first
    // in the next read. Up to 256 rows mean the end.
    more = int(pending.size()) > wanted;
    if (more) {
        pending.pop_back();
    }
    return int(pending.size());
}

// With 512 rows fetched and 300 pending, this adds page 2 with 256 rows and page 3 with 44. The
// division gives the right number because a short page can only be the last: reads that leave more
// to come bring whole pages.
void TLogRecordPages::CommitPending()
{
    for (std::size_t first = 0; first < pending.size(); first += kPageSize) {
        const std::size_t last = std::min(pending.size(), first + kPageSize);
        const int number = fetched / kPageSize;
        pageStarts.resize(std::size_t(number) + 1);
        // Stored before nextStart moves on, so ReadPageAgain can start from the same key.
        pageStarts[std::size_t(number)] = nextStart;
        TPage page(pending.begin() + std::ptrdiff_t(first), pending.begin() + std::ptrdiff_t(last));
        // Taken while the page still holds its rows; Keep receives them by move below.
        nextStart = KeyOf(page.back());
        fetched += int(page.size());
        Keep(number, std::move(page));
    }
    pending.clear();
}

// Row 600 is offset 88 of page 2. A cached page moves to the back of recent, so it is dropped
// last. The record is returned by value and stays valid after its page is dropped.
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

// Makes room before inserting, so the limit is not exceeded. Callers pass only numbers that are
// not kept, or recent would list a page twice.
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
    // The last page may be short: with 812 rows fetched, page 3 asks for 44.
    const int rows = std::min(kPageSize, fetched - number * kPageSize);
    const bool read = selection.keysFirst
                          ? ReadKeyedRows(std::size_t(number) * kPageSize, std::size_t(rows), page)
                          : ReadRows(pageStarts[std::size_t(number)], rows, page);
    // A page that comes back with fewer rows than it had is not kept, and Record then marks the
    // selection as failed.
    if (!read || int(page.size()) != rows) {
        return nullptr;
    }
    Keep(number, std::move(page));
    // The pointer holds until Keep drops this page, so it must be used before another page is
    // read.
    return &pages[number];
}

} // namespace Kestrova::Utility
