#pragma once

// A stand-in for a Microsoft SQL Server reached through ODBC, which this machine does not
// have. Registered under the ODBC driver's name, it records every statement text that the
// SQL Server dialect sends (with its placeholders; the values are bound as Qt's ODBC plugin
// binds them) and runs it on its model of the database (servermodel.h), which refuses what SQL
// Server refuses. Besides the model, only the catalogue and session forms listed in
// CatalogueForms answer. Any other statement, and any the server would not even parse, fails
// the test that sent it (onUnmodelled) as well as the statement: no test passes over a
// statement nobody checked.
//
// Each connection is a session of its own, with its transaction, its SET LOCK_TIMEOUT and its
// SET LANGUAGE, and the locks its statements take, held apart from every other session's:
// - a statement that writes rows, or changes or creates a table, holds the table exclusively
//   to its transaction's end (none when it wrote no row); a read under UPDLOCK holds an update
//   lock that way when it found rows, or under HOLDLOCK always; a plain read holds nothing;
// - a statement that needs a table another session holds (a read: one held exclusively; a
//   read under UPDLOCK: one held exclusively or under UPDLOCK; a write: one held at all) waits
//   until that session's transaction ends, at most its session's lock time-out, and then fails
//   with error 1222 (followed by 3621 "The statement has been terminated" for an INSERT, UPDATE
//   or DELETE), as Qt's ODBC plugin reports it: the texts of both, the code of the last. With
//   no time-out set the statement waits without end, which fails the test that sent it. The
//   catalogue waits for a table created or changed in another session's open transaction;
// - locks are those of whole tables: a statement here waits wherever the server's would, and
//   sometimes where the server's, locking rows and key ranges, would not;
// - time is the stand-in's clock (clockMs): a wait that nothing can end (the session holding
//   the lock belongs to the waiting thread) takes its whole time-out at once; one on a session
//   of another thread waits until that thread ends the transaction, and the clock takes the
//   time it waited;
// - the lock time-out's messages are written in the session's language: its login's
//   (loginLanguage) until SET LANGUAGE, in English (us_english) or German (Deutsch).
// Deadlocks are not modelled: a wait that would close a circle fails the test.

#include "servermodel.h"

#include "foundation/TNVXSQLSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// One connection's own state on the server.
struct TServerSession
{
    enum Lock { Shared = 1, Update = 2, Exclusive = 3 };

    QThread *thread = nullptr;
    bool inTransaction = false;
    // SET LOCK_TIMEOUT; -1, the server's own default, waits without end.
    int lockTimeout = -1;
    QString language;
    // Tables (lower-case names) held to the transaction's end, with the lock held.
    QMap<QString, int> locks;
    // Each table the open transaction changed, as it was before (none: it did not exist).
    QMap<QString, std::optional<TServerTable>> undo;
    // The session whose lock this one waits for, 0 when it does not wait.
    int waitingFor = 0;
};

struct TRecordingServer
{
    QStringList statements;
    TServerModel model;
    // A statement holding this text is refused, as a server refuses what its schema forbids.
    QString refused;
    // Statements that neither the model nor the catalogue forms answered, that the server would
    // refuse to parse, or that would wait without end.
    QStringList unmodelled;
    // As a failed QVERIFY of the test function that is running; called only on the test's own
    // thread (a statement of another thread is listed in unmodelled alone).
    std::function<void(const QString &)> onUnmodelled = FailTest;
    static void FailTest(const QString &text)
    {
        static_cast<void>(QTest::qVerify(false, "statement followed by the stand-in server",
                                         qPrintable(text), __FILE__, __LINE__));
    }

    // The stand-in's clock, in milliseconds: the time its sessions waited for locks.
    qint64 clockMs = 0;
    // The language of the login every session starts in.
    QString loginLanguage = QStringLiteral("us_english");
    // Called after each statement of a session has run, outside the server's lock: a test
    // holds a session there to let another one meet its locks.
    std::function<void(int session, const QString &statement)> afterStatement;
    // Called when a session starts to wait for another's lock, with the server locked: it must
    // not use the server.
    std::function<void(int waiting, int holder)> onWait;

    QMap<int, TServerSession> sessions;
    int nextSession = 1;
    // The session opened last.
    int lastSession = 0;

    // Guards everything above while a statement runs; waits for locks release it. (The
    // standard library's, which ThreadSanitizer follows.)
    std::mutex mutex;
    std::condition_variable released;

    static TRecordingServer &Instance()
    {
        // Never destroyed: a connection Qt closes at exit still finds it.
        static TRecordingServer *server = new TRecordingServer;
        return *server;
    }
    // A new server for the next test: no tables, no sessions, nothing recorded.
    static void Reset()
    {
        TRecordingServer &server = Instance();
        server.statements.clear();
        server.model = TServerModel();
        server.refused.clear();
        server.unmodelled.clear();
        server.onUnmodelled = FailTest;
        server.clockMs = 0;
        server.loginLanguage = QStringLiteral("us_english");
        server.afterStatement = nullptr;
        server.onWait = nullptr;
        server.sessions.clear();
        server.lastSession = 0;
    }

    // dbVersion of the Info row; -1 without one.
    int StoredVersion()
    {
        const TServerTable *info = model.Table("Info");
        return info && !info->rows.isEmpty() ? info->rows.first().value("dbVersion").toInt() : -1;
    }
    void SetStoredInfo(int version, bool restricted)
    {
        if (TServerTable *info = model.Table("Info")) {
            for (QVariantMap &row : info->rows) {
                row.insert("dbVersion", version);
                row.insert("restrictUtility", int(restricted));
            }
        }
    }
    bool AnyInTransaction() const
    {
        for (const TServerSession &session : sessions) {
            if (session.inTransaction) {
                return true;
            }
        }
        return false;
    }

    int OpenSession()
    {
        const int id = nextSession++;
        TServerSession session;
        session.thread = QThread::currentThread();
        session.language = loginLanguage;
        sessions.insert(id, session);
        lastSession = id;
        return id;
    }
    TServerSession &Session(int id)
    {
        auto found = sessions.find(id);
        if (found == sessions.end()) {
            // A connection opened before the server was reset.
            TServerSession session;
            session.thread = QThread::currentThread();
            session.language = loginLanguage;
            found = sessions.insert(id, session);
        }
        return found.value();
    }
    void EndTransaction(int id, bool commit)
    {
        TServerSession &session = Session(id);
        if (!commit) {
            for (auto it = session.undo.cbegin(); it != session.undo.cend(); ++it) {
                if (it.value()) {
                    model.tables.insert(it.key(), *it.value());
                } else {
                    model.tables.remove(it.key());
                }
            }
        }
        session.undo.clear();
        session.locks.clear();
        session.inTransaction = false;
        released.notify_all();
    }
    void CloseSession(int id)
    {
        if (sessions.contains(id)) {
            EndTransaction(id, false);
            sessions.remove(id);
        }
    }

    // A failure for the test, listed as unmodelled: on its own thread at once, on another
    // listed for it to check.
    void Report(const QString &listed, const QString &text = QString())
    {
        unmodelled << listed;
        if (QThread::currentThread() == QCoreApplication::instance()->thread() && onUnmodelled) {
            onUnmodelled(text.isEmpty() ? listed : text);
        }
    }
    // The texts of the server's lock time-out messages in a language.
    static QString MessageText(const QString &language, int number)
    {
        const bool german = language.compare("Deutsch", Qt::CaseInsensitive) == 0
                            || language.compare("German", Qt::CaseInsensitive) == 0;
        if (number == 1222) {
            return german
                       ? QStringLiteral("Das Timeout für Sperranforderungen wurde überschritten.")
                       : QStringLiteral("Lock request time out period exceeded.");
        }
        return german ? QStringLiteral("Die Anweisung wurde beendet.")
                      : QStringLiteral("The statement has been terminated.");
    }
    static bool IsLanguage(const QString &language)
    {
        for (const char *known : {"us_english", "English", "Deutsch", "German"}) {
            if (language.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }

    // The tables a statement needs, with the lock each takes, and whether that is held to the
    // transaction's end whatever the statement found (HOLDLOCK).
    struct TNeed
    {
        int lock = TServerSession::Shared;
        bool hold = false;
        bool written = false; // the table the statement writes to
    };
    QMap<QString, TNeed> Needs(const QString &query, const QVector<QVariant> &values) const
    {
        static const QRegularExpression token(
            "'(?:[^']|'')*'|\\[[^\\]]*\\]|[A-Za-z_#@][A-Za-z0-9_.@#]*|\\S");
        QStringList tokens;
        auto match = token.globalMatch(query);
        while (match.hasNext()) {
            tokens << match.next().captured(0);
        }
        const auto upper = [&](int i) { return i < tokens.size() ? tokens.at(i).toUpper() : ""; };
        const auto nameOf = [](QString word) {
            if (word.startsWith('\'') || word.startsWith('[')) {
                word = word.mid(1, word.size() - 2);
            }
            return word.section('.', 0, 0).toLower();
        };
        QMap<QString, TNeed> needs;
        const auto need = [&](const QString &table, int lock, bool hold = false) {
            TNeed &n = needs[table];
            n.lock = qMax(n.lock, lock);
            n.hold = n.hold || hold;
        };
        // The catalogue's forms name their table by the first value.
        if (query.contains("INFORMATION_SCHEMA") && !values.isEmpty()) {
            need(values.first().toString().toLower(), TServerSession::Shared);
            return needs;
        }
        for (int i = 0; i < tokens.size(); ++i) {
            const QString name = nameOf(tokens.at(i));
            if (!model.tables.contains(name)) {
                continue;
            }
            if (upper(i + 1) == "WITH" && upper(i + 2) == "(") {
                int end = i + 3;
                bool update = false;
                bool hold = false;
                for (; end < tokens.size() && tokens.at(end) != ")"; ++end) {
                    update = update || upper(end) == "UPDLOCK";
                    hold = hold || upper(end) == "HOLDLOCK";
                }
                need(name, update ? TServerSession::Update : TServerSession::Shared, hold);
            } else {
                need(name, TServerSession::Shared);
            }
        }
        // The table a statement writes or changes, and the tables its keys reach.
        QString target;
        const QString first = upper(0);
        if (first == "CREATE") {
            const int on = tokens.indexOf(
                QRegularExpression("^ON$", QRegularExpression::CaseInsensitiveOption));
            target = nameOf(upper(1) == "TABLE" ? tokens.value(2) : tokens.value(on + 1));
        } else if ((first == "ALTER" || first == "DROP") && upper(1) == "TABLE") {
            target = nameOf(tokens.value(2));
        } else if (first == "SP_RENAME") {
            target = nameOf(tokens.value(1));
        } else if (first == "INSERT") {
            target = nameOf(tokens.value(upper(1) == "INTO" ? 2 : 1));
        } else if (first == "UPDATE") {
            target = nameOf(tokens.value(1));
        } else if (first == "DELETE") {
            int i = 1;
            if (upper(i) == "TOP") {
                i = tokens.indexOf(")", i) + 1;
            }
            target = nameOf(tokens.value(upper(i) == "FROM" ? i + 1 : i));
        }
        if (!target.isEmpty()) {
            need(target, TServerSession::Exclusive);
            needs[target].written = true;
            for (const TServerTable &table : model.tables) {
                for (const TServerConstraint &key : table.constraints) {
                    if (key.kind != TServerConstraint::ForeignKey) {
                        continue;
                    }
                    if (table.name.toLower() == target) {
                        need(key.referencedTable.toLower(), TServerSession::Shared);
                    } else if (key.referencedTable.toLower() == target && first == "DELETE") {
                        // A delete reaches the rows that refer to it.
                        need(table.name.toLower(), TServerSession::Exclusive);
                    }
                }
            }
        }
        return needs;
    }

    // The session holding a lock that one of the needs conflicts with; 0 when none does.
    int Holder(int id, const QMap<QString, TNeed> &needs) const
    {
        for (auto other = sessions.cbegin(); other != sessions.cend(); ++other) {
            if (other.key() == id) {
                continue;
            }
            for (auto n = needs.cbegin(); n != needs.cend(); ++n) {
                const int held = other.value().locks.value(n.key(), 0);
                const bool conflict = held == TServerSession::Exclusive
                                      || (held == TServerSession::Update
                                          && n.value().lock >= TServerSession::Update)
                                      || (held != 0 && n.value().lock == TServerSession::Exclusive);
                if (conflict) {
                    return other.key();
                }
            }
        }
        return 0;
    }

    // Waits until no other session holds what the statement needs, as the session's lock
    // time-out allows; false with the server's error when it ran out.
    bool Acquire(int id, const QMap<QString, TNeed> &needs, bool changesRows, QString &error,
                 QString &code, std::unique_lock<std::mutex> &lock)
    {
        QElapsedTimer waited;
        for (;;) {
            const int holder = Holder(id, needs);
            if (holder == 0) {
                if (waited.isValid()) {
                    clockMs += waited.elapsed();
                }
                Session(id).waitingFor = 0;
                return true;
            }
            TServerSession &session = Session(id);
            int next = holder;
            for (int step = 0; next != 0 && step <= sessions.size(); ++step) {
                if (next == id) {
                    Report("A deadlock between sessions " + QString::number(id) + " and "
                           + QString::number(holder) + ", which the stand-in does not model");
                    error = QStringLiteral("The stand-in server does not model deadlocks.");
                    session.waitingFor = 0;
                    return false;
                }
                next = sessions.value(next).waitingFor;
            }
            const bool holderCanEnd = sessions.value(holder).thread != session.thread;
            const qint64 spent = waited.isValid() ? waited.elapsed() : 0;
            const bool timedOut = session.lockTimeout >= 0 && spent >= session.lockTimeout;
            if (!holderCanEnd || session.lockTimeout == 0 || timedOut) {
                session.waitingFor = 0;
                if (session.lockTimeout < 0) {
                    Report("The statement would wait without end for the lock of session "
                           + QString::number(holder) + ": no lock time-out is set");
                    error = QStringLiteral("The stand-in server stops a statement that would wait "
                                           "without end.");
                    return false;
                }
                // Nothing else can end the other transaction meanwhile: the whole time-out.
                clockMs += holderCanEnd ? spent : session.lockTimeout;
                const QString prefix
                    = QStringLiteral("[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]");
                error = prefix + MessageText(session.language, 1222);
                code = QStringLiteral("1222");
                if (changesRows) {
                    error += ' ' + prefix + MessageText(session.language, 3621);
                    code = QStringLiteral("3621");
                }
                return false;
            }
            if (!waited.isValid()) {
                waited.start();
                if (onWait) {
                    onWait(id, holder);
                }
            }
            session.waitingFor = holder;
            // A wait without a time-out that nothing ends fails the test instead of hanging it.
            const qint64 limit = session.lockTimeout >= 0 ? session.lockTimeout : 60000;
            if (released.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(1, limit - spent)))
                    == std::cv_status::timeout
                && session.lockTimeout < 0 && waited.elapsed() >= limit) {
                Session(id).waitingFor = 0;
                Report("The statement waited without end for the lock of session "
                       + QString::number(holder) + ": no lock time-out is set");
                error = QStringLiteral("The stand-in server stops a statement that would wait "
                                       "without end.");
                return false;
            }
        }
    }

    // After a statement of the session: the tables it changed, or wrote rows to, are held to
    // the transaction's end, and kept as they were before; a read under UPDLOCK holds its
    // tables when it found rows or under HOLDLOCK.
    void Hold(int id, const QMap<QString, TServerTable> &before, const QMap<QString, TNeed> &needs,
              bool foundRows, bool wroteRows)
    {
        TServerSession &session = Session(id);
        if (!session.inTransaction) {
            return;
        }
        QStringList names = before.keys();
        for (const QString &name : model.tables.keys()) {
            if (!names.contains(name)) {
                names << name;
            }
        }
        for (const QString &name : qAsConst(names)) {
            const auto was = before.constFind(name);
            const auto is = model.tables.constFind(name);
            const bool changed = (was == before.cend()) != (is == model.tables.cend())
                                 || (was != before.cend() && !(was.value() == is.value()));
            if (!changed) {
                continue;
            }
            if (!session.undo.contains(name)) {
                session.undo.insert(name, was == before.cend() ? std::optional<TServerTable>()
                                                               : std::optional(was.value()));
            }
            session.locks.insert(name, TServerSession::Exclusive);
        }
        for (auto n = needs.cbegin(); n != needs.cend(); ++n) {
            if (n.value().written && wroteRows) {
                session.locks.insert(n.key(), TServerSession::Exclusive);
            }
            if (n.value().lock == TServerSession::Update && (foundRows || n.value().hold)) {
                int &held = session.locks[n.key()];
                held = qMax(held, int(TServerSession::Update));
            }
        }
    }
};

// One answer of a statement: its fields, rows and count.
struct TRecordedAnswer
{
    QSqlRecord fields;
    QVector<QVariantList> rows;
    int affected = -1;
};

// The catalogue and session forms the stand-in answers from its model besides the statements
// the model runs: looking a table or a column up, the constraints on a column, the tables of the
// foreign keys that are not trusted, the lock time-out and the language. A form matches the whole statement text; it is given the session.
inline QVector<QPair<QRegularExpression,
                     std::function<TRecordedAnswer(const QRegularExpressionMatch &,
                                                   const QVector<QVariant> &, TServerSession &)>>>
CatalogueForms()
{
    using TForm = std::function<TRecordedAnswer(const QRegularExpressionMatch &,
                                                const QVector<QVariant> &, TServerSession &)>;
    QVector<QPair<QRegularExpression, TForm>> forms;
    const auto model = [] { return &TRecordingServer::Instance().model; };
    // Catalogue names compare under the database's collation.
    const auto same = [](const QString &a, const QString &b) {
        return a.compare(b, TRecordingServer::Instance().model.caseSensitive ? Qt::CaseSensitive
                                                                             : Qt::CaseInsensitive)
               == 0;
    };
    forms.append(
        {QRegularExpression("^SELECT TABLE_NAME FROM INFORMATION_SCHEMA\\.TABLES WHERE "
                            "TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME = \\?;$"),
         [=](const QRegularExpressionMatch &, const QVector<QVariant> &values, TServerSession &) {
             TRecordedAnswer a;
             a.fields.append(QSqlField("TABLE_NAME", QVariant::String));
             for (const TServerTable &table : model()->tables) {
                 if (same(table.name, values.value(0).toString())) {
                     a.rows.append({table.name});
                 }
             }
             return a;
         }});
    forms.append(
        {QRegularExpression("^SELECT tc\\.CONSTRAINT_NAME FROM INFORMATION_SCHEMA\\.TABLE_"
                            "CONSTRAINTS tc JOIN INFORMATION_SCHEMA\\.KEY_COLUMN_USAGE ku ON "
                            "ku\\.CONSTRAINT_NAME = tc\\.CONSTRAINT_NAME AND ku\\.TABLE_NAME = "
                            "tc\\.TABLE_NAME WHERE tc\\.TABLE_NAME = \\? AND tc\\.CONSTRAINT_TYPE "
                            "= \\? AND ku\\.COLUMN_NAME = \\?;$"),
         [=](const QRegularExpressionMatch &, const QVector<QVariant> &values, TServerSession &) {
             // Bound: table, constraint type, column.
             TRecordedAnswer a;
             a.fields.append(QSqlField("CONSTRAINT_NAME", QVariant::String));
             const QString type = values.value(1).toString();
             const TServerConstraint::Kind kind
                 = type == "PRIMARY KEY"   ? TServerConstraint::PrimaryKey
                   : type == "FOREIGN KEY" ? TServerConstraint::ForeignKey
                                           : TServerConstraint::Unique;
             for (const TServerTable &table : model()->tables) {
                 if (!same(table.name, values.value(0).toString())) {
                     continue;
                 }
                 for (const TServerConstraint &c : table.constraints) {
                     for (const QString &column : c.columns) {
                         if (c.kind == kind && same(column, values.value(2).toString())) {
                             a.rows.append(QVariantList{c.name});
                         }
                     }
                 }
             }
             return a;
         }});
    forms.append(
        {QRegularExpression("^SELECT CHARACTER_MAXIMUM_LENGTH FROM "
                            "INFORMATION_SCHEMA\\.COLUMNS WHERE TABLE_NAME = \\? AND "
                            "COLUMN_NAME = \\?;$"),
         [=](const QRegularExpressionMatch &, const QVector<QVariant> &values, TServerSession &) {
             // -1 for VARCHAR(MAX), NULL for a column that holds no text.
             TRecordedAnswer a;
             a.fields.append(QSqlField("CHARACTER_MAXIMUM_LENGTH", QVariant::Int));
             for (const TServerTable &table : model()->tables) {
                 for (const TServerColumn &column : table.columns) {
                     if (same(table.name, values.value(0).toString())
                         && same(column.name, values.value(1).toString())) {
                         a.rows.append(
                             {column.type.contains("CHAR") ? QVariant(column.size) : QVariant()});
                     }
                 }
             }
             return a;
         }});
    forms.append(
        {QRegularExpression("^SELECT OBJECT_NAME\\(parent_object_id\\) FROM "
                            "sys\\.foreign_keys WHERE is_not_trusted = 1;$"),
         [=](const QRegularExpressionMatch &, const QVector<QVariant> &, TServerSession &) {
             // The table of each foreign key the server does not trust.
             TRecordedAnswer a;
             a.fields.append(QSqlField(QString(), QVariant::String));
             for (const TServerTable &table : model()->tables) {
                 for (const TServerConstraint &c : table.constraints) {
                     if (c.kind == TServerConstraint::ForeignKey && !c.trusted) {
                         a.rows.append({table.name});
                     }
                 }
             }
             return a;
         }});
    forms.append({QRegularExpression("^SET LOCK_TIMEOUT (-?\\d+);$"),
                  [](const QRegularExpressionMatch &match, const QVector<QVariant> &,
                     TServerSession &session) {
                      session.lockTimeout = match.captured(1).toInt();
                      return TRecordedAnswer();
                  }});
    return forms;
}

class TRecordingDriver;

class TRecordingResult : public QSqlResult
{
public:
    explicit TRecordingResult(const QSqlDriver *driver) : QSqlResult(driver) {}

protected:
    QVariant data(int field) override { return row.value(field); }
    bool isNull(int field) override { return row.value(field).isNull(); }
    int size() override { return Current().rows.size(); }
    int numRowsAffected() override { return Current().affected; }
    QVariant lastInsertId() const override
    {
        // @@IDENTITY, as Qt's ODBC plugin asks the server for it.
        TRecordingServer &server = TRecordingServer::Instance();
        const std::lock_guard<std::mutex> lock(server.mutex);
        return server.model.sessionIdentity;
    }
    QSqlRecord record() const override { return Current().fields; }
    bool fetch(int index) override
    {
        if (index < 0 || index >= Current().rows.size()) {
            return false;
        }
        row = Current().rows.at(index);
        setAt(index);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(Current().rows.size() - 1); }
    bool nextResult() override
    {
        if (current + 1 >= answers.size()) {
            return false;
        }
        ++current;
        setAt(QSql::BeforeFirstRow);
        setSelect(!Current().fields.isEmpty());
        return true;
    }

    bool reset(const QString &query) override { return prepare(query) && exec(); }
    bool prepare(const QString &query) override
    {
        setQuery(query);
        return true;
    }
    bool exec() override;

private:
    bool Run(TRecordingServer &server, int session, const QString &query,
             std::unique_lock<std::mutex> &lock);
    const TRecordedAnswer &Current() const
    {
        static const TRecordedAnswer none;
        return current < answers.size() ? answers.at(current) : none;
    }
    bool Ran()
    {
        setSelect(!Current().fields.isEmpty());
        setActive(true);
        return true;
    }
    bool Fail(const QString &text, const QString &code)
    {
        answers.clear();
        setLastError(QSqlError(QString(), text, QSqlError::StatementError, code));
        return false;
    }

    QVector<TRecordedAnswer> answers;
    int current = 0;
    QVariantList row;
};

class TRecordingDriver : public QSqlDriver
{
public:
    ~TRecordingDriver() override { close(); }
    bool hasFeature(DriverFeature feature) const override
    {
        return feature == Transactions || feature == PreparedQueries
               || feature == PositionalPlaceholders || feature == LastInsertId
               || feature == MultipleResultSets;
    }
    bool open(const QString &, const QString &, const QString &, const QString &, int,
              const QString &) override
    {
        TRecordingServer &server = TRecordingServer::Instance();
        {
            const std::lock_guard<std::mutex> lock(server.mutex);
            if (session != 0) {
                server.CloseSession(session);
            }
            session = server.OpenSession();
        }
        setOpen(true);
        setOpenError(false);
        return true;
    }
    void close() override
    {
        if (session != 0) {
            TRecordingServer &server = TRecordingServer::Instance();
            const std::lock_guard<std::mutex> lock(server.mutex);
            server.CloseSession(session);
            session = 0;
        }
        setOpen(false);
    }
    QSqlResult *createResult() const override { return new TRecordingResult(this); }

    bool beginTransaction() override
    {
        TRecordingServer &server = TRecordingServer::Instance();
        const std::lock_guard<std::mutex> lock(server.mutex);
        server.statements << "BEGIN";
        server.Session(session).inTransaction = true;
        return true;
    }
    bool commitTransaction() override { return End(true); }
    bool rollbackTransaction() override { return End(false); }

    int Session() const { return session; }

private:
    bool End(bool commit)
    {
        TRecordingServer &server = TRecordingServer::Instance();
        const std::lock_guard<std::mutex> lock(server.mutex);
        server.statements << (commit ? "COMMIT" : "ROLLBACK");
        server.EndTransaction(session, commit);
        return true;
    }

    int session = 0;
};

inline bool TRecordingResult::exec()
{
    const QString query = lastQuery();
    TRecordingServer &server = TRecordingServer::Instance();
    const int session = static_cast<const TRecordingDriver *>(driver())->Session();
    bool ran = false;
    {
        std::unique_lock<std::mutex> lock(server.mutex);
        ran = Run(server, session, query, lock);
    }
    if (server.afterStatement) {
        server.afterStatement(session, query);
    }
    return ran;
}

inline bool TRecordingResult::Run(TRecordingServer &server, int session, const QString &query,
                                  std::unique_lock<std::mutex> &lock)
{
    server.statements << query;
    answers.clear();
    current = 0;
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    setSelect(false);
    if (!server.refused.isEmpty() && query.contains(server.refused)) {
        return Fail("The statement was refused.", QString());
    }
    const QVector<QVariant> values = boundValues();
    static const QRegularExpression language("^SET LANGUAGE ([A-Za-z_]+);$");
    const QRegularExpressionMatch setLanguage = language.match(query);
    if (setLanguage.hasMatch()) {
        if (!TRecordingServer::IsLanguage(setLanguage.captured(1))) {
            return Fail("'" + setLanguage.captured(1)
                            + "' is not an officially supported language.",
                        "2737");
        }
        server.Session(session).language = setLanguage.captured(1);
        return Ran();
    }

    const QMap<QString, TRecordingServer::TNeed> needs = server.Needs(query, values);
    const QString verb = query.trimmed().section(' ', 0, 0).toUpper();
    QString lockError;
    QString lockCode;
    if (!server.Acquire(session, needs, verb == "INSERT" || verb == "UPDATE" || verb == "DELETE",
                        lockError, lockCode, lock)) {
        return Fail(lockError, lockCode);
    }

    static const auto forms = CatalogueForms();
    for (const auto &form : forms) {
        const QRegularExpressionMatch match = form.first.match(query);
        if (match.hasMatch()) {
            answers.append(form.second(match, values, server.Session(session)));
            return Ran();
        }
    }
    const QMap<QString, TServerTable> before = server.model.tables;
    const QVector<TServerAnswer> results = server.model.RunBatch(query, values);
    bool foundRows = false;
    bool wroteRows = false;
    for (const TServerAnswer &result : results) {
        foundRows = foundRows || !result.rows.isEmpty();
        wroteRows = wroteRows || (result.kind == TServerAnswer::Done && result.affected > 0);
    }
    server.Hold(session, before, needs, foundRows, wroteRows);
    for (const TServerAnswer &result : results) {
        if (result.kind == TServerAnswer::Unmodelled || result.kind == TServerAnswer::Syntax) {
            server.Report(query, query + " (" + result.error + ")");
            return Fail(result.error, result.nativeCode);
        }
        if (result.kind == TServerAnswer::Refused) {
            return Fail(result.error, result.nativeCode);
        }
        TRecordedAnswer answer;
        for (const QString &name : result.fields) {
            answer.fields.append(QSqlField(name, QVariant::String));
        }
        answer.rows = result.rows;
        answer.affected = result.affected;
        answers.append(answer);
    }
    return Ran();
}

// The connection settings of a SQL Server database, which the stand-in answers.
inline TNVXSQLSettings RecordingServerSettings()
{
    TNVXSQLSettings settings;
    settings.SetType(TNVXSQLSettings::TypeMSSqlServer);
    settings.SetConnectionName("Server");
    settings.SetAddress("localhost");
    settings.SetDatabaseName("Kestrova");
    return settings;
}

// Another computer's connection to the stand-in, made on the thread that makes this: what its
// open transaction wrote, or read under UPDLOCK, it holds until Commit or Rollback, or its end.
class TOtherConnection
{
public:
    explicit TOtherConnection(const QString &name = QStringLiteral("other computer")) : name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", name);
        db.setDatabaseName(QStringLiteral("stand-in"));
        db.open();
    }
    ~TOtherConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    TOtherConnection(const TOtherConnection &) = delete;
    TOtherConnection &operator=(const TOtherConnection &) = delete;

    QSqlDatabase Database() const { return QSqlDatabase::database(name, false); }
    int Session() const
    {
        return static_cast<const TRecordingDriver *>(Database().driver())->Session();
    }
    // The statement run; its error text when it failed, else an empty text.
    QString Run(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(Database());
        query.prepare(sql);
        for (const QVariant &value : values) {
            query.addBindValue(value);
        }
        return query.exec() ? QString() : query.lastError().databaseText();
    }
    bool Begin() { return Database().transaction(); }
    bool Commit() { return Database().commit(); }
    bool Rollback() { return Database().rollback(); }
    // Holds every row of the table as a change of them in progress does: an update in an open
    // transaction that leaves them as they are.
    bool HoldRows(const QString &table, const QString &column)
    {
        return Begin()
               && Run("UPDATE " + table + " SET " + column + " = " + column + ";").isEmpty();
    }

private:
    QString name;
};
