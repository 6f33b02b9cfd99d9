/*
 * Edits the name, host name, location and enabled state of kiosk devices. BuildFields reads the
 * locations and devices once and LoadItems reads the configurations; ShowConfig relies on all of
 * them, so both must run before an item is shown. A device has at most one configuration, so an
 * item's id is its DevicesID. SaveItem checks the fields, writes the row and reads it back for the
 * entry's text.
 */
#include "dbadmin/TDBDeviceConfigForm.h"

#include "database/TDeviceConfigTable.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "database/TLocationConfigTable.h"
#include "dbadmin/combodata.h"
#include "dbadmin/tablerows.h"

#include "ui_TDBDeviceConfigForm.h"

#include <QSqlQuery>

namespace Kestrova {

using Database::TDeviceConfig;
using Database::TDeviceState;

TDBDeviceConfigForm::TDBDeviceConfigForm(QWidget *parent, Database::TKVDatabase *database)
    : TEditorBaseForm(parent), database(database)
{
}

TDBDeviceConfigForm::~TDBDeviceConfigForm() = default;

void TDBDeviceConfigForm::BuildFields(QGridLayout *layout)
{
    auto *fields = new QWidget(this);
    ui = std::make_unique<Ui::TDBDeviceConfigForm>();
    ui->setupUi(fields);
    AppendFields(layout, fields);

    ui->cbLocation->addItem(QStringLiteral("None"));
    for (const auto &location : database->LocationConfigTable().GetIdNameList())
        ui->cbLocation->addItem(location.second, QVariant(location.first));
    // A device added to the database after this point does not appear in the form, as the list is
    // not read again.
    devices = database->DeviceStateTable().GetAll();
}

// Serial "12345", name "Front" and location "Depot" give "12345 - Front - Location: Depot". Parts
// that are empty or not found are left out.
QString TDBDeviceConfigForm::ConfigItemText(const TDeviceConfig &config) const
{
    QString text;
    for (const TDeviceState &device : devices) {
        if (device.DevicesID() == config.DevicesID()) {
            text = device.Serial();
            break;
        }
    }
    if (!config.DeviceName().isEmpty())
        text += QStringLiteral(" - ") + config.DeviceName();
    if (ui && config.LocationID() >= 0) {
        for (int i = 0; i < ui->cbLocation->count(); ++i) {
            const QVariant data = ui->cbLocation->itemData(i);
            // The row "None" has no data, which toLongLong would turn into 0, so the validity test
            // keeps it from matching a location with id 0.
            if (data.isValid() && data.toLongLong() == config.LocationID()) {
                text += QStringLiteral(" - Location: ") + ui->cbLocation->itemText(i);
                break;
            }
        }
    }
    return text;
}

QList<TEditorItem> TDBDeviceConfigForm::LoadItems()
{
    configs = database->DeviceConfigTable().GetAll();
    QList<TEditorItem> items;
    for (const TDeviceConfig &config : configs)
        items.append({ConfigItemText(config), QVariant(config.DevicesID())});
    return items;
}

void TDBDeviceConfigForm::ShowConfig(const TDeviceConfig &config)
{
    if (!ui)
        return;
    ui->cbSerial->clear();
    // With devices 1, 2 and 3 and configurations for 1 and 3, a new item is offered device 2 only.
    if (IsNewItem()) {
        for (const TDeviceState &device : devices) {
            bool configured = false;
            for (const TDeviceConfig &existing : configs)
                configured = configured || existing.DevicesID() == device.DevicesID();
            if (!configured)
                ui->cbSerial->addItem(device.Serial(), QVariant(device.DevicesID()));
        }
        ui->cbSerial->setEnabled(true);
        // Adding the first row selects it, so the selection is cleared again to make the user
        // choose a device.
        ui->cbSerial->setCurrentIndex(-1);
    } else {
        for (const TDeviceState &device : devices)
            ui->cbSerial->addItem(device.Serial(), QVariant(device.DevicesID()));
        ui->cbSerial->setEnabled(false);
        SelectComboData(ui->cbSerial, QVariant(config.DevicesID()));
    }
    ui->cbEnabled->setChecked(!config.Disabled());
    ui->leName->setText(config.DeviceName());
    ui->leHostName->setText(config.HostName());
    SelectComboData(ui->cbLocation, QVariant(config.LocationID()));
}

void TDBDeviceConfigForm::LoadItem(const TEditorItem &item)
{
    TDeviceConfig config;
    if (!database->DeviceConfigTable().GetById(config, ItemKey(item.id)))
        config = TDeviceConfig();
    ShowConfig(config);
}

void TDBDeviceConfigForm::NewItem()
{
    ShowConfig(TDeviceConfig());
}

void TDBDeviceConfigForm::DuplicateItem(const TEditorItem &item)
{
    TDeviceConfig config;
    if (!database->DeviceConfigTable().GetById(config, ItemKey(item.id)))
        config = TDeviceConfig();
    // The suffix keeps the copy from clashing with the original's name. For a new item the device
    // is not copied either: SaveItem takes it from the serial chosen in the combo.
    config.SetDeviceName(config.DeviceName() + QStringLiteral("_Copy"));
    ShowConfig(config);
}

QString TDBDeviceConfigForm::SaveItem(TEditorItem &item)
{
    Database::TDeviceConfigTable &table = database->DeviceConfigTable();
    TDeviceConfig config;
    QString error;
    // A new row gets its key from the combo. An existing one is read again, so it keeps its stored
    // DevicesID, and a row deleted meanwhile is reported.
    if (IsNewItem()) {
        config.SetDevicesID(ComboCurrentInt(ui->cbSerial));
        if (config.DevicesID() < 0)
            error = QStringLiteral("Please select an existing device serial number.");
    } else if (!table.GetById(config, ItemKey(item.id))) {
        error = QStringLiteral("Unable to find this config.");
    }
    if (!error.isEmpty())
        return error;

    config.SetDisabled(!ui->cbEnabled->isChecked());
    config.SetDeviceName(ui->leName->text());
    config.SetHostName(ui->leHostName->text());
    config.SetLocationID(ComboCurrentInt(ui->cbLocation));
    // Refused whole, the fields as typed: the database would refuse a longer text or, cut, it
    // would name another kiosk.
    const QString tooLong
        = table.TextLimitError(config, {{QStringLiteral("DeviceName"), QStringLiteral("Name")},
                                        {QStringLiteral("HostName"), QStringLiteral("Hostname")}});
    if (!tooLong.isEmpty())
        return tooLong;
    // A name is given to one kiosk only; said here rather than by the database's refusal.
    if (!config.DeviceName().isEmpty()) {
        // Table and column names cannot be bound as parameters, but the typed name is. If this
        // query fails, the save goes on and the Unique rule on DeviceName decides.
        QSqlQuery named = database->SQL().Prepare("SELECT " + table.KeyColumnName() + " FROM "
                                                  + table.Table().Name() + " WHERE "
                                                  + table.NameColumnName() + " = ?");
        named.addBindValue(config.DeviceName());
        if (TNVXSQLResult::FromExec(named).IsOk()) {
            while (named.next()) {
                // An unchanged name finds its own row: device 7 may keep its name, but is refused
                // one held by device 9.
                if (named.value(0).toLongLong() != config.DevicesID())
                    return QStringLiteral("Another device is already named \"%1\". Please choose "
                                          "another name.")
                        .arg(config.DeviceName());
            }
        }
    }
    error = table.Save(config).ErrorText();
    if (!error.isEmpty())
        return error;

    // Read back by the kiosk's serial, so the entry is selected under its full text.
    const TNVXSQLResult found = database->SQL().SelectFirst(
        table.SelectBySerialQuery(), {QVariant(ui->cbSerial->currentText())});
    TDeviceConfig saved;
    // The row is already saved here, so a failed read leaves the item as passed in and reports no
    // error.
    if (found.IsOk() && table.FromRecordMap(TNVXSQLBase::RecordToMap(found.Record()), saved))
        item = TEditorItem{ConfigItemText(saved), QVariant(saved.DevicesID())};
    return QString();
}

// The deleted row stays in configs until LoadItems runs again; until then ShowConfig does not
// offer its device for a new item.
QString TDBDeviceConfigForm::DeleteItem(const TEditorItem &item)
{
    return DeleteTableRow(database->SQL(), database->DeviceConfigTable(), ItemKey(item.id));
}

QString TDBDeviceConfigForm::WindowTitle() const
{
    return QStringLiteral("DB Device Config");
}

} // namespace Kestrova
