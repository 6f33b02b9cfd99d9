#pragma once

#include "database/TDeviceConfig.h"
#include "database/TDeviceState.h"
#include "dbadmin/TEditorBaseForm.h"

#include <QList>

#include <memory>

namespace Ui {
class TDBDeviceConfigForm;
}

namespace Kestrova {

namespace Database {
class TKVDatabase;
}

// Edits DeviceConfigs, at most one row per kiosk, keyed by its DevicesID: whether the kiosk is
// enabled, its name, host name and location. A new configuration is offered only the kiosks
// that have none; the kiosk of a stored one is fixed. An item's id is the DevicesID.
class TDBDeviceConfigForm : public TEditorBaseForm
{
    Q_OBJECT

public:
    // The database is not owned.
    TDBDeviceConfigForm(QWidget *parent, Database::TKVDatabase *database);
    ~TDBDeviceConfigForm() override;

    void ShowConfig(const Database::TDeviceConfig &config);
    // The kiosk's serial, " - " and the name when it has one, " - Location: " and the location
    // when it names a known one.
    QString ConfigItemText(const Database::TDeviceConfig &config) const;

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
    std::unique_ptr<Ui::TDBDeviceConfigForm> ui;
    Database::TKVDatabase *database;
    QList<Database::TDeviceState> devices;
    QList<Database::TDeviceConfig> configs;
};

} // namespace Kestrova
