#pragma once

#include "database/TUserListConfig.h"
#include "dbadmin/TEditorBaseForm.h"

#include <QList>
#include <QPair>

#include <memory>

namespace Ui {
class TDBUserListConfigForm;
}

namespace Kestrova {

namespace Database {
class TKVDatabase;
}

// Edits the names of the UserLists rows. A stored list keeps its users, version, modified flag
// and last-updated time. An item's id is the UserListsID.
class TDBUserListConfigForm : public TEditorBaseForm
{
    Q_OBJECT

public:
    // The database is not owned; its settings give the time a new list is made.
    TDBUserListConfigForm(QWidget *parent, Database::TKVDatabase *database);
    ~TDBUserListConfigForm() override;

    void ShowConfig(const Database::TUserListConfig &config);

protected:
    void BuildFields(QGridLayout *layout) override;
    QList<TEditorItem> LoadItems() override;
    void LoadItem(const TEditorItem &item) override;
    void NewItem() override;
    void DuplicateItem(const TEditorItem &item) override;
    QString SaveItem(TEditorItem &item) override;
    QString DeleteItem(const TEditorItem &item) override;
    QString WindowTitle() const override;

private:
    // A list not stored yet, made now.
    Database::TUserListConfig FreshConfig() const;
    // The stored list of the item, or a fresh one.
    Database::TUserListConfig ReadConfig(const TEditorItem &item) const;

    std::unique_ptr<Ui::TDBUserListConfigForm> ui;
    Database::TKVDatabase *database;
    QList<QPair<qint64, QString>> itemNames;
};

} // namespace Kestrova
