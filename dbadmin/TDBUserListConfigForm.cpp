/*
 * Supplies the base editor with what is special to user lists: one name field and the reading,
 * saving and deleting of rows. The base form drives it: BuildFields comes first, then LoadItems,
 * then LoadItem for the entry shown, and SaveItem when the user confirms. LoadItems also keeps the
 * names it found, against which SaveItem tests a new name.
 */
#include "dbadmin/TDBUserListConfigForm.h"

#include "database/TKVDatabase.h"
#include "database/TUserListConfigTable.h"
#include "dbadmin/tablerows.h"

#include "ui_TDBUserListConfigForm.h"

namespace Kestrova {

using Database::TUserListConfig;

TDBUserListConfigForm::TDBUserListConfigForm(QWidget *parent, Database::TKVDatabase *database)
    : TEditorBaseForm(parent), database(database)
{
}

TDBUserListConfigForm::~TDBUserListConfigForm() = default;

void TDBUserListConfigForm::BuildFields(QGridLayout *layout)
{
    auto *fields = new QWidget(this);
    ui = std::make_unique<Ui::TDBUserListConfigForm>();
    ui->setupUi(fields);
    AppendFields(layout, fields);
}

QList<TEditorItem> TDBUserListConfigForm::LoadItems()
{
    // Replaced on each reload, so the duplicate test in SaveItem sees the names as of the last
    // one.
    itemNames = database->UserListConfigTable().GetIdNameList();
    QList<TEditorItem> items;
    for (const auto &idName : itemNames)
        items.append({idName.second, QVariant(idName.first)});
    return items;
}

TUserListConfig TDBUserListConfigForm::FreshConfig() const
{
    TUserListConfig config;
    const auto &provider = database->SettingsProvider();
    // Without a settings provider the plain clock gives the time.
    config.SetLastUpdated(provider ? provider->LocalNow() : TKVSettingsBase::ClockNow());
    return config;
}

TUserListConfig TDBUserListConfigForm::ReadConfig(const TEditorItem &item) const
{
    TUserListConfig config;
    if (!database->UserListConfigTable().GetById(config, ItemKey(item.id)))
        return FreshConfig();
    return config;
}

void TDBUserListConfigForm::ShowConfig(const TUserListConfig &config)
{
    // This method is public and may be called before BuildFields has made the field.
    if (ui)
        ui->leName->setText(config.Name());
}

void TDBUserListConfigForm::LoadItem(const TEditorItem &item)
{
    ShowConfig(ReadConfig(item));
}

void TDBUserListConfigForm::NewItem()
{
    ShowConfig(FreshConfig());
}

void TDBUserListConfigForm::DuplicateItem(const TEditorItem &item)
{
    // Only the name is copied: the new list starts without users.
    TUserListConfig copy = ReadConfig(item);
    // "Operators" becomes "Operators_Copy". Only this text reaches SaveItem, which builds a new
    // item from FreshConfig and not from this copy.
    copy.SetName(copy.Name() + QStringLiteral("_Copy"));
    ShowConfig(copy);
}

QString TDBUserListConfigForm::SaveItem(TEditorItem &item)
{
    const QString name = ui->leName->text();
    // A stored list keeps its version, modified flag and time; one deleted elsewhere meanwhile
    // is stored anew.
    TUserListConfig config = FreshConfig();
    if (IsNewItem()) {
        // The comparison is exact, so names that differ only in case count as different.
        for (const auto &idName : itemNames)
            if (idName.second == name)
                return QStringLiteral("A configuration with this name already exists");
    } else {
        config = ReadConfig(item);
    }
    if (name.isEmpty())
        return QStringLiteral("Config name cannot be empty");

    config.SetName(name);
    const QString tooLong = database->UserListConfigTable().TextLimitError(
        config, {{QStringLiteral("Name"), QStringLiteral("Name")}});
    if (!tooLong.isEmpty())
        return tooLong;
    const QString error = database->UserListConfigTable().Save(config).ErrorText();
    // The base form finds the saved entry by its name after reloading, so the id is only a filler.
    // After an error it does not use the item.
    item = TEditorItem{config.Name(), QVariant(qint64(-1))};
    return error;
}

QString TDBUserListConfigForm::DeleteItem(const TEditorItem &item)
{
    return DeleteTableRow(database->SQL(), database->UserListConfigTable(), ItemKey(item.id));
}

QString TDBUserListConfigForm::WindowTitle() const
{
    return QStringLiteral("DB User List Config");
}

} // namespace Kestrova
