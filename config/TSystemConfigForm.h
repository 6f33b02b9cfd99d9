#pragma once

#include "comms/TCommsManagerResult.h"
#include "comms/TKioskContext.h"
#include "config/TServerConfig.h"
#include "records/TConfigItems.h"
#include "records/TDiagnostics.h"
#include "records/TStatus.h"

#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;

namespace Ui {
class systemConfigForm;
}

namespace Kestrova {
class TCommsAPI;
}

namespace Kestrova::Utility {

// The "System" page of the configuration tab: the kiosk's configuration items and its
// server-connection settings as one scrolling page of fields. The form keeps its own item set
// and server record; UpdateConfigFields shows them and UpdateItemsFromForm takes the fields back.
// Concentrations are shown in the unit of the setting misc/unitsOfMeasure, which follows item 6.
class TSystemConfigForm : public QWidget
{
    Q_OBJECT

public:
    explicit TSystemConfigForm(QWidget *parent = nullptr);
    // Empties the upload file, which holds the last shared key sent.
    ~TSystemConfigForm() override;

    // The kiosk the transfers reach: the request catalogue of the link and the latest polled
    // status (its serial) and diagnostics (its firmware). Without one, kiosk transfers fail
    // with "Device not connected". The page takes the link's access level now, and again at
    // every login and disconnect of the link.
    void SetComms(TKioskContext kiosk);
    const TKioskContext &Kiosk() const { return kiosk; }

    const TConfigItems &ConfigItems() const { return items; }
    void SetConfigItems(const TConfigItems &newItems) { items = newItems; }
    const TServerConfig &ServerConfig() const { return server; }
    // Settings given here count as known: a write uploads them.
    void SetServerConfig(const TServerConfig &record)
    {
        server = record;
        serverSettingsKnown = true;
        serverFileUnread = false;
    }
    QString SourceSerial() const { return sourceSerial; }
    void SetSourceSerial(const QString &serial) { sourceSerial = serial; }
    QString SourceFile() const { return sourceFile; }
    void SetSourceFile(const QString &path) { sourceFile = path; }

    // The access level the page goes by (1 factory, 8 distributor, 64 service, 128 basic): it
    // decides which fields are editable and which items the kiosk write, the file save and the
    // file open take.
    int AccessLevel() const { return accessLevel; }

    void UpdateItemsFromForm();
    void UpdateUnitsAndRanges();
    void RelayWordToForm(quint32 word);
    quint32 RelayWordFromForm() const;
    // The relay fields into (out of) the item of the relay chosen in "Relay".
    void StoreCurrentRelay();
    void ShowCurrentRelay();
    void ResetItemsToDefaults();
    // Appends the numbers up to the first one above 126.
    static void CollectItemNumbers(const QVector<int> &numbers, QList<int> &result);

    // True when no COM-port list has the port index as its selection.
    bool IsPortFree(int index) const;
    bool PortAllowedForRS232Out(int index) const;
    bool PortAllowedForRS232In(int index) const;
    bool PortAllowedForIButton(int index) const;
    bool PortAllowedForCamera(int index) const;
    // Enables the entries of one port list that the role of the item (55 RS232 Out, 78 RS232
    // In, 65 iButton, 87 camera; any other number: RS232 Out) may choose; its selection and
    // "Off" stay as they are.
    void UpdatePortList(QComboBox *list, QListWidget *model, int item);

    void ConnectEditSignals();

    // The "item" keys of the transfer list into (out of) the INI file; false when the settings
    // class reports the file unreadable or unwritable, and then nothing is changed. Below the
    // factory level a file gives item 39 only the bits that level writes.
    bool SaveItemsToFile(const QString &path);
    bool LoadItemsFromFile(const QString &path);

signals:
    void CommsStarted();
    void CommsFinished();
    void UnitsOfMeasureChanged();

public slots:
    void UpdateConfigFields();
    void UpdateCommPorts(int index);
    void RelayIndexChanged(int index);
    void ConfigItemsEdited(const QString &newValue);
    void ConfigItemsEditedNoParameter();
    void ConfigItemsEditedInt(int newValue);
    void ConfigItemsEditedBool(bool newValue);
    void UpdateDynamicItems();
    void UpdateDynamicItemsInt(int index);
    void UnitsOfMeasureIndexChanged(int index);

    // Takes the link's effective access level (without a link the level the settings ask for)
    // and locks every field that level cannot write.
    void ApplyAccessLevel();

    void ReadConfigClicked();
    void WriteConfigClicked();
    void OpenConfigFileClicked();
    void SaveConfigFileClicked();

private:
    // One field of the page: its entry in the page's field table and its widget.
    struct TField
    {
        int entry = 0;
        QWidget *widget = nullptr;
    };

    // The items written, saved and opened, as copies in their order, for this access level.
    QList<TConfigItem> TransferList(int level) const;
    // Shows "Config Error" for the first item outside its range or a too short shared key.
    bool CheckBeforeTransfer(const QList<TConfigItem> &list);
    bool Loaded() const { return !sourceSerial.isEmpty() || !sourceFile.isEmpty(); }
    QString KioskSerial() const;
    bool KioskHasServerFile() const;
    // The level of the link now, or of the settings while there is no link.
    int LinkAccessLevel() const;
    void ShowField(const TField &field);
    void CollectField(const TField &field);
    // Keeps the fields the level cannot write disabled, whatever the enabling rules said.
    void LockFields();
    // The enabled states that "Validate PIN" and "Extended PIN" give each other.
    void ApplyPINRules();
    // Loads the kiosk's server file into the server record; false (record untouched) when it
    // cannot be read.
    [[nodiscard]] bool ReadServerFile();
    // The server record as the kiosk's file, through the upload file; empty when that file
    // cannot be written or read.
    QByteArray ServerFileBytes();
    QString UploadFilePath() const;
    void ShowCommsError(const TCommsManagerResult &result);

    int Unit() const;
    // Sets the unit setting to item 6 when they differ and tells the other editors.
    void SyncUnitsOfMeasure();
    void ConcentrationToField(QDoubleSpinBox *box, quint32 base) const;
    // The base value of the field; the held one while the field still shows it.
    quint32 ConcentrationFromField(const QDoubleSpinBox *box, quint32 held) const;
    void SetConcentrationRange(QDoubleSpinBox *box, quint32 minimum, quint32 maximum) const;
    quint32 RelayWordFromForm(quint32 held) const;
    int RelayItem(int relay) const;
    void MarkEdited();
    void ValidatePINToggled(bool on);
    void ExtendedPINToggled(bool on);
    QListWidget *AddListModel(QComboBox *list);

    std::unique_ptr<Ui::systemConfigForm> ui;
    QString sourceSerial;
    QString sourceFile;
    TConfigItems items;
    TServerConfig server;
    // The server record was read from the kiosk, opened from a file or entered; only then does
    // a write upload it over the kiosk's file, and a save keep it in the configuration file.
    bool serverSettingsKnown = false;
    // The last read could not read the kiosk's server file, and no settings have been opened
    // or given since: the page says so until then, entered settings or not.
    bool serverFileUnread = false;
    TKioskContext kiosk;
    QListWidget *inputModeModel = nullptr;
    QListWidget *input1Model = nullptr;
    QListWidget *input2Model = nullptr;
    QListWidget *rs232OutModel = nullptr;
    QListWidget *rs232InModel = nullptr;
    QListWidget *iButtonModel = nullptr;
    QListWidget *cameraModel = nullptr;
    int currentRelay = 5;
    std::vector<TField> fields;
    // The fields (with their labels) and groups that the level keeps disabled.
    QList<QWidget *> lockedWidgets;
    int accessLevel = 1;
    QList<QMetaObject::Connection> levelConnections;
};

} // namespace Kestrova::Utility
