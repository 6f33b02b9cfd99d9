#pragma once

#include "database/TNotificationConfig.h"
#include "dbadmin/TEditorBaseForm.h"
#include "foundation/TUnitsOfMeasure.h"

#include <QList>
#include <QPair>

#include <memory>

class QListWidgetItem;

namespace Ui {
class TDBHTTPConfigForm;
}

namespace Kestrova {

namespace Database {
class TKVDatabase;
}

// Edits NotificationConfig: the named HTTP notifications with their URL, method, header
// fields, message, result limit (shown in the given unit) and always-send flag. An item's id is
// the NotificationConfigID.
class TDBHTTPConfigForm : public TEditorBaseForm
{
    Q_OBJECT

public:
    // The database is not owned.
    TDBHTTPConfigForm(QWidget *parent, Database::TKVDatabase *database,
                      TUnitsOfMeasure unitOfMeasure);
    ~TDBHTTPConfigForm() override;

    void ShowConfig(const Database::TNotificationConfig &config);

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
    // The stored row of the item (also one without a URL), or a fresh record.
    Database::TNotificationConfig ReadConfig(const TEditorItem &item) const;
    // Adds the typed header, replacing one of the same name in any letter case.
    void AddHeaderClicked();
    void RemoveHeaderClicked();
    // Puts the header back into the entry fields for changing.
    void HeaderDoubleClicked(QListWidgetItem *item);

    std::unique_ptr<Ui::TDBHTTPConfigForm> ui;
    Database::TKVDatabase *database;
    TUnitsOfMeasure unitOfMeasure;
    QList<QPair<qint64, QString>> itemNames;
};

} // namespace Kestrova
