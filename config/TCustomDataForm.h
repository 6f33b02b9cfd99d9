#pragma once

#include "comms/TKioskContext.h"
#include "config/registrycomms.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <memory>

class QLineEdit;

namespace Ui {
class customData;
}

namespace Kestrova {
class TCommsAPI;
class TCommsManagerResult;
class TKioskIniFile;
} // namespace Kestrova

// The problems that keep custom data from being saved or uploaded, one a line: the first stored
// value (in key order) longer than 255 characters, and an empty "valid" string. Empty when the
// data may go.
QString ValidateCustomData(const Kestrova::TKioskIniFile *settings);

// The "Custom Data" page of the configuration tab: the kiosk's custom result strings and its
// outcome strings, kept in the kiosk's "\CSTMDATA.TXT". Downloads, uploads and local ".qzd"
// files all pass through a temporary copy in the setup folder, which keeps the keys the page
// does not show of the kiosk file last read; it starts empty and an opened file empties it.
// Values are stored percent-encoded as UTF-8; a field that still shows what the file holds
// leaves its value as the file has it.
class TCustomDataForm : public QWidget
{
    Q_OBJECT

public:
    explicit TCustomDataForm(QWidget *parent = nullptr);
    ~TCustomDataForm() override;

    // The kiosk the transfers reach and its latest polled status (for its serial). Without a
    // link, kiosk transfers do nothing.
    void SetComms(Kestrova::TKioskContext kiosk);
    const Kestrova::TKioskContext &Kiosk() const { return kiosk; }

    // The text a test reply gives to show; empty when it holds none.
    QString ParseTestReply(const QByteArray &reply) const;

    QString SourceSerial() const { return sourceSerial; }
    QString TemporaryFilePath() const { return temporaryPath; }

signals:
    void CommsStarted();
    void CommsFinished();

public slots:
    void ReadFromUnit();
    void UpdateFormFromSettings(const Kestrova::TKioskIniFile *settingsPtr);
    // Into the file as it is on disk, which is then written; false when it could not be read
    // or written whole.
    [[nodiscard]] bool UpdateFormToSettings(Kestrova::TKioskIniFile *settingsPtr);
    void OpenFileClicked();
    void SaveFileClicked();
    void WriteToUnit();
    void DefaultFileClicked();
    void StringsEdited(const QString &newValue);
    void TestValidClicked();
    void TestErrorClicked();
    void TestShowResult(const QString &resultString);

private:
    // The key and field of every string the page shows.
    QList<QPair<QString, QLineEdit *>> Fields() const;
    void AddOutcomeRows();
    std::shared_ptr<Kestrova::TCommsAPI> Comms() const;
    QString KioskSerial() const;
    QString ConfigsFolder() const;
    Kestrova::TCommsManagerResult NotConnected() const;
    void ShowCommsError(const QString &text);
    // Stores the fields into the temporary file and checks it; false, after saying why, when
    // the data may not go.
    bool StoreAndValidate();
    // Empties the temporary file.
    void ClearTemporary();
    void RunTest(bool valid);

    std::unique_ptr<Ui::customData> ui;
    QString temporaryPath;
    std::unique_ptr<Kestrova::TKioskIniFile> temporary;
    Kestrova::TKioskContext kiosk;
    QString sourceSerial;
};
