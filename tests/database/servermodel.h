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
// names columns. A statement it does not understand, or one on a table it does not hold, is
// left to the caller (not handled).

#include <QByteArray>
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
        QByteArray bytes;
        if (type == "TIME") {
            const QTime time = QTime::fromString(value.toString(), Qt::ISODate);
            put16(bytes, time.hour());
            put16(bytes, time.minute());
            put16(bytes, time.second());
            bytes.append(6, '\0'); // padding and fraction
        } else {
            bytes = value.toString().toLatin1().left(20).leftJustified(20, '\0');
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

    // The first rule of SQL Server that the table's rows break, or an empty text.
    QString CheckRows(const TServerTable &table) const
    {
        for (const QVariantMap &row : table.rows) {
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
            for (int i = 0; i < table.rows.size(); ++i) {
                for (int j = i + 1; j < table.rows.size(); ++j) {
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
            const QString name = Column(*table, Take(), error);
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

    // The rows of a "WHERE column = value" at the position (all of them without WHERE); false
    // for a condition the model does not follow.
    bool Matching(const TServerTable &table, QVector<int> &matching, QString &error)
    {
        QString column;
        QVariant value;
        if (TakeWord("WHERE")) {
            column = Column(table, Take(), error);
            if (Take() != "=" || !TakeValue(value) || !AtEnd()) {
                return false;
            }
        } else if (!AtEnd() && Upper(position) != "ORDER") {
            return false;
        }
        for (int i = 0; i < table.rows.size(); ++i) {
            const QVariant stored = table.rows.at(i).value(column);
            if (column.isEmpty() || (!stored.isNull() && !value.isNull() && Equal(stored, value))) {
                matching << i;
            }
        }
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
        TServerAnswer answer = Done(1);
        for (const TServerColumn &column : table->columns) {
            if (column.identity) {
                answer.insertId = table->nextIdentity;
                row.insert(column.name, table->nextIdentity++);
            }
        }
        table->rows.append(row);
        const QString broken = CheckRows(*table);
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
            assignments.append({name, value});
            if (At(position) == ",") {
                ++position;
            }
        }
        QVector<int> matching;
        if (!Matching(*table, matching, error)) {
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
        const QString broken = CheckRows(*table);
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
        if (!Matching(*table, matching, error)) {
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

    TServerAnswer Select()
    {
        position = 1;
        int top = -1;
        if (TakeWord("TOP")) {
            top = Take().toInt();
        }
        QStringList list;
        while (position < tokens.size() && Upper(position) != "FROM") {
            const QString token = Take();
            if (token == ",") {
                continue;
            }
            list << token;
            if (At(position) != "," && Upper(position) != "FROM") {
                return {}; // an expression
            }
        }
        if (!TakeWord("FROM")) {
            return {};
        }
        QString error;
        TServerTable *table = Resolve(Take(), error);
        if (!table) {
            return error.isEmpty() ? TServerAnswer() : TServerAnswer::Error(error);
        }
        QStringList columns;
        for (const QString &name : list) {
            if (name == "*") {
                for (const TServerColumn &column : table->columns) {
                    columns << column.name;
                }
            } else {
                columns << Column(*table, name, error);
            }
        }
        QVector<int> matching;
        if (!Matching(*table, matching, error)) {
            return {};
        }
        QString order;
        if (TakeWord("ORDER") && TakeWord("BY")) {
            order = Column(*table, Take(), error);
            if (!AtEnd()) {
                return {};
            }
        }
        if (!error.isEmpty()) {
            return TServerAnswer::Error(error);
        }
        if (!order.isEmpty()) {
            std::stable_sort(matching.begin(), matching.end(), [&](int a, int b) {
                return table->rows.at(a).value(order).toString()
                       < table->rows.at(b).value(order).toString();
            });
        }
        TServerAnswer answer = Done();
        answer.fields = list.contains("*") ? columns : list;
        for (int i : matching) {
            if (top >= 0 && answer.rows.size() >= top) {
                break;
            }
            QVariantList values;
            for (const QString &name : columns) {
                const QString type = table->columns.at(table->ColumnIndex(name)).type;
                const QVariant value = table->rows.at(i).value(name);
                values << ((type == "TIME" || type == "DATETIMEOFFSET") && !value.isNull()
                               ? QVariant(DriverStructure(type, value))
                               : value);
            }
            answer.rows << values;
        }
        return answer;
    }
};
