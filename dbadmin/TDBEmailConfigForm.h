#pragma once

#include "database/TDeviceEmailConfig.h"
#include "dbadmin/TEditorBaseForm.h"
#include "foundation/TUnitsOfMeasure.h"

#include <QList>
#include <QPair>

#include <memory>

namespace Ui {
class TDBEmailConfigForm;
}

namespace Kestrova {

namespace Database {
class TKVDatabase;
}

// Edits EmailConfig: the named e-mail notifications with their to- and SMS addresses, subject,
// message and the result limit that triggers them, shown in the given unit. An item's id is
// the EmailConfigID.
class TDBEmailConfigForm : public TEditorBaseForm
{
    Q_OBJECT

public:
    // The database is not owned.
    TDBEmailConfigForm(QWidget *parent, Database::TKVDatabase *database,
                       TUnitsOfMeasure unitOfMeasure);
    ~TDBEmailConfigForm() override;

    void ShowConfig(const Database::TDeviceEmailConfig &config);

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
    // The stored row of the item (also one without any address), or a fresh record.
    Database::TDeviceEmailConfig ReadConfig(const TEditorItem &item) const;
    void AddAddressClicked();
    void RemoveAddressClicked();
    void AddSmsAddressClicked();
    void RemoveSmsAddressClicked();

    std::unique_ptr<Ui::TDBEmailConfigForm> ui;
    Database::TKVDatabase *database;
    TUnitsOfMeasure unitOfMeasure;
    QList<QPair<qint64, QString>> itemNames;
};

} // namespace Kestrova
