#pragma once

#include "database/TDatabaseInfo.h"
#include "foundation/TKVSettingsBase.h"
#include "foundation/TNVXSQLSettings.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;

namespace Ui {
class TDBManagerForm;
}

namespace Kestrova::Database {

class TKVDatabase;

// The "Database Manager": picks a saved connection and shows at once whether it answers and
// what state its schema is in, edits the saved connections, makes the picked one the utility's
// own (in the settings only: the running utility keeps its connection until it restarts),
// creates or upgrades the schema, and opens the record editors on the picked database.
//
// It works on a database object of its own. Opening and checking a connection, and reading what
// the database holds, run on a short worker thread, joined before the call returns, while the
// dialog keeps serving events. The dialog is on screen, disabled, before its first connection
// is tried. Made for one run of exec.
class TDBManagerForm : public QDialog
{
    Q_OBJECT

public:
    TDBManagerForm(QWidget *parent, std::shared_ptr<TKVSettingsBase> settings);
    ~TDBManagerForm() override;

    int exec() override;
    // "Use Selected" or the connection editor changed the utility's own connection.
    bool ApplicationConnectionChanged() const { return changed; }
    // A picture shown at the top, when set before exec.
    void SetBanner(const QPixmap &banner);

    // Connects the database to the connection on a worker thread while the label (may be
    // null) counts dots after "Connecting"; then it tells the outcome. True when connected.
    static bool ConnectToDatabase(TNVXSQLSettings connection, TKVDatabase *database, QLabel *label);
    // Checks on a worker thread that the dialog's database still answers, reopening it when it
    // was lost. False, with the reason shown, when it cannot be used.
    bool MakeSureConnectionIsOpen();

public slots:
    void ConnectionsIndexChanged(int index);

protected:
    // Whether a database that the server program reserved for itself may be managed here.
    virtual bool AllowRestricted() const;
    // The dialog's database object, not connected yet.
    virtual std::unique_ptr<TKVDatabase> CreateDatabase(std::shared_ptr<TKVSettingsBase> settings);
    // Whether the e-mail, HTTP notification and user-list editors are offered.
    virtual bool AllowExtraEditors() const;

private:
    void BuildUi();
    // Lists the saved connections and selects the one with the display text (else the first).
    void ListConnections(const QString &select);
    // The same, then connects to the selected one.
    void FillConnections(const QString &select);
    // ConnectToDatabase that runs the follow-up on the worker too once connected.
    static bool ConnectOnWorker(const TNVXSQLSettings &connection, TKVDatabase *database,
                                QLabel *label, const std::function<void()> &whenConnected);
    void UpdateStatus();
    static QString VersionText(int softwareVersion, int databaseVersion);
    bool UpgradeDatabase();
    void ManageConnections();
    void OnUseSelectedClicked();
    // Says once, naming the file, that the settings could not be saved.
    void ReportSettingsNotSaved();
    void OnUpgradeClicked();
    void OnManageDevicesClicked();
    void OnManageDeviceConfigsClicked();
    void OnManageLocationConfigsClicked();
    void OnManageEmailConfigsClicked();
    void OnManageHTTPConfigsClicked();
    void OnManageUserListConfigsClicked();
    // Runs the editor made for the dialog's database once the connection is confirmed.
    template <typename Editor, typename... Args>
    void RunEditor(Args &&...args);

    std::unique_ptr<Ui::TDBManagerForm> ui;
    std::shared_ptr<TKVSettingsBase> settings;
    bool changed = false;
    bool settingsErrorShown = false;
    std::unique_ptr<TKVDatabase> database;
    // What the dialog's database held when it was connected or upgraded.
    TDatabaseInfo info;
    QPixmap banner;
};

} // namespace Kestrova::Database
