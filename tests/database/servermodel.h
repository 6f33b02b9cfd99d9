#pragma once

// The tables that the stand-in SQL Server was asked to make, with the rows written to them, and
// the rules of SQL Server that SQLite does not keep:
// - NULLs are equal under a UNIQUE constraint; a unique index filtered by "WHERE column IS NOT
//   NULL" leaves them out; key columns are NOT NULL;
// - a VARCHAR(n) holds n bytes of the column's code page (codePage: 1252 for the Latin1
//   collations, 65001 for the UTF-8 ones), and a character outside it is stored as "?";
// - texts compare with their trailing blanks ignored, under "=" and in unique keys alike, and
//   by letter case while caseSensitive is set (a case-sensitive collation), which holds for the
//   names of tables and columns too;
// - identity columns are filled by the server; foreign keys are enforced (a child without its
//   parent, and a referenced row deleted, unless the key cascades or sets NULL), except while
//   switched off with NOCHECK; a row is taken through a key when it is written under it, when
//   the key is made, and WITH CHECK CHECK CONSTRAINT, which alone makes a key switched off
//   trusted again; values of the wrong type do not convert;
// - ALTER COLUMN cannot change a column that a key or a reference uses; one under a UNIQUE
//   constraint or an index may only grow as the same variable-length type, and one with a
//   default keeps its type;
// - DATETIMEOFFSET values compare as the moments they stand for, whatever their offsets, and a
//   text without an offset is taken as UTC;
// - a trigger's statements run inside the statement that fired it: their row counts come
//   before that statement's own;
// - SQLite's forms (LIMIT, INSERT OR, CREATE INDEX IF NOT EXISTS) and an OFFSET without ORDER
//   BY are syntax errors.
//
// It follows the statement forms the program sends: CREATE TABLE and [UNIQUE] INDEX, ALTER
// TABLE (ADD a column, a primary or foreign key; ALTER COLUMN; DROP COLUMN or CONSTRAINT;
// [WITH CHECK] CHECK or NOCHECK CONSTRAINT ALL), sp_rename, DROP TABLE, INSERT with a column
// list, and UPDATE, DELETE [TOP (n)] and SELECT of one table, with conditions of comparisons,
// IS [NOT] NULL, [NOT] LIKE, [NOT] IN (values or a subquery), AND, OR, NOT, scalar subqueries
// (correlated ones included), LOWER, UPPER, integer + and -, DATEDIFF(SECOND, ...) of times,
// CONVERT to text in the time styles, MAX, TOP, ORDER BY (of columns, aliases and those
// expressions), OFFSET and FETCH, table hints, and a batch that ends in SELECT SCOPE_IDENTITY().
// Triggers of other programs are set by the tests (auditTriggers, deleteTriggers).
// Whatever else it is given it answers as not modelled, and the driver (recordingserver.h)
// fails the test that sent it.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextCodec>
#include <QTime>
#include <QVariant>
#include <QVector>

#include <algorithm>

struct TServerColumn
{
    QString name;
    QString type;  // upper case, without its size
    int size = -1; // VARCHAR(n): n bytes; -1 without a limit
    bool notNull = false;
    bool identity = false;
    QVariant defaultValue;
};

struct TServerConstraint
{
    enum Kind { PrimaryKey, Unique, ForeignKey };
    TServerConstraint() = default;
    TServerConstraint(const QString &name, Kind kind, const QStringList &columns,
                      const QString &referencedTable = QString())
        : name(name), kind(kind), columns(columns), referencedTable(referencedTable)
    {
    }

    QString name;
    Kind kind = Unique;
    QStringList columns;
    QString referencedTable;
    QStringList referencedColumns;
    QString onDelete = QStringLiteral("NO ACTION"); // or CASCADE, SET NULL, SET DEFAULT
    QString onUpdate = QStringLiteral("NO ACTION");
    bool enabled = true; // false after NOCHECK CONSTRAINT
    // Whether the server vouches for every row: false once the key was off, until a WITH CHECK
    // CHECK CONSTRAINT took every row through it again.
    bool trusted = true;
};

struct TServerIndex
{
    QString name;
    QStringList columns;
    bool unique = false;
    QString notNullFilter; // the column of "WHERE column IS NOT NULL"
};

struct TServerTable
{
    QString name;
    QVector<TServerColumn> columns;
    QVector<TServerConstraint> constraints;
    QVector<TServerIndex> indexes;
    QVector<QVariantMap> rows; // keyed by the column's own name
    qint64 nextIdentity = 1;

    int ColumnIndex(const QString &column) const
    {
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).name == column) {
                return i;
            }
        }
        return -1;
    }
};

// Equal in every part: what the stand-in compares to find the tables a statement changed.
inline bool operator==(const TServerColumn &a, const TServerColumn &b)
{
    return a.name == b.name && a.type == b.type && a.size == b.size && a.notNull == b.notNull
           && a.identity == b.identity && a.defaultValue == b.defaultValue;
}
inline bool operator==(const TServerConstraint &a, const TServerConstraint &b)
{
    return a.name == b.name && a.kind == b.kind && a.columns == b.columns
           && a.referencedTable == b.referencedTable && a.referencedColumns == b.referencedColumns
           && a.onDelete == b.onDelete && a.onUpdate == b.onUpdate && a.enabled == b.enabled
           && a.trusted == b.trusted;
}
inline bool operator==(const TServerIndex &a, const TServerIndex &b)
{
    return a.name == b.name && a.columns == b.columns && a.unique == b.unique
           && a.notNullFilter == b.notNullFilter;
}
inline bool operator==(const TServerTable &a, const TServerTable &b)
{
    return a.name == b.name && a.nextIdentity == b.nextIdentity && a.rows == b.rows
           && a.columns == b.columns && a.constraints == b.constraints && a.indexes == b.indexes;
}

struct TServerAnswer
{
    // Done: ran; Refused: the server refuses it under its rules (an error the program must
    // expect); Syntax: the server never accepts the form; Unmodelled: the model cannot tell.
    enum Kind { Done, Refused, Syntax, Unmodelled };
    Kind kind = Done;
    QString error;
    QString nativeCode;
    QStringList fields;
    QVector<QVariantList> rows;
    int affected = -1;

    bool IsSelect() const { return kind == Done && !fields.isEmpty(); }
};

class TServerModel
{
public:
    bool caseSensitive = false;
    int codePage = 1252;
    QMap<QString, TServerTable> tables; // keyed by the lower-case name
    // A trigger of another program's on a table (key: its lower-case name), without SET NOCOUNT
    // ON: after each insert there, one row goes into the named table, whose identity becomes
    // @@IDENTITY.
    QMap<QString, QString> auditTriggers;
    // The same after each DELETE there: once for each statement, as a trigger fires even when
    // the statement deletes no row.
    QMap<QString, QString> deleteTriggers;
    // @@IDENTITY of the session: the last identity value any insert made, a trigger's included.
    QVariant sessionIdentity;

    TServerTable *Table(const QString &name)
    {
        auto it = tables.find(name.toLower());
        return it == tables.end() ? nullptr : &it.value();
    }

    // A time column's value as Qt's ODBC plugin reads a type code it does not know (SQL Server's
    // TIME, -154, and DATETIMEOFFSET, -155): the driver's structure as bytes.
    static QByteArray DriverStructure(const QString &type, const QVariant &value)
    {
        const auto put16 = [](QByteArray &bytes, int value) {
            const quint16 v = static_cast<quint16>(value);
            bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
        };
        // SQL_SS_TIME2_STRUCT: hour, minute, second, padding, fraction; SQL_SS_TIMESTAMPOFFSET_
        // STRUCT: year, month, day, hour, minute, second, fraction, offset hours and minutes.
        QByteArray bytes;
        const QString text = value.toString();
        if (type == "TIME") {
            const QTime time = QTime::fromString(text, Qt::ISODate);
            put16(bytes, time.hour());
            put16(bytes, time.minute());
            put16(bytes, time.second());
            bytes.append(6, '\0');
        } else {
            const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
            put16(bytes, time.date().year());
            put16(bytes, time.date().month());
            put16(bytes, time.date().day());
            put16(bytes, time.time().hour());
            put16(bytes, time.time().minute());
            put16(bytes, time.time().second());
            bytes.append(4, '\0');
            put16(bytes, time.offsetFromUtc() / 3600);
            put16(bytes, time.offsetFromUtc() / 60 % 60);
        }
        return bytes;
    }

    // The text as a VARCHAR column of the model's code page keeps it, and its length there.
    QString StoredText(const QString &text) const
    {
        if (codePage == 65001) {
            return text;
        }
        QTextCodec *codec = QTextCodec::codecForName("windows-" + QByteArray::number(codePage));
        QString stored;
        for (int i = 0; i < text.size(); ++i) {
            const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
            const QString character = text.mid(i, pair ? 2 : 1);
            stored += codec && codec->canEncode(character) ? character : QStringLiteral("?");
            i += pair ? 1 : 0;
        }
        return stored;
    }
    int TextBytes(const QString &text) const
    {
        return codePage == 65001 ? text.toUtf8().size() : StoredText(text).size();
    }

    // Every statement of a batch (split at its semicolons), each with its answer, up to the
    // first that does not run.
    QVector<TServerAnswer> RunBatch(const QString &sql, const QVector<QVariant> &values)
    {
        Load(sql, values);
        scopeIdentity = QVariant();
        QVector<TServerAnswer> answers;
        int start = 0;
        for (int i = 0; i <= tokens.size(); ++i) {
            if (i < tokens.size() && tokens.at(i) != ";") {
                continue;
            }
            if (i > start) {
                const TServerAnswer statement = RunStatement(start, i);
                if (statement.kind == TServerAnswer::Done && triggerRows > 0) {
                    // The trigger's own row count comes as a result of its own, before the
                    // statement's: the trigger ran inside the statement.
                    TServerAnswer count;
                    count.affected = triggerRows;
                    answers << count;
                }
                answers << statement;
                if (statement.kind != TServerAnswer::Done) {
                    return answers;
                }
            }
            start = i + 1;
        }
        return answers;
    }

    // One statement (or the first that does not run of a batch).
    TServerAnswer Run(const QString &sql, const QVector<QVariant> &values = {})
    {
        const QVector<TServerAnswer> answers = RunBatch(sql, values);
        return answers.isEmpty() ? Unmodelled() : answers.last();
    }

private:
    enum Truth { False, True, Unknown };

    // Names of the rows a condition or an expression reads from: the statement's table, and
    // those of the statements around a subquery.
    struct TScope
    {
        const TServerTable *table = nullptr;
        QString alias;
        const QVariantMap *row = nullptr;
        const TScope *outer = nullptr;
    };

    struct TItem
    {
        QString column; // the table's column; empty for a value
        QString name;
        int style = -1; // CONVERT's style
        bool maximum = false;
        bool scopeIdentity = false;
        QVariant value;
        int expression = -1; // where an operand of the row's columns starts
    };

    struct TRows
    {
        QStringList fields;
        QVector<QVariantList> rows;
    };

    QStringList tokens;
    QVector<int> boundIndex; // per token: the index of its bound value, -1 for none
    QVector<QVariant> bound;
    int position = 0;
    int limit = 0; // the end of the statement or subquery being read
    int constraintNumber = 0;
    QVariant scopeIdentity;
    int triggerRows = 0;
    bool failed = false;
    TServerAnswer failure;
    TServerAnswer answer;

    static TServerAnswer Unmodelled()
    {
        TServerAnswer a;
        a.kind = TServerAnswer::Unmodelled;
        a.error = QStringLiteral("The stand-in server does not model this statement.");
        return a;
    }

    bool Fail(TServerAnswer::Kind kind, const QString &text, const QString &code = QString())
    {
        if (!failed) {
            failed = true;
            failure = TServerAnswer();
            failure.kind = kind;
            failure.error = text;
            failure.nativeCode = code;
        }
        return false;
    }
    bool Refuse(const QString &text) { return Fail(TServerAnswer::Refused, text); }
    bool SyntaxNear(const QString &token)
    {
        return Fail(TServerAnswer::Syntax, "Incorrect syntax near '" + token + "'.", "102");
    }
    bool NotModelled() { return Fail(TServerAnswer::Unmodelled, Unmodelled().error); }

    void Load(const QString &sql, const QVector<QVariant> &values)
    {
        tokens = Tokenize(sql);
        bound = values;
        boundIndex.clear();
        int next = 0;
        for (const QString &token : qAsConst(tokens)) {
            boundIndex << (token == "?" ? next++ : -1);
        }
    }

    static QStringList Tokenize(const QString &sql)
    {
        QStringList list;
        int i = 0;
        while (i < sql.size()) {
            const QChar c = sql.at(i);
            if (c.isSpace()) {
                ++i;
            } else if (c == '\'') {
                int j = i + 1;
                for (; j < sql.size(); ++j) {
                    if (sql.at(j) == '\'') {
                        if (j + 1 < sql.size() && sql.at(j + 1) == '\'') {
                            ++j;
                        } else {
                            break;
                        }
                    }
                }
                list << sql.mid(i, j + 1 - i);
                i = j + 1;
            } else if (c == '[') {
                // A bracketed name, "]]" standing for "]".
                QString name;
                int j = i + 1;
                for (; j < sql.size(); ++j) {
                    if (sql.at(j) == ']') {
                        if (j + 1 < sql.size() && sql.at(j + 1) == ']') {
                            ++j;
                        } else {
                            break;
                        }
                    }
                    name += sql.at(j);
                }
                list << name;
                i = j + 1;
            } else if (c.isLetterOrNumber() || c == '_' || c == '@' || c == '#') {
                int j = i + 1;
                while (j < sql.size()
                       && (sql.at(j).isLetterOrNumber() || sql.at(j) == '_' || sql.at(j) == '.'
                           || sql.at(j) == '@')) {
                    ++j;
                }
                list << sql.mid(i, j - i);
                i = j;
            } else if ((c == '<' || c == '>' || c == '!') && i + 1 < sql.size()
                       && (sql.at(i + 1) == '=' || sql.at(i + 1) == '>')) {
                list << sql.mid(i, 2);
                i += 2;
            } else {
                list << QString(c);
                ++i;
            }
        }
        return list;
    }

    QString At(int i) const { return i < limit ? tokens.at(i) : QString(); }
    QString Upper(int i) const { return At(i).toUpper(); }
    QString Take() { return At(position++); }
    bool TakeWord(const QString &word)
    {
        if (Upper(position) == word) {
            ++position;
            return true;
        }
        return false;
    }
    bool AtEnd() const { return position >= limit; }
    bool Expect(const QString &token)
    {
        if (At(position) == token) {
            ++position;
            return true;
        }
        return AtEnd() ? NotModelled() : SyntaxNear(At(position));
    }

    // The closing parenthesis of the one at the index, or the limit.
    int Closing(int open) const
    {
        int depth = 0;
        for (int i = open; i < limit; ++i) {
            if (tokens.at(i) == "(") {
                ++depth;
            } else if (tokens.at(i) == ")" && --depth == 0) {
                return i;
            }
        }
        return limit;
    }
    // The first token at the index or after it, outside parentheses, that is the word.
    int Find(int from, const QString &word) const
    {
        int depth = 0;
        for (int i = from; i < limit; ++i) {
            const QString &token = tokens.at(i);
            depth += token == "(" ? 1 : token == ")" ? -1 : 0;
            if (depth == 0 && token.compare(word, Qt::CaseInsensitive) == 0) {
                return i;
            }
        }
        return -1;
    }

    // A value token: a bound value, a quoted text, NULL or a number.
    bool TakeValue(QVariant &value)
    {
        const int at = position;
        const QString token = Take();
        if (token == "?") {
            value = bound.value(boundIndex.at(at));
        } else if (token.startsWith('\'')) {
            value = token.mid(1, token.size() - 2).replace("''", "'");
        } else if (token.toUpper() == "NULL") {
            value = QVariant();
        } else if (token == "-" && At(position).size() > 0 && At(position).at(0).isDigit()) {
            value = -Take().toLongLong();
        } else {
            bool ok = false;
            value = token.toLongLong(&ok);
            if (!ok) {
                const double real = token.toDouble(&ok);
                value = real;
            }
            return ok;
        }
        return true;
    }

    // "(a, b, c)" at the position: the names inside.
    QStringList TakeNameList()
    {
        QStringList names;
        if (Take() != "(") {
            return names;
        }
        while (!AtEnd() && At(position) != ")") {
            const QString token = Take();
            if (token != ",") {
                names << token;
            }
        }
        ++position;
        return names;
    }

    static QString Unqualified(const QString &name) { return name.mid(name.lastIndexOf('.') + 1); }

    bool SameName(const QString &a, const QString &b) const
    {
        return a.compare(b, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
    }

    // The table by its name as written; refused when there is none by that name (in that
    // case, under a case-sensitive collation).
    TServerTable *Resolve(const QString &written)
    {
        if (written.isEmpty()
            || !(written.at(0).isLetter() || written.at(0) == '_' || written.at(0) == '#'
                 || written.at(0) == '@')) {
            // A derived table, a function: forms the model does not read, never a refusal.
            NotModelled();
            return nullptr;
        }
        TServerTable *table = Table(written);
        if (!table || (caseSensitive && table->name != written)) {
            Refuse("Invalid object name '" + written + "'.");
            return nullptr;
        }
        return table;
    }

    // The column's own name, or a refusal for a column the table lacks (in that case).
    QString Column(const TServerTable &table, const QString &written)
    {
        const QString name = Unqualified(written);
        for (const TServerColumn &column : table.columns) {
            if (SameName(column.name, name)) {
                return column.name;
            }
        }
        Refuse("Invalid column name '" + name + "'.");
        return QString();
    }
    const TServerColumn &ColumnOf(const TServerTable &table, const QString &name) const
    {
        return table.columns.at(table.ColumnIndex(name));
    }

    static bool IsText(const QString &type) { return type.contains("CHAR"); }

    // Ordering of two stored values of a column type: numbers by value, times and dates by
    // their ISO texts, other texts by the collation with trailing blanks ignored; NULL first.
    int Compare(const QVariant &a, const QVariant &b, const QString &type) const
    {
        if (a.isNull() || b.isNull()) {
            return int(!a.isNull()) - int(!b.isNull());
        }
        if (type == "DATETIMEOFFSET") {
            // Instants: one moment written with two offsets is one value.
            const QDateTime x = Instant(a);
            const QDateTime y = Instant(b);
            if (x.isValid() && y.isValid()) {
                const qint64 difference = x.toMSecsSinceEpoch() - y.toMSecsSinceEpoch();
                return difference < 0 ? -1 : difference > 0 ? 1 : 0;
            }
        }
        bool isNumber = false;
        bool otherNumber = false;
        const double x = a.toString().toDouble(&isNumber);
        const double y = b.toString().toDouble(&otherNumber);
        if (isNumber && otherNumber && !IsText(type)) {
            return x < y ? -1 : x > y ? 1 : 0;
        }
        const auto padded = [](QString text) {
            while (text.endsWith(' ')) {
                text.chop(1);
            }
            return text;
        };
        return padded(a.toString())
            .compare(padded(b.toString()), caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }

    // A DATETIMEOFFSET value as the moment it stands for; a text without an offset is UTC.
    static QDateTime Instant(const QVariant &value)
    {
        QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (time.isValid() && time.timeSpec() == Qt::LocalTime) {
            time = QDateTime(time.date(), time.time(), Qt::UTC);
        }
        return time;
    }

    // A value as a column of the type holds it, or a refusal: a text that is no number, no
    // time or date of the column's type does not convert, nor do bytes into a time; a
    // DATETIMEOFFSET takes a text without an offset as UTC; a VARCHAR keeps what its code page
    // holds.
    bool Store(const QString &type, QVariant &value)
    {
        if (value.isNull()) {
            value = QVariant();
            return true;
        }
        const QString text = value.toString();
        const auto clash = [&](const QString &to) {
            return Refuse("Conversion failed when converting the varchar value '" + text
                          + "' to data type " + to + ".");
        };
        if (type == "INT" || type == "BIGINT") {
            bool ok = false;
            const qlonglong number = value.type() == QVariant::Bool
                                         ? qlonglong(value.toBool())
                                         : text.trimmed().toLongLong(&ok);
            if (!ok && value.type() != QVariant::Bool) {
                return clash(type.toLower());
            }
            value = number;
            return true;
        }
        if (type == "BIT") {
            if (text.compare("true", Qt::CaseInsensitive) == 0
                || text.compare("false", Qt::CaseInsensitive) == 0) {
                value = qlonglong(text.compare("true", Qt::CaseInsensitive) == 0);
                return true;
            }
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            if (!ok) {
                return clash("bit");
            }
            value = qlonglong(number != 0);
            return true;
        }
        if (type == "REAL") {
            bool ok = false;
            value = text.trimmed().toDouble(&ok);
            return ok || clash("real");
        }
        if (IsText(type)) {
            value = StoredText(text);
            return true;
        }
        if (type == "TIME" || type == "DATETIMEOFFSET" || type == "DATE") {
            if (value.type() == QVariant::ByteArray) {
                return Refuse("Operand type clash: varbinary(max) is incompatible with "
                              + type.toLower());
            }
            if (type == "TIME") {
                const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
                value = time.toString("HH:mm:ss");
                return time.isValid() || Refuse("Conversion failed: '" + text + "' as time.");
            }
            if (type == "DATE") {
                return QDate::fromString(text, Qt::ISODate).isValid()
                       || Refuse("Conversion failed: '" + text + "' as date.");
            }
            QDateTime time = QDateTime::fromString(text, Qt::ISODate);
            if (time.timeSpec() == Qt::LocalTime) {
                time = QDateTime(time.date(), time.time(), Qt::UTC);
            }
            const int offset = time.offsetFromUtc();
            value = time.toString("yyyy-MM-ddTHH:mm:ss.zzz") + "0000" + (offset < 0 ? "-" : "+")
                    + QTime(0, 0).addSecs(qAbs(offset)).toString("HH:mm");
            return time.isValid() || Refuse("Conversion failed: '" + text + "' as datetimeoffset.");
        }
        return true;
    }

    QString NewName(const QString &prefix, const QString &table)
    {
        return prefix + "__" + table + "__" + QString::number(++constraintNumber);
    }

    // Whether the two rows hold equal values in every column (NULLs equal), as a unique key
    // compares them.
    bool SameKey(const TServerTable &table, const QVariantMap &a, const QVariantMap &b,
                 const QStringList &columns) const
    {
        for (const QString &column : columns) {
            const QVariant x = a.value(column);
            const QVariant y = b.value(column);
            if (x.isNull() || y.isNull() ? x.isNull() != y.isNull()
                                         : Compare(x, y, ColumnOf(table, column).type) != 0) {
                return false;
            }
        }
        return true;
    }

    // A row of the referenced table that the foreign key's values of the row name; true also
    // when one of them is NULL.
    bool ParentExists(const TServerConstraint &key, const QVariantMap &row)
    {
        QVariantList values;
        for (const QString &column : key.columns) {
            if (row.value(column).isNull()) {
                return true;
            }
            values << row.value(column);
        }
        const TServerTable *parent = Table(key.referencedTable);
        if (!parent) {
            return false;
        }
        for (const QVariantMap &candidate : parent->rows) {
            bool same = true;
            for (int i = 0; i < values.size() && same; ++i) {
                const QString &column = key.referencedColumns.value(i);
                same
                    = Compare(candidate.value(column), values.at(i), ColumnOf(*parent, column).type)
                      == 0;
            }
            if (same) {
                return true;
            }
        }
        return false;
    }

    // Whether a changed row of the table holds the same values in the columns as another row
    // (with the filter's column: only rows where it is not NULL), as a unique key compares them.
    bool HasDuplicate(const TServerTable &table, const QVector<int> &changed,
                      const QStringList &columns, const QString &filter = QString()) const
    {
        for (int i : changed) {
            for (int j = 0; j < table.rows.size(); ++j) {
                if (j == i || (j < i && changed.contains(j))) {
                    continue;
                }
                const QVariantMap &a = table.rows.at(i);
                const QVariantMap &b = table.rows.at(j);
                if (!filter.isEmpty() && (a.value(filter).isNull() || b.value(filter).isNull())) {
                    continue;
                }
                if (SameKey(table, a, b, columns)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Refuses the changed rows when one names no row of the key's referenced table.
    bool CheckReferencedRows(const TServerTable &table, const TServerConstraint &key,
                             const QVector<int> &changed, const QString &verb)
    {
        for (int i : changed) {
            if (!ParentExists(key, table.rows.at(i))) {
                return Refuse(
                    "The " + verb + " statement conflicted with the FOREIGN KEY constraint \""
                    + key.name + "\". The conflict occurred in database \"Kestrova\", table \"dbo."
                    + key.referencedTable + "\", column '" + key.referencedColumns.value(0) + "'.");
            }
        }
        return true;
    }

    static bool Touches(const QStringList &columns, const QStringList &written)
    {
        for (const QString &column : columns) {
            if (written.contains(column)) {
                return true;
            }
        }
        return false;
    }

    // Refuses the first rule of SQL Server that the changed rows of the table (all when none are
    // named) break in the columns the statement wrote (all when none are named): a value that
    // does not fit its column, a key value taken twice, a reference to no row under an enabled
    // key. The verb names the statement in the foreign key's message. A key none of whose
    // columns the statement wrote is not checked: the server takes a row through a key when the
    // row changes under it, when the key is made, and WITH CHECK, never otherwise.
    bool CheckRows(const TServerTable &table, QVector<int> changed = {},
                   const QString &verb = QStringLiteral("INSERT"), QStringList written = {})
    {
        if (changed.isEmpty()) {
            for (int i = 0; i < table.rows.size(); ++i) {
                changed << i;
            }
        }
        if (written.isEmpty()) {
            for (const TServerColumn &column : table.columns) {
                written << column.name;
            }
        }
        for (int i : changed) {
            const QVariantMap &row = table.rows.at(i);
            for (const TServerColumn &column : table.columns) {
                if (!written.contains(column.name)) {
                    continue;
                }
                const QVariant value = row.value(column.name);
                if (value.isNull() && column.notNull) {
                    return Refuse("Cannot insert the value NULL into column '" + column.name
                                  + "', table '" + table.name + "'; column does not allow nulls.");
                }
                if (column.size >= 0 && !value.isNull()
                    && TextBytes(value.toString()) > column.size) {
                    return Refuse("String or binary data would be truncated in table '" + table.name
                                  + "', column '" + column.name + "'.");
                }
            }
        }
        for (const TServerConstraint &constraint : table.constraints) {
            if (!Touches(constraint.columns, written)) {
                continue;
            }
            if (constraint.kind == TServerConstraint::ForeignKey) {
                if (constraint.enabled && !CheckReferencedRows(table, constraint, changed, verb)) {
                    return false;
                }
            } else if (HasDuplicate(table, changed, constraint.columns)) {
                return Refuse(QString("Violation of %1 constraint '%2'. Cannot insert duplicate "
                                      "key in object 'dbo.%3'.")
                                  .arg(constraint.kind == TServerConstraint::PrimaryKey
                                           ? "PRIMARY KEY"
                                           : "UNIQUE KEY",
                                       constraint.name, table.name));
            }
        }
        for (const TServerIndex &index : table.indexes) {
            if (index.unique && Touches(index.columns, written)
                && HasDuplicate(table, changed, index.columns, index.notNullFilter)) {
                return Refuse("Cannot insert duplicate key row in object 'dbo." + table.name
                              + "' with unique index '" + index.name + "'.");
            }
        }
        return true;
    }

    // What deleting (or changing the key of) the rows of the table does to the rows that refer to
    // them: refused under NO ACTION, else they go (CASCADE) or lose the reference.
    bool ApplyReferences(const QString &tableName, const QVector<QVariantMap> &gone,
                         const QString &verb)
    {
        if (gone.isEmpty()) {
            return true;
        }
        for (TServerTable &child : tables) {
            for (const TServerConstraint &key : child.constraints) {
                if (key.kind != TServerConstraint::ForeignKey || !key.enabled
                    || !SameName(key.referencedTable, tableName)) {
                    continue;
                }
                const TServerTable *parent = Table(tableName);
                QVector<int> referring;
                for (int r = 0; r < child.rows.size(); ++r) {
                    for (const QVariantMap &old : gone) {
                        bool same = true;
                        for (int c = 0; c < key.columns.size() && same; ++c) {
                            const QVariant value = child.rows.at(r).value(key.columns.at(c));
                            const QString &column = key.referencedColumns.value(c);
                            same = !value.isNull()
                                   && Compare(value, old.value(column),
                                              ColumnOf(*parent, column).type)
                                          == 0;
                        }
                        if (same) {
                            referring << r;
                            break;
                        }
                    }
                }
                if (referring.isEmpty()) {
                    continue;
                }
                const QString action = verb == "DELETE" ? key.onDelete : key.onUpdate;
                if (action == "NO ACTION") {
                    return Refuse("The " + verb
                                  + " statement conflicted with the REFERENCE "
                                    "constraint \""
                                  + key.name
                                  + "\". The conflict occurred in database \"Kestrova\", table "
                                    "\"dbo."
                                  + child.name + "\", column '" + key.columns.value(0) + "'.");
                }
                if (action == "CASCADE" && verb == "DELETE") {
                    QVector<QVariantMap> removed;
                    for (int r = referring.size() - 1; r >= 0; --r) {
                        removed.prepend(child.rows.takeAt(referring.at(r)));
                    }
                    const QString childName = child.name;
                    if (!ApplyReferences(childName, removed, verb)) {
                        return false;
                    }
                    continue;
                }
                if (action == "CASCADE") {
                    return NotModelled(); // a key's new value is not followed here
                }
                for (int r : referring) {
                    for (const QString &column : key.columns) {
                        child.rows[r].insert(column, action == "SET NULL"
                                                         ? QVariant()
                                                         : ColumnOf(child, column).defaultValue);
                    }
                }
                if (!CheckRows(child, referring, "UPDATE", key.columns)) {
                    return false;
                }
            }
        }
        return true;
    }

    TServerAnswer RunStatement(int start, int end)
    {
        limit = end;
        position = start;
        failed = false;
        answer = TServerAnswer();
        triggerRows = 0;
        const QMap<QString, TServerTable> before = tables;
        const QString first = Upper(start);
        bool ok = false;
        if (first == "CREATE") {
            ok = Create();
        } else if (first == "ALTER") {
            ok = Alter();
        } else if (first == "DROP" && Upper(start + 1) == "TABLE") {
            ok = DropTable();
        } else if (first == "SP_RENAME") {
            ok = Rename();
        } else if (first == "INSERT") {
            ok = Insert();
        } else if (first == "UPDATE") {
            ok = Update();
        } else if (first == "DELETE") {
            ok = Delete();
        } else if (first == "SELECT") {
            ++position;
            TRows rows;
            ok = Select(nullptr, rows);
            if (ok) {
                answer.fields = rows.fields;
                answer.rows = rows.rows;
            }
        } else {
            NotModelled();
        }
        if (!ok) {
            // A statement that fails changes nothing.
            tables = before;
            triggerRows = 0;
            return failed ? failure : Unmodelled();
        }
        return answer;
    }

    bool Done(int affected = -1)
    {
        answer.affected = affected;
        return true;
    }

    // "REFERENCES t (c) [ON DELETE a] [ON UPDATE b]" at the position, after REFERENCES.
    bool TakeReference(TServerConstraint &key)
    {
        key.kind = TServerConstraint::ForeignKey;
        key.referencedTable = Take();
        if (At(position) == "(") {
            key.referencedColumns = TakeNameList();
        }
        while (TakeWord("ON")) {
            const bool onDelete = TakeWord("DELETE");
            if (!onDelete && !TakeWord("UPDATE")) {
                return SyntaxNear(At(position));
            }
            QString action;
            if (TakeWord("NO") && TakeWord("ACTION")) {
                action = "NO ACTION";
            } else if (TakeWord("CASCADE")) {
                action = "CASCADE";
            } else if (TakeWord("SET")) {
                action = TakeWord("NULL") ? "SET NULL" : TakeWord("DEFAULT") ? "SET DEFAULT" : "";
            } else if (Upper(position) == "RESTRICT") {
                return SyntaxNear(At(position));
            }
            if (action.isEmpty()) {
                return SyntaxNear(At(position));
            }
            (onDelete ? key.onDelete : key.onUpdate) = action;
        }
        return true;
    }

    // A foreign key refers to a table that exists, by a key of it (its primary key or a unique
    // constraint).
    bool CheckReference(const TServerTable &table, TServerConstraint &key)
    {
        const TServerTable *parent
            = SameName(key.referencedTable, table.name) ? &table : Resolve(key.referencedTable);
        if (!parent) {
            return Refuse("Foreign key '" + key.name + "' references invalid table '"
                          + key.referencedTable + "'.");
        }
        key.referencedTable = parent->name;
        for (QString &column : key.referencedColumns) {
            column = Column(*parent, column);
            if (column.isEmpty()) {
                return false;
            }
        }
        for (const TServerConstraint &candidate : parent->constraints) {
            if (candidate.kind != TServerConstraint::ForeignKey
                && candidate.columns == key.referencedColumns) {
                return true;
            }
        }
        for (const TServerIndex &candidate : parent->indexes) {
            if (candidate.unique && candidate.notNullFilter.isEmpty()
                && candidate.columns == key.referencedColumns) {
                return true;
            }
        }
        return Refuse("There are no primary or candidate keys in the referenced table '"
                      + parent->name
                      + "' that match the referencing column list in the foreign "
                        "key '"
                      + key.name + "'.");
    }

    // "name TYPE[(n)] [NOT NULL] [NULL] [UNIQUE] [IDENTITY(1,1)] [PRIMARY KEY] [DEFAULT v]
    // [CHECK (...)] [REFERENCES t (c) ON ...]" from the position to the end of the part; the
    // constraints it makes are added to the table.
    bool TakeColumn(TServerTable &table, int end, TServerColumn &column)
    {
        column.name = Take();
        column.type = Take().toUpper();
        if (At(position) == "(") {
            ++position;
            const QString size = Take();
            column.size
                = column.type.startsWith("VARCHAR") && size.toUpper() != "MAX" ? size.toInt() : -1;
            while (position < end && Take() != ")") {
            }
        } else if (column.type == "VARCHAR") {
            column.size = 1;
        }
        while (position < end) {
            const QString word = Take().toUpper();
            if (word == "NOT" && TakeWord("NULL")) {
                column.notNull = true;
            } else if (word == "NULL") {
                column.notNull = false;
            } else if (word == "UNIQUE") {
                table.constraints.append({NewName("UQ", table.name),
                                          TServerConstraint::Unique,
                                          {column.name},
                                          QString()});
            } else if (word == "IDENTITY") {
                column.identity = true;
                if (At(position) == "(") {
                    position = Closing(position) + 1;
                }
            } else if (word == "PRIMARY" && TakeWord("KEY")) {
                column.notNull = true;
                table.constraints.append({NewName("PK", table.name),
                                          TServerConstraint::PrimaryKey,
                                          {column.name},
                                          QString()});
            } else if (word == "DEFAULT") {
                QVariant value;
                if (!TakeValue(value)) {
                    return NotModelled();
                }
                column.defaultValue = value;
            } else if (word == "CHECK" && At(position) == "(") {
                position = Closing(position) + 1;
            } else if (word == "REFERENCES") {
                TServerConstraint key;
                key.name = NewName("FK", table.name);
                key.columns = QStringList{column.name};
                if (!TakeReference(key)) {
                    return false;
                }
                table.constraints.append(key);
            } else {
                return NotModelled();
            }
        }
        if (!column.defaultValue.isNull() && !Store(column.type, column.defaultValue)) {
            return false;
        }
        return true;
    }

    // The end of the part that starts at the position: the next comma or closing parenthesis
    // outside parentheses.
    int PartEnd() const
    {
        int depth = 0;
        for (int i = position; i < limit; ++i) {
            if (tokens.at(i) == "(") {
                ++depth;
            } else if (tokens.at(i) == ")") {
                if (depth == 0) {
                    return i;
                }
                --depth;
            } else if (tokens.at(i) == "," && depth == 0) {
                return i;
            }
        }
        return limit;
    }

    bool Create()
    {
        ++position;
        if (TakeWord("TABLE")) {
            TServerTable table;
            table.name = Take();
            if (Table(table.name)) {
                return Refuse("There is already an object named '" + table.name
                              + "' in the database.");
            }
            if (!Expect("(")) {
                return false;
            }
            while (!AtEnd() && At(position) != ")") {
                const int end = PartEnd();
                if (TakeWord("PRIMARY") && TakeWord("KEY")) {
                    const QStringList columns = TakeNameList();
                    for (const QString &name : columns) {
                        const int index = table.ColumnIndex(name);
                        if (index >= 0) {
                            table.columns[index].notNull = true;
                        }
                    }
                    table.constraints.append({NewName("PK", table.name),
                                              TServerConstraint::PrimaryKey, columns, QString()});
                } else if (TakeWord("FOREIGN") && TakeWord("KEY")) {
                    TServerConstraint key;
                    key.name = NewName("FK", table.name);
                    key.columns = TakeNameList();
                    if (!TakeWord("REFERENCES") || !TakeReference(key)) {
                        return failed ? false : NotModelled();
                    }
                    table.constraints.append(key);
                } else {
                    TServerColumn column;
                    if (!TakeColumn(table, end, column)) {
                        return false;
                    }
                    table.columns.append(column);
                }
                position = end + (At(end) == "," ? 1 : 0);
            }
            for (TServerConstraint &key : table.constraints) {
                if (key.kind == TServerConstraint::ForeignKey && !CheckReference(table, key)) {
                    return false;
                }
            }
            tables.insert(table.name.toLower(), table);
            return Done();
        }
        TServerIndex index;
        index.unique = TakeWord("UNIQUE");
        if (!TakeWord("INDEX")) {
            return NotModelled();
        }
        if (Upper(position) == "IF") {
            return SyntaxNear("IF"); // SQLite's form
        }
        index.name = Take();
        TakeWord("ON");
        TServerTable *table = Resolve(Take());
        if (!table) {
            return false;
        }
        for (const QString &name : TakeNameList()) {
            index.columns << Column(*table, name);
        }
        if (TakeWord("WHERE")) {
            index.notNullFilter = Column(*table, Take());
            if (!(TakeWord("IS") && TakeWord("NOT") && TakeWord("NULL"))) {
                return NotModelled();
            }
        }
        if (failed) {
            return false;
        }
        if (!AtEnd()) {
            return NotModelled();
        }
        for (const TServerIndex &other : table->indexes) {
            if (other.name.compare(index.name, Qt::CaseInsensitive) == 0) {
                return Refuse("The index '" + index.name + "' already exists.");
            }
        }
        table->indexes.append(index);
        if (index.unique
            && HasDuplicate(*table, AllRows(*table), index.columns, index.notNullFilter)) {
            return Refuse("The CREATE UNIQUE INDEX statement terminated because a duplicate key "
                          "was found for the object name 'dbo."
                          + table->name + "' and the index name '" + index.name + "'.");
        }
        return Done();
    }

    static bool IsVariableLength(const QString &type)
    {
        return type == "VARCHAR" || type == "NVARCHAR" || type == "VARBINARY";
    }

    // ALTER TABLE. Rows are taken through what the statement makes or changes only: a new key,
    // a new or changed column, or every key WITH CHECK.
    bool Alter()
    {
        ++position;
        if (!TakeWord("TABLE")) {
            return NotModelled();
        }
        TServerTable *table = Resolve(Take());
        if (!table) {
            return false;
        }
        const QString verb = QStringLiteral("ALTER TABLE");
        if (Upper(position) == "WITH" || Upper(position) == "NOCHECK"
            || Upper(position) == "CHECK") {
            // [WITH CHECK | WITH NOCHECK] {CHECK | NOCHECK} CONSTRAINT ALL: a key switched off
            // is no longer trusted; switched on again it checks new rows, and the stored ones
            // only WITH CHECK, which makes it trusted again.
            bool verify = false;
            if (TakeWord("WITH")) {
                verify = TakeWord("CHECK");
                if (!verify && !TakeWord("NOCHECK")) {
                    return SyntaxNear(At(position));
                }
            }
            const bool enable = TakeWord("CHECK");
            if (!enable && !TakeWord("NOCHECK")) {
                return SyntaxNear(At(position));
            }
            if (!TakeWord("CONSTRAINT") || !TakeWord("ALL") || !AtEnd()) {
                return NotModelled();
            }
            for (TServerConstraint &c : table->constraints) {
                if (c.kind == TServerConstraint::ForeignKey) {
                    c.trusted = enable && (verify || (c.enabled && c.trusted));
                    c.enabled = enable;
                }
            }
            if (!enable || !verify) {
                return Done();
            }
            for (const TServerConstraint &c : table->constraints) {
                if (c.kind == TServerConstraint::ForeignKey
                    && !CheckReferencedRows(*table, c, AllRows(*table), verb)) {
                    return false;
                }
            }
            return Done();
        }
        if (TakeWord("ADD")) {
            if (TakeWord("PRIMARY") && TakeWord("KEY")) {
                const QStringList columns = TakeNameList();
                QStringList own;
                for (const QString &name : columns) {
                    own << Column(*table, name);
                    if (failed) {
                        return false;
                    }
                    if (!ColumnOf(*table, own.last()).notNull) {
                        return Refuse("Cannot define PRIMARY KEY constraint on nullable column '"
                                      + own.last() + "' in table '" + table->name + "'.");
                    }
                }
                for (const TServerConstraint &c : table->constraints) {
                    if (c.kind == TServerConstraint::PrimaryKey) {
                        return Refuse("Table '" + table->name
                                      + "' already has a primary key defined on it.");
                    }
                }
                if (!AtEnd()) {
                    return NotModelled();
                }
                table->constraints.append(
                    {NewName("PK", table->name), TServerConstraint::PrimaryKey, own, QString()});
                if (HasDuplicate(*table, AllRows(*table), own)) {
                    return Refuse("The CREATE UNIQUE INDEX statement terminated because a "
                                  "duplicate key was found for the object name 'dbo."
                                  + table->name + "'.");
                }
                return Done();
            }
            if (TakeWord("FOREIGN") && TakeWord("KEY")) {
                TServerConstraint key;
                key.name = NewName("FK", table->name);
                for (const QString &name : TakeNameList()) {
                    key.columns << Column(*table, name);
                }
                if (failed) {
                    return false;
                }
                if (!TakeWord("REFERENCES") || !TakeReference(key)) {
                    return failed ? false : NotModelled();
                }
                if (!AtEnd()) {
                    return NotModelled();
                }
                if (!CheckReference(*table, key)) {
                    return false;
                }
                table->constraints.append(key);
                // A key made without WITH NOCHECK takes every stored row through it.
                return CheckReferencedRows(*table, key, AllRows(*table), verb) && Done();
            }
            const QString name = At(position);
            for (const TServerColumn &column : table->columns) {
                if (SameName(column.name, name)) {
                    return Refuse("Column names in each table must be unique. Column name '" + name
                                  + "' is specified more than once.");
                }
            }
            TServerColumn column;
            if (!TakeColumn(*table, limit, column)) {
                return false;
            }
            if (column.notNull && column.defaultValue.isNull() && !table->rows.isEmpty()) {
                return Refuse("ALTER TABLE only allows columns to be added that can contain "
                              "nulls, or have a DEFAULT definition specified.");
            }
            table->columns.append(column);
            for (QVariantMap &row : table->rows) {
                row.insert(column.name, column.defaultValue);
            }
            for (TServerConstraint &key : table->constraints) {
                if (key.kind == TServerConstraint::ForeignKey
                    && key.columns == QStringList{column.name} && !CheckReference(*table, key)) {
                    return false;
                }
            }
            // The new column's values, and a key of its own; the other keys are not read.
            return CheckRows(*table, {}, verb, {column.name}) && Done();
        }
        if (TakeWord("ALTER") && TakeWord("COLUMN")) {
            const QString name = Column(*table, At(position));
            if (failed) {
                return false;
            }
            const int index = table->ColumnIndex(name);
            const TServerColumn old = table->columns.at(index);
            TServerTable scratch;
            TServerColumn column;
            if (!TakeColumn(scratch, limit, column)) {
                return false;
            }
            if (!scratch.constraints.isEmpty() || !column.defaultValue.isNull()) {
                return NotModelled(); // a constraint or a default in ALTER COLUMN
            }
            // ALTER TABLE, ALTER COLUMN: a column that a key or a reference uses is not changed;
            // one that a UNIQUE constraint or an index (other than a primary key's) uses may
            // only grow, as the same variable-length type; one with a default keeps its type.
            const bool grows = column.type == old.type && IsVariableLength(old.type)
                               && column.size >= 0 && (old.size >= 0 && column.size >= old.size);
            const auto dependent = [&](const QString &object) {
                return Refuse("The object '" + object + "' is dependent on column '" + name
                              + "'. ALTER TABLE ALTER COLUMN " + name
                              + " failed because one or more objects access this column.");
            };
            for (const TServerConstraint &c : table->constraints) {
                if (c.columns.contains(name) && (c.kind != TServerConstraint::Unique || !grows)) {
                    return dependent(c.name);
                }
            }
            for (const TServerTable &other : tables) {
                for (const TServerConstraint &c : other.constraints) {
                    if (c.kind == TServerConstraint::ForeignKey
                        && SameName(c.referencedTable, table->name)
                        && c.referencedColumns.contains(name)) {
                        return dependent(c.name);
                    }
                }
            }
            for (const TServerIndex &i : table->indexes) {
                if ((i.columns.contains(name) || i.notNullFilter == name) && !grows) {
                    return Refuse("The index '" + i.name + "' is dependent on column '" + name
                                  + "'. ALTER TABLE ALTER COLUMN " + name + " failed.");
                }
            }
            if (!old.defaultValue.isNull() && column.type != old.type) {
                return dependent("DF__" + table->name + "__" + name);
            }
            column.name = name;
            column.identity = old.identity;
            column.defaultValue = old.defaultValue;
            table->columns[index] = column;
            return CheckRows(*table, {}, verb, {name}) && Done();
        }
        if (TakeWord("DROP")) {
            if (TakeWord("CONSTRAINT")) {
                const QString name = Take();
                if (!AtEnd()) {
                    return NotModelled();
                }
                for (int i = 0; i < table->constraints.size(); ++i) {
                    if (table->constraints.at(i).name == name) {
                        table->constraints.removeAt(i);
                        return Done();
                    }
                }
                return Refuse("'" + name + "' is not a constraint.");
            }
            TakeWord("COLUMN");
            const QString name = Column(*table, Take());
            if (failed) {
                return false;
            }
            if (!AtEnd()) {
                return NotModelled();
            }
            for (const TServerConstraint &c : table->constraints) {
                if (c.columns.contains(name)) {
                    return Refuse("The object '" + c.name + "' is dependent on column '" + name
                                  + "'. ALTER TABLE DROP COLUMN " + name + " failed.");
                }
            }
            table->columns.removeAt(table->ColumnIndex(name));
            for (QVariantMap &row : table->rows) {
                row.remove(name);
            }
            return Done();
        }
        return NotModelled();
    }

    static QVector<int> AllRows(const TServerTable &table)
    {
        QVector<int> rows;
        for (int i = 0; i < table.rows.size(); ++i) {
            rows << i;
        }
        return rows;
    }

    bool DropTable()
    {
        position += 2;
        TServerTable *table = Resolve(Take());
        if (!table) {
            return false;
        }
        for (const TServerTable &other : tables) {
            for (const TServerConstraint &c : other.constraints) {
                if (other.name != table->name && c.kind == TServerConstraint::ForeignKey
                    && SameName(c.referencedTable, table->name)) {
                    return Refuse("Could not drop object '" + table->name
                                  + "' because it is referenced by a FOREIGN KEY constraint.");
                }
            }
        }
        tables.remove(table->name.toLower());
        return Done();
    }

    bool Rename()
    {
        ++position;
        QVariant from;
        QVariant to;
        if (!TakeValue(from) || Take() != "," || !TakeValue(to)) {
            return NotModelled();
        }
        const QStringList parts = from.toString().split('.');
        TServerTable *table = Resolve(parts.first());
        if (!table) {
            return false;
        }
        const QString oldTable = table->name;
        if (parts.size() == 2) {
            const QString name = Column(*table, parts.at(1));
            if (failed) {
                return false;
            }
            table->columns[table->ColumnIndex(name)].name = to.toString();
            for (TServerConstraint &c : table->constraints) {
                c.columns.replaceInStrings(QRegularExpression("^" + name + "$"), to.toString());
            }
            for (TServerTable &other : tables) {
                for (TServerConstraint &c : other.constraints) {
                    if (SameName(c.referencedTable, oldTable)) {
                        c.referencedColumns.replaceInStrings(QRegularExpression("^" + name + "$"),
                                                             to.toString());
                    }
                }
            }
            for (QVariantMap &row : table->rows) {
                row.insert(to.toString(), row.take(name));
            }
            return Done();
        }
        TServerTable renamed = *table;
        tables.remove(oldTable.toLower());
        renamed.name = to.toString();
        tables.insert(renamed.name.toLower(), renamed);
        for (TServerTable &other : tables) {
            for (TServerConstraint &c : other.constraints) {
                if (SameName(c.referencedTable, oldTable)) {
                    c.referencedTable = renamed.name;
                }
            }
        }
        return Done();
    }

    // A column of a row that a scope names: "column" in the nearest scope that has it, or
    // "table.column" in the scope of that table (or alias).
    bool Lookup(const TScope *scope, const QString &written, QVariant &value, QString &type)
    {
        const int dot = written.lastIndexOf('.');
        const QString qualifier = dot < 0 ? QString() : written.left(dot);
        const QString name = written.mid(dot + 1);
        for (const TScope *s = scope; s; s = s->outer) {
            if (!qualifier.isEmpty() && !SameName(qualifier, s->table->name)
                && !(!s->alias.isEmpty() && SameName(qualifier, s->alias))) {
                continue;
            }
            for (const TServerColumn &column : s->table->columns) {
                if (SameName(column.name, name)) {
                    type = column.type;
                    value = s->row ? s->row->value(column.name) : QVariant();
                    return true;
                }
            }
            if (!qualifier.isEmpty()) {
                break;
            }
        }
        if (!qualifier.isEmpty()) {
            bool known = false;
            for (const TScope *s = scope; s; s = s->outer) {
                known = known || SameName(qualifier, s->table->name)
                        || (!s->alias.isEmpty() && SameName(qualifier, s->alias));
            }
            if (!known) {
                return Refuse("The multi-part identifier \"" + written + "\" could not be bound.");
            }
        }
        return Refuse("Invalid column name '" + name + "'.");
    }

    // A subquery's rows: "(SELECT ...)" at the position, which moves past it.
    bool Subquery(const TScope *scope, TRows &rows)
    {
        const int close = Closing(position);
        const int savedLimit = limit;
        limit = close;
        position += 2; // "(" and SELECT
        const bool ok = Select(scope, rows);
        limit = savedLimit;
        position = close + 1;
        return ok;
    }

    static bool IsInteger(const QString &type)
    {
        return type.isEmpty() || type == "INT" || type == "BIGINT" || type == "SMALLINT"
               || type == "TINYINT";
    }

    // One operand: a term, or integer terms added to or taken from one another.
    bool Operand(const TScope *scope, QVariant &value, QString &type)
    {
        if (!Term(scope, value, type)) {
            return false;
        }
        while (At(position) == "+" || At(position) == "-") {
            const bool plus = Take() == "+";
            QVariant other;
            QString otherType;
            if (!Term(scope, other, otherType)) {
                return false;
            }
            if (!IsInteger(type) || !IsInteger(otherType)) {
                return NotModelled(); // arithmetic on anything but integers
            }
            value = value.isNull() || other.isNull()
                        ? QVariant()
                        : QVariant(value.toLongLong() + (plus ? 1 : -1) * other.toLongLong());
            type = "INT";
        }
        return true;
    }

    // A time value as the server reads one: a TIME column's, or a literal "hh:mm:ss[.fff]".
    static QTime TimeOf(const QVariant &value)
    {
        if (value.type() == QVariant::Time) {
            return value.toTime();
        }
        return QTime::fromString(value.toString(), Qt::ISODateWithMs);
    }

    // One term: a column of a row in scope (with its type), a value, a scalar subquery, an
    // operand in parentheses, LOWER or UPPER of one, or DATEDIFF(SECOND, a, b) of two times.
    bool Term(const TScope *scope, QVariant &value, QString &type)
    {
        const QString token = At(position);
        const QString function = token.toUpper();
        if (token == "(" && Upper(position + 1) != "SELECT") {
            ++position;
            return Operand(scope, value, type) && Expect(")");
        }
        if (function == "DATEDIFF" && At(position + 1) == "(") {
            position += 2;
            if (!TakeWord("SECOND")) {
                return failed ? false : NotModelled(); // other date parts
            }
            QVariant from;
            QVariant to;
            QString fromType;
            QString toType;
            if (!Expect(",") || !Operand(scope, from, fromType) || !Expect(",")
                || !Operand(scope, to, toType) || !Expect(")")) {
                return false;
            }
            if ((!fromType.isEmpty() && fromType != "TIME")
                || (!toType.isEmpty() && toType != "TIME")) {
                return NotModelled(); // a difference of other types than times
            }
            const QTime start = TimeOf(from);
            const QTime end = TimeOf(to);
            if ((!from.isNull() && !start.isValid()) || (!to.isNull() && !end.isValid())) {
                return Refuse("Conversion failed when converting date and/or time from "
                              "character string.");
            }
            value = from.isNull() || to.isNull() ? QVariant() : QVariant(start.secsTo(end));
            type = "INT";
            return true;
        }
        if ((function == "LOWER" || function == "UPPER") && At(position + 1) == "(") {
            position += 2;
            if (!Operand(scope, value, type) || !Expect(")")) {
                return false;
            }
            if (!value.isNull()) {
                value
                    = function == "LOWER" ? value.toString().toLower() : value.toString().toUpper();
            }
            type = "VARCHAR";
            return true;
        }
        if (token == "(" && Upper(position + 1) == "SELECT") {
            TRows rows;
            if (!Subquery(scope, rows)) {
                return false;
            }
            if (rows.fields.size() != 1) {
                return Refuse("Only one expression can be specified in the select list when the "
                              "subquery is not introduced with EXISTS.");
            }
            if (rows.rows.size() > 1) {
                return Refuse("Subquery returned more than 1 value. This is not permitted when "
                              "the subquery follows =, !=, <, <= , >, >= or when the subquery is "
                              "used as an expression.");
            }
            value = rows.rows.isEmpty() ? QVariant() : rows.rows.first().value(0);
            type = subqueryType;
            return true;
        }
        if (token == "?" || token.startsWith('\'') || function == "NULL" || token == "-"
            || (!token.isEmpty() && token.at(0).isDigit())) {
            type.clear();
            return TakeValue(value) || NotModelled();
        }
        if (token.isEmpty() || !(token.at(0).isLetter() || token.at(0) == '_')
            || At(position + 1) == "(") {
            return NotModelled(); // a function or a form the model does not follow
        }
        ++position;
        return Lookup(scope, token, value, type);
    }

    // A value compared with a column takes the column's type, as the server converts it.
    bool Converted(const QString &type, QVariant &value)
    {
        return type.isEmpty() || IsText(type) || Store(type, value);
    }

    static bool Like(QString text, const QString &pattern, bool caseSensitive)
    {
        // Trailing blanks of the value are ignored, those of the pattern are not.
        while (text.endsWith(' ')) {
            text.chop(1);
        }
        QString expression;
        for (const QChar c : pattern) {
            expression += c == '%'   ? QString(".*")
                          : c == '_' ? QString(".")
                                     : QRegularExpression::escape(QString(c));
        }
        return QRegularExpression("^" + expression + "$",
                                  caseSensitive ? QRegularExpression::NoPatternOption
                                                : QRegularExpression::CaseInsensitiveOption)
            .match(text)
            .hasMatch();
    }

    static Truth Not(Truth t) { return t == Unknown ? Unknown : t == True ? False : True; }

    // The conditions of a WHERE, in three-valued logic.
    bool Or(const TScope *scope, Truth &result)
    {
        if (!And(scope, result)) {
            return false;
        }
        while (TakeWord("OR")) {
            Truth other = False;
            if (!And(scope, other)) {
                return false;
            }
            result = result == True || other == True         ? True
                     : result == Unknown || other == Unknown ? Unknown
                                                             : False;
        }
        return true;
    }
    bool And(const TScope *scope, Truth &result)
    {
        if (!Negation(scope, result)) {
            return false;
        }
        while (TakeWord("AND")) {
            Truth other = False;
            if (!Negation(scope, other)) {
                return false;
            }
            result = result == False || other == False       ? False
                     : result == Unknown || other == Unknown ? Unknown
                                                             : True;
        }
        return true;
    }
    bool Negation(const TScope *scope, Truth &result)
    {
        if (TakeWord("NOT")) {
            if (!Negation(scope, result)) {
                return false;
            }
            result = Not(result);
            return true;
        }
        // Conditions in parentheses, unless the parentheses hold an operand that is compared.
        static const QStringList comparing{
            "=", "<>", "!=", "<", ">", "<=", ">=", "+", "-", "IS", "LIKE", "IN", "NOT"};
        if (At(position) == "(" && Upper(position + 1) != "SELECT"
            && !comparing.contains(Upper(Closing(position) + 1))) {
            ++position;
            return Or(scope, result) && Expect(")");
        }
        return Predicate(scope, result);
    }
    bool Predicate(const TScope *scope, Truth &result)
    {
        QVariant left;
        QString leftType;
        if (Upper(position) == "EXISTS" || !Operand(scope, left, leftType)) {
            return failed ? false : NotModelled();
        }
        if (TakeWord("IS")) {
            const bool negated = TakeWord("NOT");
            if (!TakeWord("NULL")) {
                return NotModelled();
            }
            result = left.isNull() != negated ? True : False;
            return true;
        }
        const bool negated = TakeWord("NOT");
        if (TakeWord("LIKE")) {
            QVariant pattern;
            QString patternType;
            if (!Operand(scope, pattern, patternType)) {
                return false;
            }
            result = left.isNull() || pattern.isNull()
                         ? Unknown
                         : (Like(left.toString(), pattern.toString(), caseSensitive) != negated
                                ? True
                                : False);
            return true;
        }
        if (TakeWord("IN")) {
            if (At(position) != "(") {
                return SyntaxNear(At(position));
            }
            // Each value with its type: a column's or subquery's, or none for a literal.
            QVector<QPair<QVariant, QString>> values;
            if (Upper(position + 1) == "SELECT") {
                TRows rows;
                if (!Subquery(scope, rows)) {
                    return false;
                }
                for (const QVariantList &row : qAsConst(rows.rows)) {
                    values.append({row.value(0), subqueryType});
                }
            } else {
                ++position;
                while (!failed) {
                    QVariant value;
                    QString valueType;
                    if (!Operand(scope, value, valueType)) {
                        return false;
                    }
                    values.append({value, valueType});
                    if (At(position) != ",") {
                        break;
                    }
                    ++position;
                }
                if (!Expect(")")) {
                    return false;
                }
            }
            const QString type
                = !leftType.isEmpty() || values.isEmpty() ? leftType : values.first().second;
            if (leftType.isEmpty() && !Converted(type, left)) {
                return false;
            }
            Truth found = False;
            for (auto [value, valueType] : values) {
                if (valueType.isEmpty() && !Converted(type, value)) {
                    return false;
                }
                if (left.isNull() || value.isNull()) {
                    found = found == True ? True : Unknown;
                } else if (Compare(left, value, type) == 0) {
                    found = True;
                }
            }
            result = negated ? Not(found) : found;
            return true;
        }
        if (negated) {
            return NotModelled();
        }
        const QString op = Take();
        if (!QStringList{"=", "<>", "!=", "<", ">", "<=", ">="}.contains(op)) {
            return failed ? false : NotModelled();
        }
        QVariant right;
        QString rightType;
        if (!Operand(scope, right, rightType)) {
            return false;
        }
        const QString type = leftType.isEmpty() ? rightType : leftType;
        if ((leftType.isEmpty() && !Converted(type, left))
            || (rightType.isEmpty() && !Converted(type, right))) {
            return false;
        }
        if (left.isNull() || right.isNull()) {
            result = Unknown;
            return true;
        }
        const int order = Compare(left, right, type);
        const bool holds = op == "="                  ? order == 0
                           : op == "<>" || op == "!=" ? order != 0
                           : op == "<"                ? order < 0
                           : op == ">"                ? order > 0
                           : op == "<="               ? order <= 0
                                                      : order >= 0;
        result = holds ? True : False;
        return true;
    }

    // The rows of the table that the WHERE at the position takes (all of them without WHERE),
    // leaving the position after it.
    bool Matching(const TServerTable &table, const QString &alias, const TScope *outer,
                  QVector<int> &matching)
    {
        if (!TakeWord("WHERE")) {
            for (int i = 0; i < table.rows.size(); ++i) {
                matching << i;
            }
            return true;
        }
        const int start = position;
        int end = start;
        const QVariantMap none;
        // An empty table still has its condition read, so that its names are checked.
        for (int i = 0; i < qMax(1, table.rows.size()); ++i) {
            position = start;
            Truth taken = False;
            const TScope scope{&table, alias, table.rows.isEmpty() ? &none : &table.rows.at(i),
                               outer};
            if (!Or(&scope, taken)) {
                return false;
            }
            if (taken == True && !table.rows.isEmpty()) {
                matching << i;
            }
            end = position;
        }
        position = end;
        return true;
    }

    bool Insert()
    {
        ++position;
        if (Upper(position) == "OR") {
            return SyntaxNear("OR"); // SQLite's INSERT OR IGNORE / REPLACE
        }
        TakeWord("INTO");
        TServerTable *table = Resolve(Take());
        if (!table) {
            return false;
        }
        if (At(position) != "(") {
            return NotModelled();
        }
        QStringList names;
        for (const QString &name : TakeNameList()) {
            names << Column(*table, name);
        }
        if (failed) {
            return false;
        }
        if (!TakeWord("VALUES") || At(position) != "(") {
            return NotModelled();
        }
        ++position;
        QVariantMap row;
        for (const TServerColumn &column : table->columns) {
            row.insert(column.name, column.defaultValue);
        }
        for (int n = 0; n < names.size(); ++n) {
            QVariant value;
            if (!TakeValue(value) || !(At(position) == (n + 1 < names.size() ? "," : ")"))) {
                return failed ? false : NotModelled();
            }
            ++position;
            const TServerColumn &column = ColumnOf(*table, names.at(n));
            if (column.identity) {
                return Refuse("Cannot insert explicit value for identity column in table '"
                              + table->name + "' when IDENTITY_INSERT is set to OFF.");
            }
            if (!Store(column.type, value)) {
                return false;
            }
            row.insert(column.name, value);
        }
        if (!AtEnd()) {
            return NotModelled(); // OUTPUT, a second row, a SELECT
        }
        for (const TServerColumn &column : table->columns) {
            if (column.identity) {
                scopeIdentity = table->nextIdentity;
                sessionIdentity = table->nextIdentity;
                row.insert(column.name, table->nextIdentity++);
            }
        }
        table->rows.append(row);
        if (!CheckRows(*table, {int(table->rows.size()) - 1})) {
            return false;
        }
        return FireTrigger(auditTriggers.value(table->name.toLower())) && Done(1);
    }

    // The trigger's one row into its table, when the table has a trigger (audit not empty).
    bool FireTrigger(const QString &audit)
    {
        if (audit.isEmpty()) {
            return true;
        }
        TServerTable *log = Table(audit);
        if (!log) {
            return Refuse("Invalid object name '" + audit + "'.");
        }
        QVariantMap entry;
        for (const TServerColumn &column : log->columns) {
            entry.insert(column.name,
                         column.identity ? QVariant(log->nextIdentity++) : column.defaultValue);
            if (column.identity) {
                sessionIdentity = entry.value(column.name);
            }
        }
        log->rows.append(entry);
        triggerRows = 1;
        return true;
    }

    bool Update()
    {
        ++position;
        TServerTable *table = Resolve(Take());
        if (!table) {
            return false;
        }
        if (!TakeWord("SET")) {
            return NotModelled();
        }
        const int setStart = position;
        const int where = Find(position, "WHERE");
        const int setEnd = where < 0 ? limit : where;
        position = setEnd;
        QVector<int> matching;
        if (!Matching(*table, QString(), nullptr, matching)) {
            return false;
        }
        if (!AtEnd()) {
            return NotModelled();
        }
        const QVariantMap none;
        const TServerTable before = *table;
        QStringList written;
        const auto assign = [&](int index) {
            const QVariantMap &row = index < 0 ? none : before.rows.at(index);
            const TScope scope{&before, QString(), &row, nullptr};
            position = setStart;
            const int savedLimit = limit;
            limit = setEnd;
            bool ok = true;
            while (ok && !AtEnd()) {
                const QString name = Column(*table, Take());
                if (!written.contains(name)) {
                    written << name;
                }
                QVariant value;
                QString type;
                ok = !failed && (Take() == "=" || NotModelled()) && Operand(&scope, value, type);
                if (ok) {
                    ok = Store(ColumnOf(*table, name).type, value);
                }
                if (ok && index >= 0) {
                    table->rows[index].insert(name, value);
                }
                if (ok && !AtEnd()) {
                    ok = Expect(",");
                }
            }
            limit = savedLimit;
            return ok;
        };
        if (matching.isEmpty()) {
            return assign(-1) && Done(0);
        }
        for (int i : matching) {
            if (!assign(i)) {
                return false;
            }
        }
        const QString name = table->name;
        if (!CheckRows(*table, matching, "UPDATE", written)
            || !ApplyChangedKeys(name, before, matching)) {
            return false;
        }
        return Done(matching.size());
    }

    // Rows of other tables whose referenced key an UPDATE changed.
    bool ApplyChangedKeys(const QString &name, const TServerTable &before,
                          const QVector<int> &matching)
    {
        const TServerTable *table = Table(name);
        QVector<QVariantMap> changed;
        for (const TServerTable &child : tables) {
            for (const TServerConstraint &key : child.constraints) {
                if (key.kind != TServerConstraint::ForeignKey
                    || !SameName(key.referencedTable, name)) {
                    continue;
                }
                for (int i : matching) {
                    bool same = true;
                    for (const QString &column : key.referencedColumns) {
                        same = same
                               && Compare(table->rows.at(i).value(column),
                                          before.rows.at(i).value(column),
                                          ColumnOf(*table, column).type)
                                      == 0;
                    }
                    if (!same) {
                        changed << before.rows.at(i);
                    }
                }
            }
        }
        return ApplyReferences(name, changed, "UPDATE");
    }

    bool Delete()
    {
        ++position;
        int top = -1;
        if (!TakeTop(top)) {
            return false;
        }
        TakeWord("FROM");
        TServerTable *table = Resolve(Take());
        if (!table) {
            return false;
        }
        QVector<int> matching;
        if (!Matching(*table, QString(), nullptr, matching)) {
            return false;
        }
        if (!AtEnd()) {
            return Upper(position) == "LIMIT" ? SyntaxNear("LIMIT") : NotModelled();
        }
        if (top >= 0 && matching.size() > top) {
            matching.resize(top);
        }
        QVector<QVariantMap> removed;
        for (int i = matching.size() - 1; i >= 0; --i) {
            removed.prepend(table->rows.takeAt(matching.at(i)));
        }
        const QString name = table->name;
        if (!ApplyReferences(name, removed, "DELETE")
            || !FireTrigger(deleteTriggers.value(name.toLower()))) {
            return false;
        }
        return Done(removed.size());
    }

    // The operand that starts at the index, of the row; the position is kept.
    bool OperandAt(int start, const TServerTable *table, const QString &alias, const TScope *outer,
                   const QVariantMap &row, QVariant &value, QString &type)
    {
        const int before = position;
        position = start;
        const TScope scope{table, alias, &row, outer};
        const bool ok = Operand(&scope, value, type);
        position = before;
        return ok;
    }

    bool TakeItem(const TServerTable *table, TItem &item)
    {
        const QString word = Upper(position);
        if (word == "CONVERT") {
            ++position;
            if (!Expect("(") || Upper(position) != "VARCHAR") {
                return failed ? false : NotModelled();
            }
            while (!AtEnd() && Take() != ",") {
            }
            if (!table) {
                return NotModelled();
            }
            item.column = Column(*table, Take());
            if (failed || Take() != ",") {
                return failed ? false : NotModelled();
            }
            item.style = Take().toInt();
            if (!Expect(")") || (item.style != 108 && item.style != 126)) {
                return failed ? false : NotModelled();
            }
        } else if (word == "MAX" && At(position + 1) == "(") {
            position += 2;
            if (!table) {
                return NotModelled();
            }
            item.column = Column(*table, Take());
            item.maximum = true;
            item.name = QString();
            if (failed || !Expect(")")) {
                return false;
            }
        } else if (word == "CAST" && Upper(position + 2) == "SCOPE_IDENTITY") {
            position += 3;
            if (!Expect("(") || !Expect(")") || !TakeWord("AS") || !TakeWord("BIGINT")
                || !Expect(")")) {
                return failed ? false : NotModelled();
            }
            item.scopeIdentity = true;
        } else if (table && (At(position) == "(" || (word == "DATEDIFF" && At(position + 1) == "("))
                   && Upper(position + 1) != "SELECT") {
            // An expression of the row's columns: read once here to check its names.
            item.expression = position;
            QVariant value;
            QString type;
            const TScope none{table, QString(), nullptr, nullptr};
            if (!Operand(&none, value, type)) {
                return false;
            }
        } else if (!At(position).isEmpty() && At(position).at(0).isDigit()) {
            TakeValue(item.value);
        } else {
            const QString token = Take();
            if (token == "*") {
                item.column = token;
                return true;
            }
            if (!table || At(position) == "(" || token.isEmpty()) {
                return NotModelled(); // a function
            }
            item.column = Column(*table, token);
            item.name = Unqualified(token);
            if (failed) {
                return false;
            }
        }
        if (TakeWord("AS")) {
            item.name = Take();
        }
        return true;
    }

    // The type of the single column that a subquery selected last, for its comparisons.
    QString subqueryType;

    // "TOP n" or "TOP (n)" at the position, if there: its row count in top. False when the
    // parentheses do not close.
    bool TakeTop(int &top)
    {
        if (!TakeWord("TOP")) {
            return true;
        }
        const bool parenthesised = At(position) == "(";
        position += parenthesised ? 1 : 0;
        top = Take().toInt();
        return !parenthesised || Expect(")");
    }

    // A SELECT from the position (after the word) to the limit.
    bool Select(const TScope *outer, TRows &result)
    {
        int top = -1;
        if (!TakeTop(top)) {
            return false;
        }
        const int listStart = position;
        const int from = Find(position, "FROM");
        TServerTable *table = nullptr;
        QString alias;
        int afterFrom = limit;
        if (from >= 0) {
            position = from + 1;
            table = Resolve(Take());
            if (!table) {
                return false;
            }
            static const QStringList clauses{"WHERE", "ORDER", "WITH", "OFFSET", "LIMIT"};
            if (!AtEnd() && !clauses.contains(Upper(position)) && At(position) != ","
                && !QStringList{"JOIN", "LEFT", "INNER", "RIGHT", "CROSS", "OUTER"}.contains(
                    Upper(position))) {
                alias = Take();
            }
            if (TakeWord("WITH")) {
                // Table hints (UPDLOCK, HOLDLOCK, ...): locking, which the model has no need of.
                if (At(position) != "(") {
                    return SyntaxNear(At(position));
                }
                position = Closing(position) + 1;
            }
            if (!AtEnd() && !clauses.contains(Upper(position))) {
                return NotModelled(); // a join, a second table
            }
            afterFrom = position;
        }
        position = listStart;
        QVector<TItem> items;
        while (position < (from >= 0 ? from : limit)) {
            TItem item;
            if (!TakeItem(table, item)) {
                return false;
            }
            if (item.column == "*") {
                for (const TServerColumn &column : table->columns) {
                    TItem all;
                    all.column = column.name;
                    all.name = column.name;
                    items.append(all);
                }
            } else {
                items.append(item);
            }
            if (At(position) == ",") {
                ++position;
            } else if (position != (from >= 0 ? from : limit)) {
                return Upper(position) == "LIMIT" ? SyntaxNear("LIMIT") : NotModelled();
            }
        }
        if (!table) {
            // SELECT 1, SELECT CAST(SCOPE_IDENTITY() AS BIGINT)
            QVariantList values;
            for (const TItem &item : items) {
                if (!item.column.isEmpty() || item.maximum) {
                    return NotModelled();
                }
                result.fields << item.name;
                values << (item.scopeIdentity ? scopeIdentity : item.value);
            }
            result.rows << values;
            return true;
        }
        position = afterFrom;
        QVector<int> matching;
        if (!Matching(*table, alias, outer, matching)) {
            return false;
        }
        struct TOrder
        {
            QString column;
            int expression = -1; // where an operand of the row's columns starts
            bool descending = false;
        };
        QVector<TOrder> order;
        if (TakeWord("ORDER")) {
            if (!TakeWord("BY")) {
                return SyntaxNear(At(position));
            }
            do {
                TOrder field;
                if (At(position) == "("
                    || (Upper(position) == "DATEDIFF" && At(position + 1) == "(")) {
                    field.expression = position;
                    QVariant value;
                    QString type;
                    const TScope none{table, alias, nullptr, outer};
                    if (!Operand(&none, value, type)) {
                        return false;
                    }
                } else {
                    const QString written = Take();
                    for (const TItem &item : items) {
                        if (!written.contains('.')
                            && item.name.compare(written, Qt::CaseInsensitive) == 0) {
                            // An alias of the list first, as the server does.
                            field.column = item.column;
                            field.expression = item.expression;
                        }
                    }
                    if (field.column.isEmpty() && field.expression < 0) {
                        field.column = Column(*table, written);
                    }
                    if (failed) {
                        return false;
                    }
                }
                field.descending = TakeWord("DESC");
                TakeWord("ASC");
                order.append(field);
            } while (At(position) == "," && ++position);
        }
        int offset = 0;
        if (Upper(position) == "OFFSET") {
            if (order.isEmpty()) {
                return SyntaxNear("OFFSET"); // OFFSET needs an ORDER BY
            }
            ++position;
            offset = Take().toInt();
            TakeWord("ROWS");
            if (TakeWord("FETCH")) {
                TakeWord("NEXT");
                top = Take().toInt();
                if (!TakeWord("ROWS") || !TakeWord("ONLY")) {
                    return NotModelled();
                }
            }
        }
        if (Upper(position) == "LIMIT") {
            return SyntaxNear("LIMIT");
        }
        if (!AtEnd()) {
            return NotModelled();
        }
        // The values each row is ordered by, with their types.
        QHash<int, QVector<QPair<QVariant, QString>>> orderValues;
        for (const int n : qAsConst(matching)) {
            for (const TOrder &field : qAsConst(order)) {
                QVariant value;
                QString type;
                if (field.expression >= 0) {
                    if (!OperandAt(field.expression, table, alias, outer, table->rows.at(n), value,
                                   type)) {
                        return false;
                    }
                } else {
                    value = table->rows.at(n).value(field.column);
                    type = ColumnOf(*table, field.column).type;
                }
                orderValues[n].append({value, type});
            }
        }
        std::stable_sort(matching.begin(), matching.end(), [&](int a, int b) {
            for (int i = 0; i < order.size(); ++i) {
                const QPair<QVariant, QString> &x = orderValues[a].at(i);
                const int c = Compare(x.first, orderValues[b].at(i).first, x.second);
                if (c != 0) {
                    return order.at(i).descending ? c > 0 : c < 0;
                }
            }
            return false;
        });
        for (const TItem &item : items) {
            result.fields << item.name;
        }
        subqueryType = items.size() == 1 && !items.first().column.isEmpty()
                           ? ColumnOf(*table, items.first().column).type
                           : QString();
        const bool aggregate = std::any_of(items.begin(), items.end(),
                                           [](const TItem &item) { return item.maximum; });
        if (aggregate) {
            QVariantList values;
            for (const TItem &item : items) {
                if (!item.maximum) {
                    return NotModelled();
                }
                QVariant maximum;
                for (int i : matching) {
                    const QVariant value = table->rows.at(i).value(item.column);
                    if (!value.isNull()
                        && (maximum.isNull()
                            || Compare(value, maximum, ColumnOf(*table, item.column).type) > 0)) {
                        maximum = value;
                    }
                }
                values << maximum;
            }
            result.rows << values;
            return true;
        }
        for (int n = offset; n < matching.size(); ++n) {
            if (top >= 0 && result.rows.size() >= top) {
                break;
            }
            QVariantList values;
            for (const TItem &item : items) {
                if (item.expression >= 0) {
                    QVariant value;
                    QString type;
                    if (!OperandAt(item.expression, table, alias, outer,
                                   table->rows.at(matching.at(n)), value, type)) {
                        return false;
                    }
                    values << value;
                    continue;
                }
                if (item.column.isEmpty()) {
                    values << (item.scopeIdentity ? scopeIdentity : item.value);
                    continue;
                }
                const QString type = ColumnOf(*table, item.column).type;
                const QVariant value = table->rows.at(matching.at(n)).value(item.column);
                if (item.style >= 0) {
                    values << (value.isNull() || item.style == 126
                                   ? value
                                   : QVariant(value.toString().left(8)));
                } else if ((type == "TIME" || type == "DATETIMEOFFSET") && !value.isNull()) {
                    // Selected bare: the bytes Qt's ODBC plugin reads for the type code.
                    values << QVariant(DriverStructure(type, value));
                } else {
                    values << value;
                }
            }
            result.rows << values;
        }
        return true;
    }
};
