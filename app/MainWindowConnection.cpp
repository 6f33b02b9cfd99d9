// The main window's connection controls and the loading and saving of the shell's settings.

#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/TCommsIcon.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/filesandhosts.h"
#include "logs/TLogForm.h"

#include <QDataStream>
#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace Kestrova::Utility {

namespace {

const QString kKioskPortName = QStringLiteral("Kestrova VR7");
const QString kNoKioskPorts = QStringLiteral("No devices found");
constexpr int kMaxAddresses = 5;

// The normal geometry a saved window geometry holds (the layout QWidget::saveGeometry writes);
// an invalid rectangle when the bytes are not such a geometry.
QRect SavedNormalGeometry(const QByteArray &saved)
{
    QDataStream stream(saved);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    stream >> magic >> major >> minor >> frame >> normal;
    if (magic != 0x1D9D0CB || stream.status() != QDataStream::Ok)
        return QRect();
    return normal;
}

// The device password the Setup page shows into the link settings, for the next login: the
// page's value, which is the stored one unless that could not be read or saved.
void PushLoginPassword(const std::shared_ptr<TCommsConnectionManager> &manager, int password)
{
    if (!manager)
        return;
    TCommsManagerSettings link = manager->Settings();
    link.SetUserPin(QString::number(password));
    manager->SetConfig(link);
}

} // namespace

void MainWindow::UpdateConnectionWidgets(bool connected)
{
    ui->pbConnect->setEnabled(true);
    if (connected) {
        ui->cbConnectionMethod->setEnabled(false);
        ui->cbComPort->setEditable(false);
        ui->cbComPort->setEnabled(false);
        return;
    }
    ui->cbConnectionMethod->setEnabled(true);
    const int method = ui->cbConnectionMethod->currentIndex();
    ui->cbComPort->setEditable(method == TCommsManagerSettings::LinkEthernet);
    ui->cbComPort->setEnabled(method != TCommsManagerSettings::LinkUsb);
}

void MainWindow::cbConnectionMethodChanged(int)
{
    UpdateConnectionWidgets(false);
    if (const auto manager = kiosk.Manager()) {
        TCommsManagerSettings link = manager->Settings();
        link.SetLinkType(ui->cbConnectionMethod->currentIndex());
        manager->SetConfig(link);
    }
    cbCOMPortUpdate();
    SaveSettings();
}

void MainWindow::cbCOMPortUpdate()
{
    const auto manager = kiosk.Manager();
    const auto settings = GetSettings();
    if (!manager)
        return;
    switch (manager->Settings().LinkType()) {
    case TCommsManagerSettings::LinkComPort: {
        // A port that comes or goes while the link is open or opening changes neither the
        // link's port nor the choice; the list follows once the link has closed.
        if (manager->LinkOpenOrOpening()) {
            comPortListStale = true;
            break;
        }
        comPortListStale = false;
        const QString chosen = ui->cbComPort->currentText();
        const QStringList ports = manager->SerialPortNames();
        ui->cbComPort->clear();
        if (ports.isEmpty()) {
            ui->cbComPort->addItem(QStringLiteral("None"));
        } else {
            // The user's choice stays while its port is listed; else the first port is taken.
            ui->cbComPort->addItems(ports);
            ui->cbComPort->setCurrentIndex(std::max(0, int(ports.indexOf(chosen))));
            UpdateCommsSettings();
        }
        break;
    }
    case TCommsManagerSettings::LinkEthernet: {
        QStringList addresses = settings ? settings->IPAddresses() : QStringList();
        const QString fallback = DefaultDeviceAddress();
        if (!addresses.contains(fallback))
            addresses << fallback;
        ui->cbComPort->clear();
        ui->cbComPort->addItems(addresses);
        break;
    }
    case TCommsManagerSettings::LinkUsb:
        ui->cbComPort->clear();
        ui->cbComPort->addItem(manager->DevicePortNames().isEmpty() ? kNoKioskPorts
                                                                    : kKioskPortName);
        break;
    default:
        ui->cbComPort->clear();
        break;
    }
    if (settings)
        ui->cbComPort->setStyleSheet(settings->StyleSheet());
}

void MainWindow::UpdateCommsSettings()
{
    const auto manager = kiosk.Manager();
    if (!manager)
        return;
    TCommsManagerSettings link = manager->Settings();
    if (link.LinkType() == TCommsManagerSettings::LinkComPort) {
        link.SetSerialPortName(ui->cbComPort->currentText());
        manager->SetConfig(link);
    } else if (link.LinkType() == TCommsManagerSettings::LinkEthernet) {
        const QString current = ui->cbComPort->currentText();
        QStringList entries;
        for (int i = 0; i < ui->cbComPort->count(); ++i)
            entries << ui->cbComPort->itemText(i);
        entries.removeOne(current);
        entries.prepend(current);
        while (entries.size() > kMaxAddresses)
            entries.removeLast();
        ui->cbComPort->clear();
        ui->cbComPort->addItems(entries);
        ui->cbComPort->setCurrentIndex(0);
        link.SetHostAndPort(current);
        manager->SetConfig(link);
    }
    SaveSettings();
}

void MainWindow::pbConnectClicked()
{
    const auto manager = kiosk.Manager();
    if (!manager)
        return;
    ui->gbConnection->setEnabled(false);
    // The link's own state decides, not the login: a link still logging in, or one whose
    // login was refused and is not closed yet, is open.
    if (manager->LinkOpenOrOpening()) {
        ui->pbConnect->setText(QStringLiteral("Disconnecting"));
        // A close refused because a request holds the link is carried out when that request
        // ends; the Disconnected report then hands the controls back.
        if (!manager->CloseConnection())
            manager->CloseConnectionWhenFree();
        return;
    }
    linkLostText.clear();
    const int type = manager->Settings().LinkType();
    if (type == TCommsManagerSettings::LinkComPort || type == TCommsManagerSettings::LinkEthernet) {
        ClearStatusFields();
        ui->pbConnect->setText(QStringLiteral("Connecting"));
        UpdateCommsSettings();
        if (!manager->OpenConnection())
            ShowLinkState();
        return;
    }
    if (manager->DevicePorts().isEmpty()) {
        ui->lState->setText(kNoKioskPorts);
        qDebug().noquote() << QStringLiteral("Connect on USB: ") + kNoKioskPorts;
        ui->gbConnection->setEnabled(true);
        return;
    }
    ui->pbConnect->setText(QStringLiteral("Connecting"));
    UpdateCommsSettings();
    QMetaObject::invokeMethod(manager.get(), "AutoConnectToUSB");
}

void MainWindow::CommsAttemptingConnection()
{
    // No kiosk is polled while a link opens: what the panel said of the last attempt goes.
    linkLostText.clear();
    ClearStatusFields();
    ui->gbConnection->setEnabled(false);
    ui->pbConnect->setText(QStringLiteral("Connecting"));
}

void MainWindow::CommsConnected()
{
    const auto manager = kiosk.Manager();
    ui->gbConnection->setEnabled(true);
    ui->pbConnect->setText(QStringLiteral("Disconnect"));
    if (manager)
        ui->cbComPort->setCurrentText(manager->Settings().SerialPortName());
    UpdateConnectionWidgets(true);
    SaveSettings();
    icon->ShowStill(true);
    CommsTransactionStopped();
    if (manager) {
        const Database::TDeviceState device = manager->DeviceState();
        if (!device.Serial().isEmpty())
            PublishDeviceList(device);
    }
}

void MainWindow::CommsDisconnected()
{
    // While closing, the close handler waits for the link itself.
    if (closing)
        return;
    ui->pbConnect->setText(QStringLiteral("Connect"));
    ui->gbConnection->setEnabled(true);
    UpdateConnectionWidgets(false);
    CommsTransactionStopped();
    icon->ShowStill(false);
    if (comPortListStale)
        cbCOMPortUpdate();
}

void MainWindow::CommsError(int errorCode, QString errorString)
{
    if (errorCode == TCommsBase::ErrorLinkLost) {
        // As a dropped link, without a box: the panel says why.
        linkLostText = errorString;
        ui->lState->setText(linkLostText);
    } else if (errorCode != TCommsBase::ErrorLostConnection) {
        QString text = errorString;
        if (errorCode == TCommsBase::ErrorLoginFailed
            && (text.contains(QLatin1String("password incorrect"), Qt::CaseInsensitive)
                || text.contains(QLatin1String("unknown error"), Qt::CaseInsensitive)))
            text += QStringLiteral(".\n\nCheck password on Setup tab");
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Error"), text,
                       QMessageBox::Ok);
    }
    // A link still open after the report (its close comes after a refused login) keeps its
    // Disconnect; its Disconnected report follows.
    ShowLinkState();
}

void MainWindow::ShowLinkState()
{
    const auto manager = kiosk.Manager();
    if (!manager || !manager->LinkOpenOrOpening()) {
        CommsDisconnected();
        return;
    }
    ui->pbConnect->setText(QStringLiteral("Disconnect"));
    ui->gbConnection->setEnabled(true);
    UpdateConnectionWidgets(true);
}

void MainWindow::LoadSettings()
{
    const auto settings = GetSettings();
    if (!settings) {
        show();
        return;
    }
    // A window saved on a screen that is gone opens at its smallest, centred. Qt would move
    // such a window partly into view itself, so the saved place is checked before restoring.
    const QByteArray geometry = settings->Geometry();
    const QRect saved = SavedNormalGeometry(geometry);
    if (saved.isValid() && !QGuiApplication::screenAt(saved.center())) {
        if (QScreen *primary = QGuiApplication::primaryScreen())
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, minimumSize(),
                                            primary->availableGeometry()));
    } else {
        restoreGeometry(geometry);
    }
    show();

    ui->cbFullscreen->setChecked(isFullScreen());
    ui->cbTouchGUI->setChecked(settings->TouchStyle());
    ui->cbOnScreenKeyboard->setChecked(settings->OnScreenKeyboard());
    ui->cbAutoLogFolderDate->setChecked(settings->AutoLogFolderDate());
    // A password that cannot be read is not shown as a number it is not: the page keeps the
    // kiosk's default, says why, and the stored one stays until the user enters another.
    int password = 0;
    QString reason;
    passwordUnread = !settings->Password(password, &reason);
    if (!passwordUnread)
        ui->sbKVLoginPassword->setValue(password);
    ShowPasswordState(passwordUnread ? reason : QString());
    ui->cbEncryption->setChecked(settings->UserListEncryption());
    ui->cbUseDatabase->setChecked(settings->DatabaseEnabled());
    ui->pbDBConnections->setEnabled(settings->DatabaseEnabled());
    ShowDatabaseState();

    ui->cbSyncImages->clear();
    for (int option = 0; option < 3; ++option)
        ui->cbSyncImages->addItem(LogImageOptionName(option));
    ui->cbSyncImages->setCurrentIndex(settings->SyncImages());
    PushLoginPassword(kiosk.Manager(), ui->sbKVLoginPassword->value());

    ui->cbConnectionMethod->clear();
    ui->cbConnectionMethod->addItems(TCommsManager::LinkTypeNames());
    ui->cbConnectionMethod->setCurrentText(settings->ConnectionMethod());
    cbCOMPortUpdate();
}

void MainWindow::SaveSettings()
{
    const auto settings = GetSettings();
    const auto manager = kiosk.Manager();
    if (!settings)
        return;
    bool written = settings->SetConnectionMethod(ui->cbConnectionMethod->currentText());
    const int type = manager ? manager->Settings().LinkType() : -1;
    if (type == TCommsManagerSettings::LinkComPort) {
        written = settings->SetSerialPort(ui->cbComPort->currentText()) && written;
    } else if (type == TCommsManagerSettings::LinkEthernet) {
        QStringList addresses;
        for (int i = 0; i < ui->cbComPort->count(); ++i) {
            const QString entry = ui->cbComPort->itemText(i);
            if (!entry.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
                addresses << entry;
        }
        written = settings->SetIPAddresses(addresses) && written;
    }
    written = settings->SetAutoLogFolderDate(ui->cbAutoLogFolderDate->isChecked()) && written;
    written = settings->SetGeometry(saveGeometry()) && written;
    const int password = ui->sbKVLoginPassword->value();
    if (!passwordUnread) {
        QString reason;
        ShowPasswordState(settings->SetPassword(password, &reason) ? QString() : reason);
    }
    written = settings->SetSyncImages(ui->cbSyncImages->currentIndex()) && written;
    ReportSettingsWrite(written);
    PushLoginPassword(manager, password);
}

void MainWindow::ShowPasswordState(const QString &problem)
{
    passwordProblem = problem;
    QStringList lines;
    if (!problem.isEmpty())
        lines << problem + QStringLiteral(".\nKestrova logins use the password shown.");
    if (!writtenPasswordNote.isEmpty())
        lines << writtenPasswordNote;
    ui->lPasswordState->setText(lines.join(QLatin1Char('\n')));
    ui->lPasswordState->setVisible(!lines.isEmpty());
}

void MainWindow::LoginPasswordWritten(bool certain)
{
    writtenPasswordNote
        = certain ? QStringLiteral("The kiosk's password for this login was changed from this "
                                   "program.\nEnter the new one here to connect with it next "
                                   "time.")
                  : QStringLiteral("The kiosk's password for this login may have been changed "
                                   "from this program.\nIf the next connect is refused, enter "
                                   "the new one here.");
    ShowPasswordState(passwordProblem);
}

void MainWindow::ReportSettingsWrite(bool written)
{
    const auto settings = GetSettings();
    if (written || settingsErrorShown || !settings)
        return;
    settingsErrorShown = true;
    settingsError = settings->WriteError()
                    + QStringLiteral(".\n\nSettings changed now last only until the program ends.");
    // Said once the window stands, not during its construction.
    if (initialised)
        ShowSettingsError();
}

void MainWindow::ShowSettingsError()
{
    const QString text = std::exchange(settingsError, QString());
    if (!text.isEmpty())
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Settings Error"), text,
                       QMessageBox::Ok);
}

} // namespace Kestrova::Utility
