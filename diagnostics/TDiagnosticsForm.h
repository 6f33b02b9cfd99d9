#pragma once

#include "comms/TKioskContext.h"
#include "foundation/TOperationState.h"
#include "records/TConfigItems.h"
#include "records/TDiagnostics.h"
#include "records/TPlatform.h"
#include "records/TStatus.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QRegExpValidator;

namespace Ui {
class DiagnosticsForm;
}

namespace Kestrova {
class TCommsAPI;
class TCommsManagerResult;
class TLogImage;
class TLogReportForm;
} // namespace Kestrova

namespace Kestrova::Utility {

class KeyboardFilter;
class TFactoryWindows;

// The "Diagnostics" page: the connected kiosk's live diagnostics and status as the connection
// manager polls them, the factory and service values of its configuration items, its clock,
// network addresses and server certificate, and the buttons of its hardware tests, service
// operations and factory writes. While its tab is current it reads the configuration items,
// the certificate and the platform once after each connection or return to the tab, and on
// newer firmware asks every tick for the result of the kiosk's last e-mail.
class TDiagnosticsForm : public QWidget
{
    Q_OBJECT

public:
    using TClock = std::function<QDateTime()>;
    // What the page runs: its tick's requests, a command of its buttons, a restart or a
    // firmware update. Each waits for the kiosk in nested event loops.
    enum class TOperation { Idle, Tick, Command, Restart, FirmwareUpdate };

    static constexpr int TickIntervalMs = 500;

    explicit TDiagnosticsForm(QWidget *parent = nullptr);
    ~TDiagnosticsForm() override;

    // The kiosk the page shows and drives: the connection manager's link, whose polls, logins
    // and disconnections the page follows; the factory windows it opens get the same.
    void SetComms(TKioskContext kiosk);
    const TKioskContext &Kiosk() const { return kiosk; }

    // Whether the page's tab is the current one; the page polls only while it is.
    void SetActive(bool active);
    bool IsActive() const { return active; }
    TOperation Operation() const { return operation.Current(); }

    // The PC's date and time as the page reads it (the system clock unless replaced).
    void SetClock(TClock clock);
    QDateTime Now() const;

    // Fills the certificate table from the bytes of the kiosk's certificate file.
    void ShowServerCertificate(const QByteArray &bytes);
    void ShowCertificateRows(const QList<QPair<QString, QString>> &rows);

    // Hardware tests, service and factory writes.
    void WriteConfigItem(quint32 index, quint32 value);
    void SendHardwareCommand(const QString &command);
    void WriteGasPPM();
    void ShowCameraTestImage(const TLogImage &image);

    // Clock and server certificate.
    void WriteDateTime(const QDateTime &dateTime, bool calibrate);
    void SetServerCertificate();
    void ClearServerCertificate();

signals:
    void CommsStarted();
    void CommsFinished();
    void updateAutoConnect(bool enabled);

public slots:
    void UpdateFormDiagnostics(Kestrova::TDiagnostics newDiagnostics);
    void CommsConnected();
    void CommsDisconnected();
    void UpdateTimeout();
    void UpdateConfigFields();
    void UpdateFormStatus(Kestrova::TStatus newStatus);
    void WriteBuildDate();
    void WriteCalFactor();
    void WriteShortTermGain();
    void ResetTestCount();
    void ResetServiceDate();
    void TestSDCard();
    void TestPrinter();
    void TestCamera();
    void ClearErrors();
    void SetFuelCellShortState(bool checked);
    void SetBeeperState(bool checked);
    void SetPumpState(bool checked);
    void SetAutoCalState(bool checked);
    void SetSpareOutputState(bool checked);
    void SetCoinState(bool checked);
    void SetCoinInhibitState(bool checked);
    void SetDaylightSavingsState(bool checked);
    void WriteBarometricPressure();
    void WriteSerialNo();
    void WritePCTimeAndCalibrate();
    void WritePCTime();
    void WriteManualTime();
    void WriteRTCComp();
    void ClearCoinCount();
    void Calibrate();
    void KeyPressed(int key, bool shift);
    void RestartUnitPressed();
    void ClearImagesClicked();
    void ClearInternalLogClicked();
    void ClearSDLogClicked();
    void WriteIPAddress();
    void WriteIPSubnet();
    void WriteIPGateway();
    void ClearMirroredLogClicked();
    void WriteIPDNS();
    void UpdateFirmware();

private:
    void ConnectWidgets();
    void SetEditorRanges();
    void ResetLiveValues();
    void ResetStatusValues();
    void ResetConfigFields();
    // Writes the dotted IPv4 address of the text to the item; nothing for any other text.
    void WriteAddressItem(const QString &text, quint32 index);
    void OpenFirmwareLink(const QString &link);
    // What the page's editors hold, as the writes send it.
    struct TEditorValues
    {
        QString serial;
        QDate buildDate;
        double calFactor = 0.0;
        double shortTermGain = 0.0;
        double gasPPM = 0.0;
        int barometer = 0;
        QDateTime manualDateTime;
        int rtcCompensation = 0;
        QString address;
        QString subnet;
        QString gateway;
        QString dns;
    };
    TEditorValues ReadEditors() const;
    // The editors as they were when the running button was pressed; without one, as they are.
    TEditorValues Editors() const { return pressedEditors ? *pressedEditors : ReadEditors(); }
    // The slot as an operation of the page: run at once when the page is idle, otherwise once
    // the running operation has ended. Either way it sends what the editors held at the press:
    // a refresh that runs meanwhile refills them with the kiosk's values.
    template <typename... TArgs>
    std::function<void(TArgs...)> AsOperation(TOperation kind,
                                              void (TDiagnosticsForm::*slot)(TArgs...))
    {
        return [this, kind, slot](TArgs... args) {
            operation.Run(kind, [this, slot, args..., pressed = ReadEditors()] {
                pressedEditors = pressed;
                (this->*slot)(args...);
                pressedEditors.reset();
            });
        };
    }

    std::unique_ptr<Ui::DiagnosticsForm> ui;
    TConfigItems configItems;
    QTimer pollTimer;
    QString lastFirmware;
    TStatus lastStatus;
    TDiagnostics lastDiagnostics;
    quint64 lastErrorFlags = 0;
    quint64 lastStatusFlags = 0;
    TPlatform platform;
    QString firmwareFile;
    int firmwarePlatform = 0;
    bool reloadEditors = true;
    bool reloadBarometer = false;
    bool refresh = false;
    bool active = false;
    // While an operation runs, ticks come to nothing, and buttons, keys, a disconnect or a
    // login are applied after it.
    TOperationState<TOperation> operation;
    std::optional<TEditorValues> pressedEditors;
    std::unique_ptr<TLogReportForm> reportWindow;
    KeyboardFilter *keyboardFilter = nullptr;
    TFactoryWindows *factoryWindows = nullptr;
    QRegExpValidator *addressValidator = nullptr;
    TClock clock;
    TKioskContext kiosk;
    QList<QMetaObject::Connection> kioskConnections;

    // Hardware tests, service and factory writes.
public:
    // How the restart waits while the kiosk goes down (WaitWithEvents unless replaced).
    void SetRestartWait(std::function<void(int milliseconds)> wait);
    // The factory writes need the factory level as the effective level of a logged-in link.
    bool FactoryWritesAllowed() const;

private:
    struct TClearing;
    using TRequest = std::function<TCommsManagerResult(TCommsAPI &)>;
    void SetUpCommands();
    void UpdateFactoryAccess(bool loggedIn);
    void RunPlainCommand(const TRequest &request);
    void RunConfirmedClearing(const TClearing &clearing);
    // A failed write or command as the page tells it: the prefix and the text of a refusal or
    // of a request that never went out, or that the kiosk may have carried it out.
    static QString WriteFailure(const TCommsManagerResult &result,
                                const QString &prefix = QString());
    // At a login: removes the image an earlier upload could not clean up from the kiosk's card.
    void RemoveUncheckedFirmwareImage();
    // The connected kiosk's card may hold an image that was never checked.
    bool UncheckedFirmwareImageOnCard() const;

    std::function<void(int)> restartWait;
};

} // namespace Kestrova::Utility
