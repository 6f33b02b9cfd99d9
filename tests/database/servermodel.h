#pragma once

// The tables that the stand-in SQL Server was asked to make, with the rows written to them, and
// the rules of SQL Server that SQLite does not keep: NULLs equal under a UNIQUE constraint (a
// unique index filtered by "WHERE column IS NOT NULL" leaves them out), key columns NOT NULL,
// VARCHAR(n) lengths, identity columns the server fills, columns that ALTER COLUMN cannot change
// while a constraint or index uses them, and, while caseSensitive is set (a case-sensitive
// collation), table and column names and texts compared by letter case.
//
// It understands the statement forms that the SQL Server dialect writes: CREATE TABLE, CREATE
// [UNIQUE] INDEX, ALTER TABLE ADD / ALTER COLUMN / DROP COLUMN / DROP CONSTRAINT / ADD PRIMARY
// KEY / ADD FOREIGN KEY, sp_rename, DROP TABLE, INSERT with a column list, and UPDATE, DELETE
// and SELECT of one table whose WHERE is at most one "column = value" and whose SELECT list
// names columns; operands may add and subtract integers and take DATEDIFF(SECOND, a, b) of
// times, in conditions, SELECT lists and ORDER BY. A statement it does not understand, or one on a table it does not hold, is
// left to the caller (not handled).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <cstring>

struct TServerColumn
{
    QString name;
    QString type;  // upper case, without its size
    int size = -1; // VARCHAR(n): n; -1 without a limit
    bool notNull = false;
    bool identity = false;
    QVariant defaultValue;
};

struct TServerConstraint
{
    enum Kind { PrimaryKey, Unique, ForeignKey };
    QString name;
    Kind kind = Unique;
    QStringList columns;
    QString referencedTable;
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

struct TServerAnswer
{
    bool handled = false;
    QString error;
    QStringList fields;
    QVector<QVariantList> rows;
    int affected = 0;
    QVariant insertId;

    static TServerAnswer Error(const QString &text)
    {
        TServerAnswer answer;
        answer.handled = true;
        answer.error = text;
        return answer;
    }
};

class TServerModel
{
public:
    bool caseSensitive = false;
    QMap<QString, TServerTable> tables; // keyed by the lower-case name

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

    TServerAnswer Run(const QString &sql, const QVector<QVariant> &values)
    {
        tokens = Tokenize(sql);
        bound = values;
        next = 0;
        position = 0;
        if (tokens.isEmpty()) {
            return {};
        }
        const QString first = tokens.first().toUpper();
        if (first == "CREATE") {
            return Create();
        }
        if (first == "ALTER") {
            return Alter();
        }
        if (first == "DROP" && Upper(1) == "TABLE") {
            return DropTable();
        }
        if (first == "SP_RENAME") {
            return Rename();
        }
        if (first == "INSERT") {
            return Insert();
        }
        if (first == "UPDATE") {
            return Update();
        }
        if (first == "DELETE") {
            return Delete();
        }
        if (first == "SELECT") {
            return Select();
        }
        return {};
    }

private:
    QStringList tokens;
    QVector<QVariant> bound;
    int next = 0; // next bound value
    int position = 0;
    int constraintNumber = 0;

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
            } else if (c.isLetterOrNumber() || c == '_' || c == '-' || c == '@' || c == '#') {
                int j = i + 1;
                while (j < sql.size()
                       && (sql.at(j).isLetterOrNumber() || sql.at(j) == '_' || sql.at(j) == '.')) {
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

    QString At(int i) const { return i < tokens.size() ? tokens.at(i) : QString(); }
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
    bool AtEnd() const { return position >= tokens.size() || At(position) == ";"; }

    // A value token: a bound value, a quoted text, NULL or a number.
    bool TakeValue(QVariant &value)
    {
        const QString token = Take();
        if (token == "?") {
            value = next < bound.size() ? bound.at(next++) : QVariant();
        } else if (token.startsWith('\'')) {
            value = token.mid(1, token.size() - 2).replace("''", "'");
        } else if (token.toUpper() == "NULL") {
            value = QVariant();
        } else if (token == "-" && !At(position).isEmpty()) {
            value = -Take().toLongLong();
        } else {
            bool ok = false;
            value = token.toLongLong(&ok);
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
        while (position < tokens.size() && At(position) != ")") {
            const QString token = Take();
            if (token != ",") {
                names << token;
            }
        }
        ++position;
        return names;
    }

    static QString Unqualified(const QString &name) { return name.mid(name.lastIndexOf('.') + 1); }

    // The table by its name as written: an error when the case differs under a case-sensitive
    // collation; null without error for a table the model does not hold.
    TServerTable *Resolve(const QString &written, QString &error)
    {
        TServerTable *table = Table(written);
        if (table && caseSensitive && table->name != written) {
            error = "Invalid object name '" + written + "'.";
            return nullptr;
        }
        return table;
    }

    // The column's own name, or an error for a column the table lacks (in that case).
    QString Column(const TServerTable &table, const QString &written, QString &error) const
    {
        const QString name = Unqualified(written);
        for (const TServerColumn &column : table.columns) {
            if (column.name == name
                || (!caseSensitive && column.name.compare(name, Qt::CaseInsensitive) == 0)) {
                return column.name;
            }
        }
        if (error.isEmpty()) {
            error = "Invalid column name '" + name + "'.";
        }
        return QString();
    }

    bool Equal(const QVariant &a, const QVariant &b) const
    {
        return a.toString().compare(b.toString(),
                                    caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)
               == 0;
    }

    QString NewName(const QString &prefix, const QString &table)
    {
        return prefix + "__" + table + "__" + QString::number(++constraintNumber);
    }

    // The first rule of SQL Server that the table's rows break, or an empty text: the rows
    // changed (all when none are named) against every other.
    QString CheckRows(const TServerTable &table, QVector<int> changed = {}) const
    {
        if (changed.isEmpty()) {
            for (int i = 0; i < table.rows.size(); ++i) {
                changed << i;
            }
        }
        for (int i : changed) {
            const QVariantMap &row = table.rows.at(i);
            for (const TServerColumn &column : table.columns) {
                const QVariant value = row.value(column.name);
                if (value.isNull() && column.notNull) {
                    return "Cannot insert the value NULL into column '" + column.name + "', table '"
                           + table.name + "'; column does not allow nulls.";
                }
                if (column.size >= 0 && !value.isNull() && value.toString().size() > column.size) {
                    return "String or binary data would be truncated in table '" + table.name
                           + "', column '" + column.name + "'.";
                }
            }
        }
        const auto duplicate = [&](const QStringList &columns, const QString &filter) {
            for (int i : changed) {
                for (int j = 0; j < table.rows.size(); ++j) {
                    if (j == i || (j < i && changed.contains(j))) {
                        continue;
                    }
                    const QVariantMap &a = table.rows.at(i);
                    const QVariantMap &b = table.rows.at(j);
                    if (!filter.isEmpty()
                        && (a.value(filter).isNull() || b.value(filter).isNull())) {
                        continue;
                    }
                    bool same = true;
                    for (const QString &column : columns) {
                        const QVariant x = a.value(column);
                        const QVariant y = b.value(column);
                        // NULLs are equal here, unlike SQLite.
                        same = same
                               && (x.isNull() || y.isNull() ? x.isNull() == y.isNull()
                                                            : Equal(x, y));
                    }
                    if (same) {
                        return true;
                    }
                }
            }
            return false;
        };
        for (const TServerConstraint &constraint : table.constraints) {
            if (constraint.kind != TServerConstraint::ForeignKey
                && duplicate(constraint.columns, QString())) {
                return "Violation of UNIQUE KEY constraint '" + constraint.name
                       + "'. Cannot insert duplicate key in object 'dbo." + table.name + "'.";
            }
        }
        for (const TServerIndex &index : table.indexes) {
            if (index.unique && duplicate(index.columns, index.notNullFilter)) {
                return "Cannot insert duplicate key row in object 'dbo." + table.name
                       + "' with unique index '" + index.name + "'.";
            }
        }
        return QString();
    }

    static TServerAnswer Done(int affected = 0)
    {
        TServerAnswer answer;
        answer.handled = true;
        answer.affected = affected;
        return answer;
    }

    // "name TYPE[(n)] [NOT NULL] [NULL] [UNIQUE] [IDENTITY(1,1)] [PRIMARY KEY] [DEFAULT v]
    // [CHECK (...)] [REFERENCES t (c) ON ...]" from the position to the end of the part; the
    // constraints it makes are added to the table.
    TServerColumn TakeColumn(TServerTable &table, int end)
    {
        TServerColumn column;
        column.name = Take();
        column.type = Take().toUpper();
        if (At(position) == "(") {
            ++position;
            const QString size = Take();
            column.size
                = column.type.startsWith("VARCHAR") && size.toUpper() != "MAX" ? size.toInt() : -1;
            while (position < end && Take() != ")") {
            }
        }
        while (position < end) {
            const QString word = Take().toUpper();
            if (word == "NOT" && TakeWord("NULL")) {
                column.notNull = true;
            } else if (word == "UNIQUE") {
                table.constraints.append({NewName("UQ", table.name),
                                          TServerConstraint::Unique,
                                          {column.name},
                                          QString()});
            } else if (word == "IDENTITY") {
                column.identity = true;
                while (position < end && Take() != ")") {
                }
            } else if (word == "PRIMARY" && TakeWord("KEY")) {
                column.notNull = true;
                table.constraints.append({NewName("PK", table.name),
                                          TServerConstraint::PrimaryKey,
                                          {column.name},
                                          QString()});
            } else if (word == "DEFAULT") {
                QVariant value;
                TakeValue(value);
                column.defaultValue = value;
            } else if (word == "REFERENCES") {
                table.constraints.append({NewName("FK", table.name),
                                          TServerConstraint::ForeignKey,
                                          {column.name},
                                          Take()});
            }
        }
        return column;
    }

    // The end of the part that starts at the position: the next comma or closing parenthesis
    // outside parentheses.
    int PartEnd() const
    {
        int depth = 0;
        for (int i = position; i < tokens.size(); ++i) {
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
        return tokens.size();
    }

    TServerAnswer Create()
    {
        position = 1;
        if (TakeWord("TABLE")) {
            TServerTable table;
            table.name = Take();
            if (Table(table.name)) {
                return TServerAnswer::Error("There is already an object named '" + table.name
                                            + "' in the database.");
            }
            ++position; // "("
            while (position < tokens.size() && At(position) != ")") {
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
                    const QStringList columns = TakeNameList();
                    TakeWord("REFERENCES");
                    table.constraints.append({NewName("FK", table.name),
                                              TServerConstraint::ForeignKey, columns, Take()});
                } else {
                    table.columns.append(TakeColumn(table, end));
                }
                position = end + (At(end) == "," ? 1 : 0);
            }
            tables.insert(table.name.toLower(), table);
            return Done();
        }
        TServerIndex index;
        index.unique = TakeWord("UNIQUE");
        if (!TakeWord("INDEX")) {
            return {};
        }
        if (TakeWord("IF")) {
            return {}; // SQLite's form: the server refuses it anyway
        }
        index.name = Take();
        TakeWord("ON");
        QString error;
        TServerTable *table = Resolve(Take(), error);
        if (!table) {
            return error.isEmpty() ? TServerAnswer() : TServerAnswer::Error(error);
        }
        for (const QString &name : TakeNameList()) {
            index.columns << Column(*table, name, error);
        }
        if (TakeWord("WHERE")) {
            index.notNullFilter = Column(*table, Take(), error);
            if (!(TakeWord("IS") && TakeWord("NOT") && TakeWord("NULL"))) {
                return {};
            }
        }
        if (!error.isEmpty()) {
            return TServerAnswer::Error(error);
        }
        for (const TServerIndex &other : table->indexes) {
            if (other.name.compare(index.name, Qt::CaseInsensitive) == 0) {
                return TServerAnswer::Error("The index '" + index.name + "' already exists.");
            }
        }
        table->indexes.append(index);
        const QString broken = CheckRows(*table);
        if (!broken.isEmpty()) {
            table->indexes.removeLast();
            return TServerAnswer::Error(
                "The CREATE UNIQUE INDEX statement terminated because a duplicate key was found: "
                + broken);
        }
        return Done();
    }

    TServerAnswer Alter()
    {
        position = 1;
        if (!TakeWord("TABLE")) {
            return {};
        }
        QString error;
        TServerTable *table = Resolve(Take(), error);
        if (!table) {
            return error.isEmpty() ? TServerAnswer() : TServerAnswer::Error(error);
        }
        const TServerTable before = *table;
        const auto refuse = [&](const QString &text) {
            *table = before;
            return TServerAnswer::Error(text);
        };
        if (TakeWord("ADD")) {
            if (TakeWord("PRIMARY") && TakeWord("KEY")) {
                const QStringList columns = TakeNameList();
                for (const QString &name : columns) {
                    const QString own = Column(*table, name, error);
                    if (!error.isEmpty()) {
                        return refuse(error);
                    }
                    if (!table->columns.at(table->ColumnIndex(own)).notNull) {
                        return refuse("Cannot define PRIMARY KEY constraint on nullable column '"
                                      + own + "' in table '" + table->name + "'.");
                    }
                }
                for (const TServerConstraint &c : table->constraints) {
                    if (c.kind == TServerConstraint::PrimaryKey) {
                        return refuse("Table '" + table->name
                                      + "' already has a primary key defined on it.");
                    }
                }
                table->constraints.append({NewName("PK", table->name),
                                           TServerConstraint::PrimaryKey, columns, QString()});
            } else if (TakeWord("FOREIGN") && TakeWord("KEY")) {
                const QStringList columns = TakeNameList();
                TakeWord("REFERENCES");
                table->constraints.append(
                    {NewName("FK", table->name), TServerConstraint::ForeignKey, columns, Take()});
            } else {
                const QString name = At(position);
                Column(*table, name, error);
                if (error.isEmpty()) {
                    return refuse("Column names in each table must be unique. Column name '" + name
                                  + "' is specified more than once.");
                }
                const TServerColumn column = TakeColumn(*table, tokens.size());
                if (column.notNull && column.defaultValue.isNull() && !table->rows.isEmpty()) {
                    return refuse("ALTER TABLE only allows columns to be added that can contain "
                                  "nulls, or have a DEFAULT definition specified.");
                }
                table->columns.append(column);
                for (QVariantMap &row : table->rows) {
                    row.insert(column.name, column.defaultValue);
                }
            }
        } else if (TakeWord("ALTER") && TakeWord("COLUMN")) {
            const QString name = Column(*table, At(position), error);
            if (!error.isEmpty()) {
                return refuse(error);
            }
            const int index = table->ColumnIndex(name);
            for (const TServerConstraint &c : table->constraints) {
                if (c.columns.contains(name)) {
                    return refuse("The object '" + c.name + "' is dependent on column '" + name
                                  + "'. ALTER TABLE ALTER COLUMN " + name + " failed.");
                }
            }
            for (const TServerIndex &i : table->indexes) {
                if (i.columns.contains(name) || i.notNullFilter == name) {
                    return refuse("The index '" + i.name + "' is dependent on column '" + name
                                  + "'. ALTER TABLE ALTER COLUMN " + name + " failed.");
                }
            }
            TServerTable scratch;
            TServerColumn column = TakeColumn(scratch, tokens.size());
            column.name = name;
            column.identity = table->columns.at(index).identity;
            column.defaultValue = table->columns.at(index).defaultValue;
            table->columns[index] = column;
        } else if (TakeWord("DROP")) {
            if (TakeWord("CONSTRAINT")) {
                const QString name = Take();
                for (int i = 0; i < table->constraints.size(); ++i) {
                    if (table->constraints.at(i).name == name) {
                        table->constraints.removeAt(i);
                        return Done();
                    }
                }
                return refuse("'" + name + "' is not a constraint.");
            }
            TakeWord("COLUMN");
            const QString name = Column(*table, Take(), error);
            if (!error.isEmpty()) {
                return refuse(error);
            }
            table->columns.removeAt(table->ColumnIndex(name));
            for (QVariantMap &row : table->rows) {
                row.remove(name);
            }
        } else {
            return {};
        }
        const QString broken = CheckRows(*table);
        return broken.isEmpty() ? Done() : refuse(broken);
    }

    TServerAnswer DropTable()
    {
        position = 2;
        QString error;
        TServerTable *table = Resolve(Take(), error);
        if (!table) {
            return error.isEmpty() ? TServerAnswer() : TServerAnswer::Error(error);
        }
        for (const TServerTable &other : tables) {
            for (const TServerConstraint &c : other.constraints) {
                if (other.name != table->name && c.kind == TServerConstraint::ForeignKey
                    && c.referencedTable.compare(table->name, Qt::CaseInsensitive) == 0) {
                    return TServerAnswer::Error("Could not drop object '" + table->name
                                                + "' because it is referenced by a FOREIGN KEY "
                                                  "constraint.");
                }
            }
        }
        tables.remove(table->name.toLower());
        return Done();
    }

    TServerAnswer Rename()
    {
        position = 1;
        QVariant from;
        QVariant to;
        TakeValue(from);
        Take(); // ","
        TakeValue(to);
        const QStringList parts = from.toString().split('.');
        QString error;
        TServerTable *table = Resolve(parts.first(), error);
        if (!table) {
            return error.isEmpty() ? TServerAnswer() : TServerAnswer::Error(error);
        }
        if (parts.size() == 2) {
            const QString name = Column(*table, parts.at(1), error);
            if (!error.isEmpty()) {
                return TServerAnswer::Error(error);
            }
            table->columns[table->ColumnIndex(name)].name = to.toString();
            for (TServerConstraint &c : table->constraints) {
                c.columns.replaceInStrings(QRegularExpression("^" + name + "$"), to.toString());
            }
            for (QVariantMap &row : table->rows) {
                row.insert(to.toString(), row.take(name));
            }
            return Done();
        }
        TServerTable renamed = *table;
        tables.remove(table->name.toLower());
        renamed.name = to.toString();
        tables.insert(renamed.name.toLower(), renamed);
        return Done();
    }

    // Ordering of two stored values of a column type: numbers by value, times and dates by
    // their ISO texts, other texts by the collation; NULL first.
    int Compare(const QVariant &a, const QVariant &b, const QString &type) const
    {
        if (a.isNull() || b.isNull()) {
            return int(!a.isNull()) - int(!b.isNull());
        }
        bool isNumber = false;
        bool otherNumber = false;
        const double x = a.toString().toDouble(&isNumber);
        const double y = b.toString().toDouble(&otherNumber);
        if (isNumber && otherNumber && !type.contains("CHAR")) {
            return x < y ? -1 : x > y ? 1 : 0;
        }
        return a.toString().compare(b.toString(),
                                    caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }

    // A value as a column of the type holds it, or an error text: bytes do not convert to a
    // time, a text that is no time does not either, and a DATETIMEOFFSET takes a text without
    // an offset as UTC.
    static QString Stored(const QString &type, QVariant &value)
    {
        if (value.isNull()) {
            return QString();
        }
        if (type == "TIME" || type == "DATETIMEOFFSET" || type == "DATE") {
            if (value.type() == QVariant::ByteArray) {
                return "Operand type clash: varbinary(max) is incompatible with " + type.toLower();
            }
            const QString text = value.toString();
            if (type == "TIME") {
                const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
                value = time.toString("HH:mm:ss");
                return time.isValid() ? QString() : "Conversion failed: '" + text + "' as time.";
            }
            if (type == "DATE") {
                return QDate::fromString(text, Qt::ISODate).isValid()
                           ? QString()
                           : "Conversion failed: '" + text + "' as date.";
            }
            QDateTime time = QDateTime::fromString(text, Qt::ISODate);
            if (time.timeSpec() == Qt::LocalTime) {
                time = QDateTime(time.date(), time.time(), Qt::UTC);
            }
            const int offset = time.offsetFromUtc();
            value = time.toString("yyyy-MM-ddTHH:mm:ss.zzz") + "0000" + (offset < 0 ? "-" : "+")
                    + QTime(0, 0).addSecs(qAbs(offset)).toString("HH:mm");
            return time.isValid() ? QString()
                                  : "Conversion failed: '" + text + "' as datetimeoffset.";
        }
        return QString();
    }

    // One operand at the position: a term, or terms added to or taken from one another as
    // integers.
    bool Operand(const TServerTable &table, const QVariantMap &row, QVariant &value, QString &type,
                 QString &error)
    {
        if (!Term(table, row, value, type, error)) {
            return false;
        }
        while (At(position) == "+" || At(position) == "-") {
            const bool plus = Take() == "+";
            QVariant other;
            QString otherType;
            if (!Term(table, row, other, otherType, error)) {
                return false;
            }
            value = value.isNull() || other.isNull()
                        ? QVariant()
                        : QVariant(value.toLongLong() + (plus ? 1 : -1) * other.toLongLong());
            type = "INT";
        }
        return true;
    }

    // A term: a column of the row (with its type), a value, an operand in parentheses, LOWER
    // or UPPER of an operand, or DATEDIFF(SECOND, a, b) of two times.
    bool Term(const TServerTable &table, const QVariantMap &row, QVariant &value, QString &type,
              QString &error)
    {
        const QString token = At(position);
        if (token == "(") {
            ++position;
            return Operand(table, row, value, type, error) && Take() == ")";
        }
        if (token.toUpper() == "DATEDIFF" && At(position + 1) == "(") {
            position += 2;
            if (!TakeWord("SECOND") || Take() != ",") {
                return false;
            }
            QVariant from;
            QVariant to;
            QString fromType;
            QString toType;
            if (!Operand(table, row, from, fromType, error) || Take() != ","
                || !Operand(table, row, to, toType, error) || Take() != ")") {
                return false;
            }
            const QTime start = QTime::fromString(from.toString(), Qt::ISODateWithMs);
            const QTime end = QTime::fromString(to.toString(), Qt::ISODateWithMs);
            value = start.isValid() && end.isValid() ? QVariant(start.secsTo(end)) : QVariant();
            type = "INT";
            return true;
        }
        const QString function = token.toUpper();
        if ((function == "LOWER" || function == "UPPER") && At(position + 1) == "(") {
            position += 2;
            if (!Operand(table, row, value, type, error) || Take() != ")") {
                return false;
            }
            if (!value.isNull()) {
                value
                    = function == "LOWER" ? value.toString().toLower() : value.toString().toUpper();
            }
            type = "VARCHAR";
            return true;
        }
        if (token == "?" || token.startsWith('\'') || token.toUpper() == "NULL" || token == "-"
            || token.at(0).isDigit()) {
            type.clear();
            return TakeValue(value);
        }
        if (token == "(" || !(token.at(0).isLetter() || token.at(0) == '_')) {
            return false;
        }
        ++position;
        const QString name = Column(table, token, error);
        if (name.isEmpty()) {
            return true;
        }
        type = table.columns.at(table.ColumnIndex(name)).type;
        value = row.value(name);
        return true;
    }

    static bool Like(const QString &text, const QString &pattern, bool caseSensitive)
    {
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

    // The conditions of a WHERE: comparisons, IS [NOT] NULL, [NOT] LIKE, AND, OR, NOT and
    // parentheses; false for anything else (a subquery, a function).
    bool Or(const TServerTable &table, const QVariantMap &row, bool &result, QString &error)
    {
        if (!And(table, row, result, error)) {
            return false;
        }
        while (TakeWord("OR")) {
            bool other = false;
            if (!And(table, row, other, error)) {
                return false;
            }
            result = result || other;
        }
        return true;
    }
    bool And(const TServerTable &table, const QVariantMap &row, bool &result, QString &error)
    {
        if (!Not(table, row, result, error)) {
            return false;
        }
        while (TakeWord("AND")) {
            bool other = false;
            if (!Not(table, row, other, error)) {
                return false;
            }
            result = result && other;
        }
        return true;
    }
    bool Not(const TServerTable &table, const QVariantMap &row, bool &result, QString &error)
    {
        if (TakeWord("NOT")) {
            if (!Not(table, row, result, error)) {
                return false;
            }
            result = !result;
            return true;
        }
        if (At(position) == "(") {
            if (Upper(position + 1) == "SELECT") {
                return false;
            }
            // Conditions in parentheses, or else an operand in them that is compared.
            const int start = position;
            const int firstValue = next;
            const QString before = error;
            ++position;
            if (Or(table, row, result, error) && Take() == ")") {
                return true;
            }
            position = start;
            next = firstValue;
            error = before;
        }
        QVariant left;
        QString leftType;
        if (!Operand(table, row, left, leftType, error)) {
            return false;
        }
        if (TakeWord("IS")) {
            const bool negated = TakeWord("NOT");
            if (!TakeWord("NULL")) {
                return false;
            }
            result = left.isNull() != negated;
            return true;
        }
        const bool negated = TakeWord("NOT");
        if (TakeWord("LIKE")) {
            QVariant pattern;
            QString patternType;
            if (!Operand(table, row, pattern, patternType, error)) {
                return false;
            }
            result = !left.isNull()
                     && Like(left.toString(), pattern.toString(), caseSensitive) != negated;
            return true;
        }
        if (negated) {
            return false;
        }
        const QString op = Take();
        if (!QStringList{"=", "<>", "<", ">", "<=", ">="}.contains(op)) {
            return false;
        }
        QVariant right;
        QString rightType;
        if (!Operand(table, row, right, rightType, error)) {
            return false;
        }
        const QString type = leftType.isEmpty() ? rightType : leftType;
        // A value compared with a column takes the column's type, as the server converts it.
        QVariant &value = leftType.isEmpty() ? left : right;
        if (!type.isEmpty() && (leftType.isEmpty() || rightType.isEmpty())) {
            const QString refused = Stored(type, value);
            if (!refused.isEmpty() && error.isEmpty()) {
                error = refused;
            }
        }
        if (left.isNull() || right.isNull()) {
            result = false;
            return true;
        }
        const int order = Compare(left, right, type);
        result = op == "="    ? order == 0
                 : op == "<>" ? order != 0
                 : op == "<"  ? order < 0
                 : op == ">"  ? order > 0
                 : op == "<=" ? order <= 0
                              : order >= 0;
        return true;
    }

    // The rows that the WHERE at the position takes (all of them without WHERE), leaving the
    // position after it; false for a condition the model does not follow.
    bool Matching(const TServerTable &table, QVector<int> &matching, QString &error)
    {
        if (!TakeWord("WHERE")) {
            for (int i = 0; i < table.rows.size(); ++i) {
                matching << i;
            }
            return true;
        }
        const int start = position;
        const int firstValue = next;
        int end = start;
        int endValue = next;
        for (int i = 0; i < qMax(1, table.rows.size()); ++i) {
            position = start;
            next = firstValue;
            bool taken = false;
            const QVariantMap row = table.rows.isEmpty() ? QVariantMap() : table.rows.at(i);
            if (!Or(table, row, taken, error)) {
                return false;
            }
            if (taken && !table.rows.isEmpty()) {
                matching << i;
            }
            end = position;
            endValue = next;
        }
        position = end;
        next = endValue;
        return true;
    }

    TServerAnswer Insert()
    {
        position = 1;
        TakeWord("INTO");
        QString error;
        TServerTable *table = Resolve(Take(), error);
        if (!table) {
            return error.isEmpty() ? TServerAnswer() : TServerAnswer::Error(error);
        }
        if (At(position) != "(") {
            return {};
        }
        QStringList names;
        for (const QString &name : TakeNameList()) {
            names << Column(*table, name, error);
        }
        if (!TakeWord("VALUES") || At(position) != "(") {
            return {};
        }
        ++position;
        QVariantMap row;
        for (const TServerColumn &column : table->columns) {
            row.insert(column.name, column.defaultValue);
        }
        for (const QString &name : names) {
            QVariant value;
            if (!TakeValue(value)) {
                return {};
            }
            ++position; // "," or ")"
            const int index = table->ColumnIndex(name);
            if (index >= 0 && table->columns.at(index).identity) {
                error = "Cannot insert explicit value for identity column in table '" + table->name
                        + "' when IDENTITY_INSERT is set to OFF.";
            }
            row.insert(name, value);
        }
        if (!error.isEmpty()) {
            return TServerAnswer::Error(error);
        }
        for (const TServerColumn &column : table->columns) {
            const QString refused = Stored(column.type, row[column.name]);
            if (!refused.isEmpty()) {
                return TServerAnswer::Error(refused);
            }
        }
        TServerAnswer answer = Done(1);
        for (const TServerColumn &column : table->columns) {
            if (column.identity) {
                answer.insertId = table->nextIdentity;
                row.insert(column.name, table->nextIdentity++);
            }
        }
        table->rows.append(row);
        const QString broken = CheckRows(*table, {int(table->rows.size()) - 1});
        if (!broken.isEmpty()) {
            table->rows.removeLast();
            return TServerAnswer::Error(broken);
        }
        return answer;
    }

    TServerAnswer Update()
    {
        position = 1;
        QString error;
        TServerTable *table = Resolve(Take(), error);
        if (!table) {
            return error.isEmpty() ? TServerAnswer() : TServerAnswer::Error(error);
        }
        if (!TakeWord("SET")) {
            return {};
        }
        QVector<QPair<QString, QVariant>> assignments;
        while (!AtEnd() && Upper(position) != "WHERE") {
            const QString name = Column(*table, Take(), error);
            QVariant value;
            if (Take() != "=" || !TakeValue(value)) {
                return {};
            }
            if (!name.isEmpty()) {
                const QString refused
                    = Stored(table->columns.at(table->ColumnIndex(name)).type, value);
                if (!refused.isEmpty() && error.isEmpty()) {
                    error = refused;
                }
            }
            assignments.append({name, value});
            if (At(position) == ",") {
                ++position;
            }
        }
        QVector<int> matching;
        if (!Matching(*table, matching, error) || !AtEnd()) {
            return {};
        }
        if (!error.isEmpty()) {
            return TServerAnswer::Error(error);
        }
        const TServerTable before = *table;
        for (int i : matching) {
            for (const auto &assignment : assignments) {
                table->rows[i].insert(assignment.first, assignment.second);
            }
        }
        const QString broken = matching.isEmpty() ? QString() : CheckRows(*table, matching);
        if (!broken.isEmpty()) {
            *table = before;
            return TServerAnswer::Error(broken);
        }
        return Done(matching.size());
    }

    TServerAnswer Delete()
    {
        position = 1;
        TakeWord("FROM");
        QString error;
        TServerTable *table = Resolve(Take(), error);
        if (!table) {
            return error.isEmpty() ? TServerAnswer() : TServerAnswer::Error(error);
        }
        QVector<int> matching;
        if (!Matching(*table, matching, error) || !AtEnd()) {
            return {};
        }
        if (!error.isEmpty()) {
            return TServerAnswer::Error(error);
        }
        for (int i = matching.size() - 1; i >= 0; --i) {
            table->rows.removeAt(matching.at(i));
        }
        return Done(matching.size());
    }

    // One item of a SELECT list: a column, "column AS name", or "CONVERT(VARCHAR(n), column,
    // style) AS name" in the time styles 108 (hh:mi:ss) and 126 (ISO 8601).
    struct TItem
    {
        QString column;
        QString name;
        int style = -1;
        int expression = -1; // where an operand of the row's columns starts
    };

    // Passes over the operand at the position, as read with a row of nulls.
    bool SkipOperand(const TServerTable &table, QString &error)
    {
        QVariant value;
        QString type;
        return Operand(table, QVariantMap(), value, type, error);
    }

    // The operand that starts there, of the row; the position and the bound values are kept.
    QVariant OperandAt(int start, const TServerTable &table, const QVariantMap &row, QString &type)
    {
        const int before = position;
        const int beforeValue = next;
        position = start;
        QVariant value;
        QString error;
        Operand(table, row, value, type, error);
        position = before;
        next = beforeValue;
        return value;
    }

    bool TakeItem(const TServerTable &table, TItem &item, QString &error)
    {
        if (TakeWord("CONVERT")) {
            if (Take() != "(" || Upper(position) != "VARCHAR") {
                return false;
            }
            while (position < tokens.size() && Take() != ",") {
            }
            item.column = Column(table, Take(), error);
            if (Take() != ",") {
                return false;
            }
            item.style = Take().toInt();
            if (Take() != ")" || (item.style != 108 && item.style != 126)) {
                return false;
            }
        } else {
            const QString token = Take();
            if (token == "*") {
                item.column = token;
                return true;
            }
            if (token == "(" || token.toUpper() == "DATEDIFF") {
                item.expression = --position;
                if (!SkipOperand(table, error)) {
                    return false;
                }
            } else if (At(position) == "(") {
                return false; // a function
            } else {
                item.column = Column(table, token, error);
                item.name = Unqualified(token);
            }
        }
        if (TakeWord("AS")) {
            item.name = Take();
        }
        return !item.name.isEmpty();
    }

    static QVariant Converted(const QVariant &value, int style)
    {
        if (value.isNull()) {
            return value;
        }
        const QString text = value.toString();
        return style == 108 ? text.left(8) : text;
    }

    TServerAnswer Select()
    {
        position = 1;
        int top = -1;
        if (TakeWord("TOP")) {
            top = Take().toInt();
        }
        const int listStart = position;
        while (position < tokens.size() && Upper(position) != "FROM") {
            ++position;
        }
        if (!TakeWord("FROM")) {
            return {};
        }
        QString error;
        TServerTable *table = Resolve(Take(), error);
        if (!table) {
            return error.isEmpty() ? TServerAnswer() : TServerAnswer::Error(error);
        }
        const int afterFrom = position;
        position = listStart;
        QVector<TItem> items;
        while (Upper(position) != "FROM") {
            TItem item;
            if (!TakeItem(*table, item, error)) {
                return {};
            }
            if (item.column == "*") {
                for (const TServerColumn &column : table->columns) {
                    items.append({column.name, column.name, -1});
                }
            } else {
                items.append(item);
            }
            if (At(position) == ",") {
                ++position;
            } else if (Upper(position) != "FROM") {
                return {};
            }
        }
        position = afterFrom;
        QVector<int> matching;
        if (!Matching(*table, matching, error)) {
            return {};
        }
        struct TOrder
        {
            QString column;
            bool descending = false;
            int expression = -1; // where an operand starts, for an order by one
        };
        QVector<TOrder> order;
        if (TakeWord("ORDER") && TakeWord("BY")) {
            do {
                TOrder field;
                if (At(position) == "(" || Upper(position) == "DATEDIFF") {
                    field.expression = position;
                    if (!SkipOperand(*table, error)) {
                        return {};
                    }
                } else {
                    const QString written = Take();
                    for (const TItem &item : items) {
                        if (item.name.compare(written, Qt::CaseInsensitive) == 0) {
                            // An alias of the list first, as the server does.
                            field.column = item.column;
                            field.expression = item.expression;
                        }
                    }
                    if (field.column.isEmpty() && field.expression < 0) {
                        field.column = Column(*table, written, error);
                    }
                }
                field.descending = TakeWord("DESC");
                TakeWord("ASC");
                order.append(field);
            } while (At(position) == "," && ++position);
        }
        int offset = 0;
        if (TakeWord("OFFSET")) {
            offset = Take().toInt();
            TakeWord("ROWS");
            if (TakeWord("FETCH")) {
                TakeWord("NEXT");
                top = Take().toInt();
                TakeWord("ROWS");
                TakeWord("ONLY");
            }
        }
        if (!AtEnd()) {
            return {};
        }
        if (!error.isEmpty()) {
            return TServerAnswer::Error(error);
        }
        // The values each row is ordered by, with their types.
        QMap<int, QVector<QPair<QVariant, QString>>> orderValues;
        for (const int n : qAsConst(matching)) {
            const QVariantMap &row = table->rows.at(n);
            for (const TOrder &field : qAsConst(order)) {
                QString type;
                const QVariant value = field.expression >= 0
                                           ? OperandAt(field.expression, *table, row, type)
                                           : row.value(field.column);
                if (field.expression < 0) {
                    type = table->columns.at(table->ColumnIndex(field.column)).type;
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
        TServerAnswer answer = Done();
        for (const TItem &item : items) {
            answer.fields << item.name;
        }
        for (int n = offset; n < matching.size(); ++n) {
            if (top >= 0 && answer.rows.size() >= top) {
                break;
            }
            QVariantList values;
            for (const TItem &item : items) {
                if (item.expression >= 0) {
                    QString type;
                    values << OperandAt(item.expression, *table, table->rows.at(matching.at(n)),
                                        type);
                    continue;
                }
                const QString type = table->columns.at(table->ColumnIndex(item.column)).type;
                const QVariant value = table->rows.at(matching.at(n)).value(item.column);
                if (item.style >= 0) {
                    values << Converted(value, item.style);
                } else if ((type == "TIME" || type == "DATETIMEOFFSET") && !value.isNull()) {
                    // Selected bare: the bytes Qt's ODBC plugin reads for the type code.
                    values << QVariant(DriverStructure(type, value));
                } else {
                    values << value;
                }
            }
            answer.rows << values;
        }
        return answer;
    }
};
