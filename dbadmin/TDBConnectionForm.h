#pragma once

#include "dbadmin/TEditorBaseForm.h"
#include "foundation/TNVXSQLSettingsList.h"

#include <memory>

namespace Ui {
class TDBConnectionForm;
}

namespace Kestrova {

// Edits the saved database connections in place, in the caller's list, which stays sorted by
// connection name. Touches no database and no settings. An item's id is its list index.
class TDBConnectionForm : public TEditorBaseForm
{
    Q_OBJECT

public:
    // The list must outlive the editor. Without a database file, the file chooser opens in the
    // default folder.
    TDBConnectionForm(QWidget *parent, TNVXSQLSettingsList *connections,
                      const QString &defaultFolder);
    ~TDBConnectionForm() override;

    // The utility's own connection: added to the list when it is valid and missing, and shown
    // first.
    void SetApplicationConnection(const TNVXSQLSettings &connection);
    // The ODBC driver a server connection is made with (the setting odbc/driver), whose
    // encryption settings the editor describes.
    void SetOdbcDriver(const QString &driver);
    void ShowConnection(const TNVXSQLSettings &connection);

protected:
    void BuildFields(QGridLayout *layout) override;
    QList<TEditorItem> LoadItems() override;
    void LoadItem(const TEditorItem &item) override;
    void NewItem() override;
    void DuplicateItem(const TEditorItem &item) override;
    QString SaveItem(TEditorItem &item) override;
    QString DeleteItem(const TEditorItem &item) override;
    QString WindowTitle() const override;
    TEditorItem InitialItem() const override;

private:
    // The list index of an item, or -1.
    int IndexOf(const TEditorItem &item) const;
    void TypeChanged(int index);
    void SelectFileClicked();
    // Where the file chooser starts without a database file in the field.
    QString StartFolder() const;

    std::unique_ptr<Ui::TDBConnectionForm> ui;
    TNVXSQLSettingsList *connections;
    QString defaultFolder;
    TNVXSQLSettings applicationConnection;
    QString odbcDriver;
};

} // namespace Kestrova
