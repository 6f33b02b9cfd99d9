#pragma once

// Shared by the record-editor tests: a database file with the current schema in a temporary
// folder, the sqlite3 program to read it back, and ways to reach and work an editor's widgets
// while it runs modally.

#include "database/TKVDatabase.h"
#include "database/schemaupgrade.h"
#include "foundation/dialogs.h"
#include "tests/support/databasefixture.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// Puts a database of the current schema into the file. The schema is made once per test
// program and copied, which spares every test its fifteen upgrade transactions.
inline bool CopyCurrentSchema(const QString &file)
{
    static QTemporaryDir dir;
    static const bool made = [] {
        Kestrova::Database::TKVDatabase database(std::make_shared<TTestSettings>(),
                                                 SqliteSettings(dir.filePath("current.db")));
        return Kestrova::Database::CreateOrUpgradeSchema(database).IsOk();
    }();
    QFile::remove(file);
    return made && QFile::copy(dir.filePath("current.db"), file);
}

// A database of the current schema on a file of its own.
class TEditorDatabase
{
public:
    TEditorDatabase()
        : file(dir.filePath("kestrova.db")), settings(std::make_shared<TTestSettings>())
    {
    }

    bool Create()
    {
        if (!CopyCurrentSchema(file))
            return false;
        database
            = std::make_unique<Kestrova::Database::TKVDatabase>(settings, SqliteSettings(file));
        return database->IsOpen();
    }

    // Statements that must succeed, through the sqlite3 program (foreign keys on).
    bool Run(const QString &statements)
    {
        const QString out = Read("PRAGMA foreign_keys = ON; " + statements);
        if (out.startsWith("sqlite3 failed")) {
            qWarning("%s", qPrintable(out));
            return false;
        }
        return true;
    }
    // What sqlite3 prints for the query: rows on lines, fields split by "|".
    QString Read(const QString &query) const { return Sqlite3(file, query); }

    Kestrova::Database::TKVDatabase *Database() { return database.get(); }
    QString File() const { return file; }

private:
    QTemporaryDir dir;
    QString file;
    std::shared_ptr<TTestSettings> settings;
    std::unique_ptr<Kestrova::Database::TKVDatabase> database;
};

template <typename W>
W *Child(QObject *root, const QString &name)
{
    W *child = root->findChild<W *>(name);
    if (!child)
        qWarning("no %s named %s", W::staticMetaObject.className(), qPrintable(name));
    return child;
}

inline void Click(QObject *root, const QString &name)
{
    if (auto *button = Child<QAbstractButton>(root, name))
        button->click();
}

inline void Type(QObject *root, const QString &name, const QString &text)
{
    if (auto *edit = Child<QLineEdit>(root, name))
        edit->setText(text);
}

inline QString Text(QObject *root, const QString &name)
{
    if (auto *edit = Child<QLineEdit>(root, name))
        return edit->text();
    return QString();
}

inline QStringList ComboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The record combo of the editor base and what it shows.
inline QComboBox *Items(QObject *editor)
{
    return Child<QComboBox>(editor, "cbItems");
}

inline void SelectEntry(QObject *editor, const QString &text)
{
    QComboBox *items = Items(editor);
    const int index = items->findText(text);
    if (index < 0)
        qWarning("no entry %s", qPrintable(text));
    items->setCurrentIndex(index);
}

using TDrive = std::function<void(QDialog &)>;

// Runs the dialog modally through the dialog seam; `drive` works it while it runs, and the
// dialogs it opens meanwhile are worked in turn by `opened`.
inline int RunModal(TScriptedDialogAnswerer &answerer, QDialog &dialog, TDrive drive,
                    QList<TDrive> opened = {})
{
    answerer.RunNextDialog(std::move(drive));
    for (TDrive &next : opened)
        answerer.RunNextDialog(std::move(next));
    return Kestrova::ExecDialog(dialog);
}

// The text of the last message box, or empty.
inline QString LastBoxText(const TScriptedDialogAnswerer &answerer)
{
    return answerer.Boxes().isEmpty() ? QString() : answerer.Boxes().last().text;
}
