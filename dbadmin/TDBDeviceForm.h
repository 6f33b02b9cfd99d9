#pragma once

#include "database/TDeviceState.h"
#include "dbadmin/TEditorBaseForm.h"

#include <QList>

#include <memory>

namespace Ui {
class TDBDeviceForm;
}

namespace Kestrova {

namespace Database {
class TKVDatabase;
}

// Lists the kiosks of the Devices table, adds one by its 8-digit serial and deletes one with
// everything stored for it. A device is never edited: its serial is its identity. An item's id
// is the DevicesID.
class TDBDeviceForm : public TEditorBaseForm
{
    Q_OBJECT

public:
    // The database is not owned.
    TDBDeviceForm(QWidget *parent, Database::TKVDatabase *database);
    ~TDBDeviceForm() override;

protected:
    void BuildFields(QGridLayout *layout) override;
    QList<TEditorItem> LoadItems() override;
    void LoadItem(const TEditorItem &item) override;
    void NewItem() override;
    QString SaveItem(TEditorItem &item) override;
    QString DeleteItem(const TEditorItem &item) override;
    QString WindowTitle() const override;
    QString DeleteConfirmationText() const override;
    bool CanDuplicate() const override;
    bool CanEdit() const override;

private:
    // The device of the last list with the item's key, or nullptr.
    const Database::TDeviceState *FindDevice(const TEditorItem &item) const;

    std::unique_ptr<Ui::TDBDeviceForm> ui;
    Database::TKVDatabase *database;
    QList<Database::TDeviceState> devices;
};

} // namespace Kestrova
