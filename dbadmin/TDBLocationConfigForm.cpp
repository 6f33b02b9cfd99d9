/*
 * Edits sites, each with a name, a time zone, a default flag and references to an e-mail, an HTTP
 * and a user list configuration. LoadItems keeps all locations, and SaveItem checks against them
 * that a new name is unused and that no second default arises. ShowLocation remembers the zone it
 * was given and the combo entry it led to, and SaveItem needs both to tell whether the user picked
 * another zone. A location must therefore be shown before it is saved.
 */
#include "dbadmin/TDBLocationConfigForm.h"

#include "database/TDeviceEmailConfigTable.h"
#include "database/TKVDatabase.h"
#include "database/TLocationConfigTable.h"
#include "database/TNotificationConfigTable.h"
#include "database/TUserListConfigTable.h"
#include "dbadmin/combodata.h"
#include "dbadmin/tablerows.h"

#include "ui_TDBLocationConfigForm.h"

namespace Kestrova {

using Database::TLocationConfig;

namespace {

// "None" without data, then one entry per configuration with its key.
template <typename List>
void FillReferenceCombo(QComboBox *combo, const List &idNames)
{
    // This entry carries no data, which sets it apart from the entries that refer to a stored
    // configuration.
    combo->addItem(QStringLiteral("None"));
    for (const auto &idName : idNames)
        combo->addItem(idName.second, QVariant(idName.first));
}

} // namespace

TDBLocationConfigForm::TDBLocationConfigForm(QWidget *parent, Database::TKVDatabase *database,
                                             const QStringList &timeZoneIds,
                                             const QTimeZone &defaultZone)
    : TEditorBaseForm(parent),
      database(database),
      timeZoneIds(timeZoneIds),
      defaultZone(defaultZone)
{
}

TDBLocationConfigForm::~TDBLocationConfigForm() = default;

void TDBLocationConfigForm::BuildFields(QGridLayout *layout)
{
    auto *fields = new QWidget(this);
    ui = std::make_unique<Ui::TDBLocationConfigForm>();
    ui->setupUi(fields);
    AppendFields(layout, fields);

    // The three reference lists are read once, while the fields are built. Configurations added
    // later do not appear until a form is built again.
    FillReferenceCombo(ui->cbEmail, database->DeviceEmailConfigTable().GetIdNameList());
    FillReferenceCombo(ui->cbHTTP, database->NotificationConfigTable().GetIdNameList());
    FillReferenceCombo(ui->cbUserList, database->UserListConfigTable().GetIdNameList());
    ui->cbTimeZone->addItems(timeZoneIds);
}

QList<TEditorItem> TDBLocationConfigForm::LoadItems()
{
    locations = database->LocationConfigTable().GetAll();
    QList<TEditorItem> items;
    for (const TLocationConfig &location : locations) {
        // The suffix belongs to the list only. A site "Plant" is listed as "Plant (Default)", but
        // is read by its key and edited as "Plant".
        const QString suffix = location.DefaultConfig() ? QStringLiteral(" (Default)") : QString();
        items.append({location.Name() + suffix, QVariant(location.LocationID())});
    }
    return items;
}

void TDBLocationConfigForm::ShowLocation(const TLocationConfig &location)
{
    if (!ui)
        return;
    ui->leName->setText(location.Name());
    SelectComboData(ui->cbEmail, QVariant(location.EmailConfigID()));
    SelectComboData(ui->cbHTTP, QVariant(location.NotificationConfigID()));
    SelectComboData(ui->cbUserList, QVariant(location.UserListsID()));
    ui->cbTimeZone->setCurrentText(QString::fromUtf8(location.TimeZone(defaultZone).id()));
    // Asked for with an invalid fallback, unlike the line above, so that SaveItem can tell by
    // isValid whether there is a zone to keep.
    shownZone = location.TimeZone(QTimeZone());
    // Read back from the combo and not taken from the zone, because setCurrentText leaves a
    // non-editable combo unchanged when the text is not in its list. If "Europe/Oslo" is not
    // offered, the entry remembered is the one really shown; when it is still the same at saving,
    // Oslo is kept.
    shownZoneEntry = ui->cbTimeZone->currentText();
    ui->cbDefault->setChecked(location.DefaultConfig());
}

TLocationConfig TDBLocationConfigForm::ReadLocation(const TEditorItem &item) const
{
    TLocationConfig location;
    // When no row is read, a fresh record is returned in place of whatever the call may have left
    // in this one.
    if (!database->LocationConfigTable().GetById(location, ItemKey(item.id)))
        return TLocationConfig();
    return location;
}

void TDBLocationConfigForm::LoadItem(const TEditorItem &item)
{
    ShowLocation(ReadLocation(item));
}

void TDBLocationConfigForm::NewItem()
{
    ShowLocation(TLocationConfig());
}

void TDBLocationConfigForm::DuplicateItem(const TEditorItem &item)
{
    // The copy takes over the default flag as well. A copy of the default site is refused by
    // SaveItem until the box is cleared, since the original still holds the flag.
    TLocationConfig copy = ReadLocation(item);
    copy.SetName(copy.Name() + QStringLiteral("_Copy"));
    ShowLocation(copy);
}

QString TDBLocationConfigForm::SaveItem(TEditorItem &item)
{
    const QString name = ui->leName->text();
    const qint64 key = ItemKey(item.id);
    TLocationConfig location;
    QString error;
    // The errors are collected and not returned at once, so a clash over the default found below
    // replaces a message set here.
    if (IsNewItem()) {
        for (const TLocationConfig &loaded : locations)
            if (loaded.Name() == name)
                error = QStringLiteral("A location with this name already exists");
    } else if (!database->LocationConfigTable().GetById(location, key)) {
        error = QStringLiteral("Unable to find this config.");
    }
    if (ui->cbDefault->isChecked()) {
        for (const TLocationConfig &loaded : locations) {
            // The site being saved is left out by its key, or the default site could not be saved
            // again. If site 3 is the default, saving 3 with the box ticked passes, while saving 5
            // reports the name of site 3.
            if (loaded.DefaultConfig() && (IsNewItem() || loaded.LocationID() != key)) {
                error = loaded.Name() + QStringLiteral(" is already set as default.");
                break;
            }
        }
    }
    if (!error.isEmpty())
        return error;
    if (name.isEmpty())
        return QStringLiteral("Location name cannot be empty");

    location.SetName(name);
    // The keys come from the data of the chosen entries, not from their texts, so configurations
    // of the same name stay distinct.
    location.SetEmailConfigID(ComboCurrentInt(ui->cbEmail));
    location.SetNotificationConfigID(ComboCurrentInt(ui->cbHTTP));
    location.SetUserListsID(ComboCurrentInt(ui->cbUserList));
    // A site keeps its zone unless another is picked; the list may not offer it (the program
    // offers none). No zone at all gives an invalid zone: the table stores the system's.
    const QString entry = ui->cbTimeZone->currentText();
    if (shownZone.isValid() && entry == shownZoneEntry)
        location.SetTimeZone(shownZone);
    else
        location.SetTimeZone(QTimeZone(entry.toLocal8Bit()));
    // The first site is the default one.
    if (locations.isEmpty())
        ui->cbDefault->setChecked(true);
    // Read only after the box may have been ticked for the first site, so that the form and the
    // record agree.
    location.SetDefaultConfig(ui->cbDefault->isChecked());
    error = database->LocationConfigTable().TextLimitError(
        location, {{QStringLiteral("name"), QStringLiteral("Name")},
                   {QStringLiteral("Timezone"), QStringLiteral("Timezone")}});
    if (!error.isEmpty())
        return error;
    error = database->LocationConfigTable().Save(location).ErrorText();
    // The name returns without the suffix that LoadItems adds for the default site. The key is
    // read from the record after Save.
    item = TEditorItem{location.Name(), QVariant(location.LocationID())};
    return error;
}

QString TDBLocationConfigForm::DeleteItem(const TEditorItem &item)
{
    return DeleteTableRow(database->SQL(), database->LocationConfigTable(), ItemKey(item.id));
}

QString TDBLocationConfigForm::WindowTitle() const
{
    return QStringLiteral("DB Location Config");
}

} // namespace Kestrova
