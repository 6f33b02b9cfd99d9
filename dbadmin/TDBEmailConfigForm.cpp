/*
 * Edits named e-mail configurations through one set of widgets. LoadItems lists the stored names
 * and keeps them for the duplicate check in SaveItem. Showing, creating and duplicating an item
 * each prepare a record and hand it to ShowConfig, and SaveItem goes the other way, from the
 * widgets into a record and then the table. Until it is saved, an edit exists only in the widgets,
 * and these exist only after BuildFields.
 */
#include "dbadmin/TDBEmailConfigForm.h"

#include "database/TDeviceEmailConfigTable.h"
#include "database/TKVDatabase.h"
#include "dbadmin/tablerows.h"
#include "foundation/dialogs.h"
#include "foundation/sharedfunctions.h"

#include "ui_TDBEmailConfigForm.h"

namespace Kestrova {

using Database::TDeviceEmailConfig;

namespace {

// Adds the typed address to the list when it is a valid address; otherwise says so.
void AddAddress(QLineEdit *entry, QListWidget *list, const QString &invalidText)
{
    // The text is checked and added exactly as typed. A refused address stays in the entry field
    // so that it can be corrected.
    const QString address = entry->text();
    if (!IsValidEmailAddress(address)) {
        ShowMessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Error"), invalidText);
        return;
    }
    list->addItem(address);
    entry->clear();
}

// Keeps the order of the list and leaves out rows without text.
QStringList Addresses(const QListWidget *list)
{
    QStringList addresses;
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->text().isEmpty())
            addresses << list->item(i)->text();
    return addresses;
}

} // namespace

TDBEmailConfigForm::TDBEmailConfigForm(QWidget *parent, Database::TKVDatabase *database,
                                       TUnitsOfMeasure unitOfMeasure)
    : TEditorBaseForm(parent), database(database), unitOfMeasure(unitOfMeasure)
{
}

TDBEmailConfigForm::~TDBEmailConfigForm() = default;

void TDBEmailConfigForm::BuildFields(QGridLayout *layout)
{
    // The widget is a child of the form and is deleted by Qt with it; ui holds only the pointers
    // to the controls inside.
    auto *fields = new QWidget(this);
    ui = std::make_unique<Ui::TDBEmailConfigForm>();
    ui->setupUi(fields);
    AppendFields(layout, fields);

    ui->lResultLimit->setText(QStringLiteral("Result Limit (") + unitOfMeasure.Name()
                              + QStringLiteral(") >="));
    // The decimals come first because QDoubleSpinBox rounds its minimum and maximum to the
    // decimals set at that moment. With the default of two, a minimum of 0.001 would turn into
    // 0.00.
    ui->dsbResultLimit->setDecimals(unitOfMeasure.Decimals());
    ui->dsbResultLimit->setSingleStep(unitOfMeasure.Resolution());
    ui->dsbResultLimit->setMinimum(unitOfMeasure.Minimum());
    ui->dsbResultLimit->setMaximum(unitOfMeasure.Maximum());

    connect(ui->pbAddAddress, &QPushButton::clicked, this, &TDBEmailConfigForm::AddAddressClicked);
    connect(ui->pbRemoveAddress, &QPushButton::clicked, this,
            &TDBEmailConfigForm::RemoveAddressClicked);
    connect(ui->pbAddSMSAddress, &QPushButton::clicked, this,
            &TDBEmailConfigForm::AddSmsAddressClicked);
    connect(ui->pbRemoveSMSAddress, &QPushButton::clicked, this,
            &TDBEmailConfigForm::RemoveSmsAddressClicked);
}

QList<TEditorItem> TDBEmailConfigForm::LoadItems()
{
    itemNames = database->DeviceEmailConfigTable().GetIdNameList();
    QList<TEditorItem> items;
    for (const auto &idName : itemNames)
        items.append({idName.second, QVariant(idName.first)});
    return items;
}

TDeviceEmailConfig TDBEmailConfigForm::ReadConfig(const TEditorItem &item) const
{
    // A row found but without an address yet is still that row: shown and saved in place.
    TDeviceEmailConfig config;
    database->DeviceEmailConfigTable().GetById(config, ItemKey(item.id));
    return config;
}

void TDBEmailConfigForm::ShowConfig(const TDeviceEmailConfig &config)
{
    // This method is public and may be called before BuildFields has created the widgets; it then
    // does nothing.
    if (!ui)
        return;
    ui->leName->setText(config.Name());
    // addItems appends, so without the clearing the addresses of the item shown before would stay
    // and be saved with this one.
    ui->lwToAddresses->clear();
    ui->lwToAddresses->addItems(config.ToAddresses());
    ui->lwSMSAddresses->clear();
    ui->lwSMSAddresses->addItems(config.SMSAddresses());
    ui->leSubject->setText(config.Subject());
    ui->leMessage->setText(config.Message());
    ui->dsbResultLimit->setValue(config.ResultLimit().ValueIn(unitOfMeasure.Get()));
}

void TDBEmailConfigForm::LoadItem(const TEditorItem &item)
{
    ShowConfig(ReadConfig(item));
}

void TDBEmailConfigForm::NewItem()
{
    ShowConfig(TDeviceEmailConfig());
}

void TDBEmailConfigForm::DuplicateItem(const TEditorItem &item)
{
    // Only the shown values are passed on, not the key of the original. SaveItem fills a fresh
    // record for a new item, so the original row is not overwritten. "Lab" is offered as
    // "Lab_Copy".
    TDeviceEmailConfig copy = ReadConfig(item);
    copy.SetName(copy.Name() + QStringLiteral("_Copy"));
    ShowConfig(copy);
}

void TDBEmailConfigForm::AddAddressClicked()
{
    AddAddress(ui->leToAddress, ui->lwToAddresses, QStringLiteral("Invalid \"To\" Address"));
}

void TDBEmailConfigForm::RemoveAddressClicked()
{
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems returns a separate
    // list, so the loop is not disturbed by the rows that vanish.
    qDeleteAll(ui->lwToAddresses->selectedItems());
}

void TDBEmailConfigForm::AddSmsAddressClicked()
{
    AddAddress(ui->leSMSAddress, ui->lwSMSAddresses, QStringLiteral("Invalid \"SMS\" Address"));
}

void TDBEmailConfigForm::RemoveSmsAddressClicked()
{
    qDeleteAll(ui->lwSMSAddresses->selectedItems());
}

QString TDBEmailConfigForm::SaveItem(TEditorItem &item)
{
    const QString name = ui->leName->text();
    // A stored row keeps its key; one deleted elsewhere meanwhile is stored anew.
    TDeviceEmailConfig config;
    if (IsNewItem()) {
        // The comparison is exact, letter case included, and uses the names read by the last
        // LoadItems.
        for (const auto &idName : itemNames)
            if (idName.second == name)
                return QStringLiteral("An email configuration with this name already exists");
    } else {
        config = ReadConfig(item);
    }
    if (name.isEmpty())
        return QStringLiteral("Email Config name cannot be empty");

    config.SetName(name);
    config.SetToAddresses(Addresses(ui->lwToAddresses));
    config.SetSMSAddresses(Addresses(ui->lwSMSAddresses));
    config.SetSubject(ui->leSubject->text());
    config.SetMessage(ui->leMessage->text());
    TConcentration limit;
    // The number in the box has a meaning only in unitOfMeasure, the unit ShowConfig used to
    // display it, so both directions must use the same one.
    limit.SetInUnits(ui->dsbResultLimit->value(), unitOfMeasure);
    config.SetResultLimit(limit);
    // Runs before Save, so a text over its limit is reported without the row being touched.
    const QString tooLong = database->DeviceEmailConfigTable().TextLimitError(
        config, {{QStringLiteral("Name"), QStringLiteral("Name")},
                 {QStringLiteral("resultLimit"), QStringLiteral("Result Limit")}});
    if (!tooLong.isEmpty())
        return tooLong;
    const QString error = database->DeviceEmailConfigTable().Save(config).ErrorText();
    // The item goes back with the saved name and the id -1, for a stored row too and even when
    // Save reported an error. Whoever uses the item afterwards has to find the row by its name.
    item = TEditorItem{config.Name(), QVariant(qint64(-1))};
    return error;
}

QString TDBEmailConfigForm::DeleteItem(const TEditorItem &item)
{
    return DeleteTableRow(database->SQL(), database->DeviceEmailConfigTable(), ItemKey(item.id));
}

QString TDBEmailConfigForm::WindowTitle() const
{
    return QStringLiteral("DB Email Config");
}

} // namespace Kestrova
