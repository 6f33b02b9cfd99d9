#pragma once

#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <deque>
#include <unordered_map>
#include <vector>

class TNVXSQLBase;

namespace Kestrova::Utility {

// The rows of one ordered selection, read a page at a time by keyset: every read is one short
// statement that starts after the last row read before and is read to its end, so no statement
// stays open between reads and the connection is free for others (SQL Server's drivers refuse
// a second active statement). Only the most recently used pages are kept; a page dropped before
// is read again from the row it started after. An order that no index serves would be sorted
// again for every page: for it the keys of the whole selection are read once, in order, and
// each page is read by its keys, through one statement prepared for the selection and ended
// after every read.
class TLogRecordPages
{
public:
    static constexpr int kPageSize = 256;
    static constexpr int kKeptPages = 64;

    // One field of the order: its name, its position among the selected fields and whether it
    // may be null (null sorts before every value, as in SQLite and SQL Server).
    struct TOrderField
    {
        QString name;
        int position = 0;
        bool nullable = false;
    };
    // Inclusive bounds on one field, null for an open end.
    struct TRange
    {
        QString field;
        QVariant lowest;
        QVariant highest;
    };
    // "SELECT <fields> FROM <table>", the condition with its values bound in order, a range
    // that narrows the condition further, and the order, which must end on a unique key that
    // is never null so that it is total. The range is kept out of the condition so that a read
    // that starts after a key is bounded by the key instead on the side already read.
    struct TSelection
    {
        QString select;
        QString condition;
        QVariantList values;
        TRange range;
        QList<TOrderField> order;
        bool descending = false;
        // Whether the order is read once as keys; the last order field is then an integer key.
        bool keysFirst = false;
    };

    // Keeps nothing of an earlier selection; nothing is read before ReadNextPages.
    void Select(const TNVXSQLBase &sql, const TSelection &selection);
    void Clear();

    // Rows handed out so far, and whether the selection has more.
    int FetchedRows() const { return fetched; }
    bool CanFetchMore() const { return more; }
    // Reads up to that many pages on in one statement, to be added by CommitPending; the
    // number of their rows.
    int ReadNextPages(int count = 1);
    void CommitPending();

    // The record of a row handed out; an empty record for any other row or when it cannot be
    // read again.
    QSqlRecord Record(int row);

    // A statement of the selection with the values it binds, in order.
    struct TStatement
    {
        QString text;
        QVariantList values;
    };
    // The statement that reads at most limit rows after the key (from the start when empty).
    // A key bounds its first order field on the side already read, in place of the range's
    // bound there: the key lies within the range, so it is the tighter of the two, and an
    // index on that field seeks straight to the row after it.
    TStatement PageStatement(const QVariantList &after, int limit) const;

    // Statements run since the selection started.
    int StatementsRun() const { return statements; }
    // Whether rows of the selection could not be read: a read after the first failed, or a
    // page could not be read again whole. Until the next selection.
    bool Failed() const { return failed; }
    // Why the last read that failed did, in the program's words; empty while none did. Until
    // the next selection.
    QString ReadError() const { return readError; }

private:
    using TPage = std::vector<QSqlRecord>;
    // Keys read by one statement: well below what any database takes in one statement.
    static constexpr std::size_t kKeysPerRead = kPageSize;
    // Runs the read of the rows of keys start to stop; false when it failed.
    bool ExecuteKeyedRead(std::size_t start, std::size_t stop);
    // The rows of the keys, in the keys' order; false when they cannot all be read.
    bool ReadKeyedRows(std::size_t first, std::size_t count, TPage &rows);
    bool ReadKeys();
    // Runs the selection from after the key (from the start when empty) for at most limit
    // rows; false when the statement failed.
    bool ReadRows(const QVariantList &after, int limit, TPage &rows);
    // " WHERE ..." of the rows after the key (all rows when empty), with its values.
    QString Where(const QVariantList &after, QVariantList &values) const;
    QString OrderBy() const;
    // The condition of the rows after the key, from the order field given on, with the values
    // it binds appended.
    QString AfterCondition(int field, const QVariantList &key, QVariantList &values) const;
    QVariantList KeyOf(const QSqlRecord &record) const;
    void Keep(int number, TPage page);
    const TPage *ReadPageAgain(int number);
    // Notes why the query failed; false, for the read to return.
    bool ReadFailed(const QSqlQuery &query);

    const TNVXSQLBase *sql = nullptr;
    TSelection selection;
    TPage pending;
    // The key of the last row read, after which the next read starts.
    QVariantList nextStart;
    // For each page handed out, the key of the row it starts after (empty for the first).
    std::vector<QVariantList> pageStarts;
    int fetched = 0;
    int statements = 0;
    bool more = false;
    bool failed = false;
    QString readError;
    // The keys of the whole selection in order, once read (keysFirst).
    std::vector<qint64> keys;
    bool keysRead = false;
    QSqlQuery keyedRead;
    bool keyedReadPrepared = false;
    std::unordered_map<int, TPage> pages;
    std::deque<int> recent; // kept page numbers, least recently used first
};

} // namespace Kestrova::Utility
