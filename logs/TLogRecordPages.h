#pragma once

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

#include <deque>
#include <unordered_map>
#include <vector>

class TNVXSQLBase;

namespace Kestrova::Utility {

// The rows of one ordered selection, read a page at a time. One forward-only statement stays
// open and hands out the pages in turn, so reading on to the end costs one pass over the
// result; only the most recently used pages are kept, and a page dropped before is read again
// by its offset. The order must be total (end on a unique key) for a page read again to hold
// the same rows.
class TLogRecordPages
{
public:
    static constexpr int kPageSize = 256;
    static constexpr int kKeptPages = 64;

    // Starts the statement (values bound in order) and keeps nothing of an earlier selection.
    // False when it did not run; the selection is then empty.
    bool Select(const TNVXSQLBase &sql, const QString &statement, const QVariantList &values);
    void Clear();

    // Rows handed out so far, and whether the statement has more.
    int FetchedRows() const { return fetched; }
    bool CanFetchMore() const { return cursor.isActive(); }
    // Reads the next page, to be added by CommitPending; the number of its rows.
    int ReadNextPage();
    void CommitPending();

    // The record of a row handed out; an empty record for any other row or when it cannot be
    // read again.
    QSqlRecord Record(int row);

    // Statements run since the selection started, the selection itself included.
    int StatementsRun() const { return statements; }
    // Whether rows of the selection could not be read: the statement failed part-way, or a
    // page could not be read again whole. Until the next selection.
    bool Failed() const { return failed; }

private:
    using TPage = std::vector<QSqlRecord>;
    void Keep(int number, TPage page);
    const TPage *ReadPageAgain(int number);

    const TNVXSQLBase *sql = nullptr;
    QString statement;
    QVariantList values;
    QSqlQuery cursor;
    TPage pending;
    int fetched = 0;
    int statements = 0;
    bool failed = false;
    std::unordered_map<int, TPage> pages;
    std::deque<int> recent;  // kept page numbers, least recently used first
};

} // namespace Kestrova::Utility
