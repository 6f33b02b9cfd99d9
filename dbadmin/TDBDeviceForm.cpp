/*
 * Lists kiosks by serial, adds new ones and deletes stored ones. LoadItems keeps the devices it
 * read, and FindDevice resolves an item against that list, so showing and deleting go by the last
 * read and not by a new query. BuildFields has to run before an item is shown or saved, because ui
 * is null until then. With editing and duplicating switched off, SaveItem stores new devices only.
 */
#include "dbadmin/TDBDeviceForm.h"

#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "dbadmin/tablerows.h"

#include "ui_TDBDeviceForm.h"

namespace Kestrova {

using Database::TDeviceState;

TDBDeviceForm::TDBDeviceForm(QWidget *parent, Database::TKVDatabase *database)
    : TEditorBaseForm(parent), database(database)
{
}

TDBDeviceForm::~TDBDeviceForm() = default;

void TDBDeviceForm::BuildFields(QGridLayout *layout)
{
    auto *fields = new QWidget(this);
    ui = std::make_unique<Ui::TDBDeviceForm>();
    ui->setupUi(fields);
    AppendFields(layout, fields);
}

QList<TEditorItem> TDBDeviceForm::LoadItems()
{
    devices = database->DeviceStateTable().GetAll();
    QList<TEditorItem> items;
    for (const TDeviceState &device : devices)
        items.append({device.Serial(), QVariant(device.DevicesID())});
    return items;
}

const TDeviceState *TDBDeviceForm::FindDevice(const TEditorItem &item) const
{
    const qint64 key = ItemKey(item.id);
    // A negative key ends the search at once, so such an item matches no device.
    if (key < 0)
        return nullptr;
    for (const TDeviceState &device : devices)
        if (device.DevicesID() == key)
            return &device;
    return nullptr;
}

void TDBDeviceForm::LoadItem(const TEditorItem &item)
{
    if (const TDeviceState *device = FindDevice(item))
        ui->serialEdit->setText(device->Serial());
}

void TDBDeviceForm::NewItem()
{
    ui->serialEdit->setText(QStringLiteral("00000000"));
}

QString TDBDeviceForm::SaveItem(TEditorItem &item)
{
    // A stored device has nothing to change; the empty string reports no error.
    if (!IsNewItem())
        return QString();
    const TDeviceState device(ui->serialEdit->text(), QDateTime(), TDeviceState::UnknownState);
    if (!device.IsValid())
        return QStringLiteral("Serial number must be 8 digits long, numbers only");
    // Reached only with a serial that IsValid accepted, so a refused one leaves the table
    // untouched.
    const TNVXSQLResult saved = database->DeviceStateTable().Save(device);
    item.name = device.Serial();
    return saved.ErrorText();
}

QString TDBDeviceForm::DeleteItem(const TEditorItem &item)
{
    const TDeviceState *device = FindDevice(item);
    // An item missing from the last list deletes nothing and reports no error.
    if (!device)
        return QString();
    // Its logs, photos and configuration go with it through the schema's cascades.
    return DeleteTableRow(database->SQL(), database->DeviceStateTable(), device->DevicesID());
}

QString TDBDeviceForm::WindowTitle() const
{
    return QStringLiteral("DB Device");
}

QString TDBDeviceForm::DeleteConfirmationText() const
{
    return QStringLiteral(
        "Deleting a device will remove all associated database items, including log "
        "records.\n\nConfirm Deletion?");
}

bool TDBDeviceForm::CanDuplicate() const
{
    return false;
}

bool TDBDeviceForm::CanEdit() const
{
    return false;
}

} // namespace Kestrova
