#pragma once

#include "samplesystem/TCommsDeviceInfo.h"
#include "samplesystem/TSSConnectionManagerUSB.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

namespace Ui {
class SSUpdaterWindow;
}

namespace Kestrova {
namespace Utility {

class TBootloader;

// The window that replaces the sample-system module's firmware over the module's own USB link:
// the attached module and its versions, the firmware file, one update machine per update, its
// lines in the log view and a result banner.
class SSUpdaterWindow : public QMainWindow
{
    Q_OBJECT

public:
    // clock: none for the system clock.
    explicit SSUpdaterWindow(QWidget *parent = nullptr, SS::TSSClock *clock = nullptr);
    ~SSUpdaterWindow() override;

    TSSConnectionManagerUSB &Manager() { return manager; }
    TBootloader *Machine() const;
    QString FirmwarePath() const { return firmwarePath; }

    void SetDeviceLabels(const QString &name, QString firmware, QString bootloader);
    void ShowResult(bool success, const QString &text);
    void UpdateFileLabel();

signals:
    void Closing();

public slots:
    void OnConnectedDeviceChanged(Kestrova::Utility::TCommsDeviceInfo info);
    void UpdateOnClicked();
    void FindFileOnClicked();

protected:
    // Ends the update after the machine's tick in progress and frees the module's port.
    void closeEvent(QCloseEvent *event) override;

private:
    void OnFinished(bool success);
    void Append(const QString &text);

    std::unique_ptr<Ui::SSUpdaterWindow> ui;
    TSSConnectionManagerUSB manager;
    QPointer<TBootloader> machine;
    QString firmwarePath;
    TCommsDeviceInfo lastDevice;
};

// Whether the path names a firmware file for the device.
bool IsFirmwarePathForDevice(const QString &path, const TCommsDeviceInfo &device);

} // namespace Utility
} // namespace Kestrova
