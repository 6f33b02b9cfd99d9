/*
 * Runs the diagnostics page, which shows a kiosk's live state and sends it commands. Data arrives
 * by two paths: the manager's signals push status and diagnostics into UpdateFormStatus and
 * UpdateFormDiagnostics, while the poll timer reads the config items, certificate and platform
 * once each time refresh is set. Requests and button handlers go through the shared operation
 * state, so a tick does not start on top of one that is still waiting. SetComms attaches the page
 * to a kiosk and SetActive lets the ticks work; a disconnect blanks the page and arms the editors
 * to be filled again.
 */
#include "diagnostics/TDiagnosticsForm.h"

#include "ui_TDiagnosticsForm.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"
#include "devicelib/bcd.h"
#include "devicelib/calendar.h"
#include "diagnostics/KeyboardFilter.h"
#include "diagnostics/TFactoryWindows.h"
#include "foundation/TKVUSettings.h"
#include "foundation/sharedfunctions.h"
#include "logs/TLogReportForm.h"
#include "records/kioskitems.h"

#include <QDebug>
#include <QDesktopServices>
#include <QHeaderView>
#include <QHostAddress>
#include <QRegExp>
#include <QRegExpValidator>
#include <QSslCertificate>
#include <QTableWidgetItem>
#include <QUrl>

namespace Kestrova::Utility {

namespace {

// File on the kiosk, not on the PC; UpdateTimeout fetches it with FileRead.
const QString kCertificatePath = QStringLiteral("sd://server.crt");

// A 24-bit BCD date item as the label shows it, and the date it holds when it is a real one.
QString BcdDateText(quint32 value, QDate *date = nullptr)
{
    TDeviceDate deviceDate;
    Bcd24ToDate(value, deviceDate);
    // The caller's date becomes a null QDate when the item holds no real date, so isValid() tells
    // the two cases apart. The returned text is formatted from the decoded fields in either case.
    if (date)
        *date = IsValidDate(deviceDate) ? QDate(deviceDate.year, deviceDate.month, deviceDate.day)
                                        : QDate();
    return FormatDeviceDate(deviceDate);
}

QString OnOff(bool on)
{
    return on ? QStringLiteral("On") : QStringLiteral("Off");
}

// A code outside 0 to 11, such as -1, gives a blank, not an empty text.
QString KeypadText(int code)
{
    if (code >= 0 && code <= 9)
        return QString::number(code);
    if (code == 10)
        return QStringLiteral("*");
    if (code == 11)
        return QStringLiteral("#");
    return QStringLiteral(" ");
}

QString MacAddressText(quint32 high, quint32 low)
{
    // Only the low 16 bits of the high word count; they form the first two of the six bytes. High
    // 0x0012 and low 0x3456789A give 00-12-34-56-78-9A. The widening to 64 bits must come before
    // the shift by 32, which a 32-bit value could not take.
    const quint64 address = (quint64(high & 0xFFFFu) << 32) | low;
    QStringList bytes;
    for (int shift = 40; shift >= 0; shift -= 8)
        bytes << QStringLiteral("%1")
                     .arg((address >> shift) & 0xFFu, 2, 16, QLatin1Char('0'))
                     .toUpper();
    return bytes.join(QLatin1Char('-'));
}

// QHostAddress takes the number in host order, so its most significant byte becomes the first
// group.
QString AddressText(quint32 value)
{
    return QHostAddress(value).toString();
}

} // namespace

// The keyboard filter, the validator and the factory windows are children of the form, which
// deletes them; the report window and the ui object belong to their unique pointers.
TDiagnosticsForm::TDiagnosticsForm(QWidget *parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::DiagnosticsForm>()),
      lastStatus(QString()),
      lastDiagnostics(QString()),
      reportWindow(std::make_unique<TLogReportForm>()),
      keyboardFilter(new KeyboardFilter(this)),
      addressValidator(new QRegExpValidator(this))
{
    ui->setupUi(this);

    connect(&pollTimer, &QTimer::timeout, this, &TDiagnosticsForm::UpdateTimeout);
    // The timer runs from the start, but UpdateTimeout does nothing until SetActive has made the
    // page active and SetComms has supplied a manager.
    pollTimer.start(TickIntervalMs);

    active = false;
    SetEditorRanges();
    ResetLiveValues();
    ResetStatusValues();
    ResetConfigFields();
    ShowServerCertificate(QByteArray());

    // Makes the first valid diagnostics fill the editors.
    reloadEditors = true;
    reloadBarometer = false;
    lastFirmware.clear();

    ConnectWidgets();
    SetUpCommands();

    ui->lFirmwareLink->setTextFormat(Qt::RichText);
    // With external links off, a click arrives as linkActivated and passes the scheme test in
    // OpenFirmwareLink. The address is HTML-escaped because it stands inside an attribute of rich
    // text.
    ui->lFirmwareLink->setOpenExternalLinks(false);
    ui->lFirmwareLink->setText(QStringLiteral("Find the latest firmware <a href=\"%1\">here</a>.")
                                   .arg(FirmwarePageLink().toHtmlEscaped()));
    connect(ui->lFirmwareLink, &QLabel::linkActivated, this, &TDiagnosticsForm::OpenFirmwareLink);

    // Keys typed into this field go to the kiosk through KeyPressed and do not appear in the
    // field.
    ui->leCursorControl->installEventFilter(keyboardFilter);
    connect(keyboardFilter, &KeyboardFilter::key_pressed, this, &TDiagnosticsForm::KeyPressed);

    factoryWindows = new TFactoryWindows(this);
    connect(ui->pMFC, &QPushButton::clicked, factoryWindows, &TFactoryWindows::OpenFlowBench);
    connect(ui->pQATests, &QPushButton::clicked, factoryWindows, &TFactoryWindows::OpenQATester);
}

TDiagnosticsForm::~TDiagnosticsForm() = default;

// May be called again for another kiosk. The old connections are cut first; otherwise signals from
// the previous manager would still change the page, or one manager would be handled twice. The
// context may hold no manager, in which case nothing is connected and factory access is withdrawn.
void TDiagnosticsForm::SetComms(TKioskContext context)
{
    for (const QMetaObject::Connection &connection : qAsConst(kioskConnections))
        disconnect(connection);
    kioskConnections.clear();
    kiosk = std::move(context);
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (manager) {
        kioskConnections << connect(manager.get(), &TCommsConnectionManager::StatusChanged, this,
                                    &TDiagnosticsForm::UpdateFormStatus);
        kioskConnections << connect(manager.get(), &TCommsConnectionManager::DiagnosticsChanged,
                                    this, &TDiagnosticsForm::UpdateFormDiagnostics);
        kioskConnections << connect(manager.get(), &TCommsManager::Connected, this,
                                    &TDiagnosticsForm::CommsConnected);
        kioskConnections << connect(manager.get(), &TCommsManager::Disconnected, this,
                                    &TDiagnosticsForm::CommsDisconnected);
        // A login opens the factory functions at once, while the image removal talks to the kiosk
        // and is therefore run as an operation.
        kioskConnections << connect(
            manager.get(), &TCommsConnectionManager::LoggedIn, this, [this] {
                UpdateFactoryAccess(true);
                operation.Run(TOperation::Command, [this] { RemoveUncheckedFirmwareImage(); });
            });
        // Separate from CommsDisconnected, which goes through WhenIdle: factory access ends
        // directly with the signal and does not depend on a running operation.
        kioskConnections << connect(manager.get(), &TCommsManager::Disconnected, this,
                                    [this] { UpdateFactoryAccess(false); });
    }
    // A manager that is already logged in will not emit LoggedIn for this page, so the present
    // state is taken over here.
    UpdateFactoryAccess(manager && manager->IsLoggedIn());
    factoryWindows->SetComms(kiosk);
}

// Called once, from the constructor, because these connections do not depend on the kiosk; a
// second call would make each click run its handler twice.
void TDiagnosticsForm::ConnectWidgets()
{
    // Every button and switch talks to the kiosk: each is an operation of the page.
    const auto command = [this](auto slot) { return AsOperation(TOperation::Command, slot); };
    connect(ui->pBuildDateWrite, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WriteBuildDate));
    connect(ui->pCalFactorWrite, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WriteCalFactor));
    connect(ui->pBarometerWrite, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WriteBarometricPressure));
    connect(ui->pSerialNoWrite, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WriteSerialNo));
    connect(ui->pShortTermGainWrite, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WriteShortTermGain));
    connect(ui->pTestCountReset, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::ResetTestCount));
    connect(ui->pServiceDateReset, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::ResetServiceDate));
    connect(ui->pClearCoinCount, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::ClearCoinCount));
    connect(ui->pClearSDLog, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::ClearSDLogClicked));
    connect(ui->pClearInternalLog, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::ClearInternalLogClicked));
    connect(ui->pWritePCTimeCalibrate, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WritePCTimeAndCalibrate));
    connect(ui->pWritePCTime, &QPushButton::clicked, this, command(&TDiagnosticsForm::WritePCTime));
    connect(ui->pWriteManualTime, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WriteManualTime));
    connect(ui->pWriteRTCComp, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WriteRTCComp));
    connect(ui->pWriteIP, &QPushButton::clicked, this, command(&TDiagnosticsForm::WriteIPAddress));
    connect(ui->pWriteSubnet, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WriteIPSubnet));
    connect(ui->pWriteGateway, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::WriteIPGateway));
    connect(ui->pWriteDNS, &QPushButton::clicked, this, command(&TDiagnosticsForm::WriteIPDNS));
    connect(ui->pSDCardTest, &QPushButton::clicked, this, command(&TDiagnosticsForm::TestSDCard));
    connect(ui->pPrinterTest, &QPushButton::clicked, this, command(&TDiagnosticsForm::TestPrinter));
    connect(ui->pCameraTest, &QPushButton::clicked, this, command(&TDiagnosticsForm::TestCamera));
    connect(ui->pWriteGasPPM, &QPushButton::clicked, this, command(&TDiagnosticsForm::WriteGasPPM));
    connect(ui->pClearErrors, &QPushButton::clicked, this, command(&TDiagnosticsForm::ClearErrors));
    connect(ui->pClearImages, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::ClearImagesClicked));
    connect(ui->pCalibrate, &QPushButton::clicked, this, command(&TDiagnosticsForm::Calibrate));
    // The firmware update and the restart carry their own operation kinds, which sets them apart
    // from ordinary commands.
    connect(ui->pUpdateFirmware, &QPushButton::clicked, this,
            AsOperation(TOperation::FirmwareUpdate, &TDiagnosticsForm::UpdateFirmware));
    connect(ui->pRestartUnit, &QPushButton::clicked, this,
            AsOperation(TOperation::Restart, &TDiagnosticsForm::RestartUnitPressed));
    // The check boxes use clicked, which Qt emits for the user's action but not for setChecked.
    // UpdateFormDiagnostics and UpdateConfigFields can thus show the kiosk's state without sending
    // it back as a command.
    connect(ui->cbFCShort, &QCheckBox::clicked, this,
            command(&TDiagnosticsForm::SetFuelCellShortState));
    connect(ui->cbBeeper, &QCheckBox::clicked, this, command(&TDiagnosticsForm::SetBeeperState));
    connect(ui->cbPump, &QCheckBox::clicked, this, command(&TDiagnosticsForm::SetPumpState));
    connect(ui->cbAutoCal, &QCheckBox::clicked, this, command(&TDiagnosticsForm::SetAutoCalState));
    connect(ui->cbSpareOut, &QCheckBox::clicked, this,
            command(&TDiagnosticsForm::SetSpareOutputState));
    connect(ui->cbCoins, &QCheckBox::clicked, this, command(&TDiagnosticsForm::SetCoinState));
    connect(ui->cbCoinInhibit, &QCheckBox::clicked, this,
            command(&TDiagnosticsForm::SetCoinInhibitState));
    connect(ui->cbDaylightSavings, &QCheckBox::clicked, this,
            command(&TDiagnosticsForm::SetDaylightSavingsState));
    connect(ui->pbServerCertificateSet, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::SetServerCertificate));
    connect(ui->pbServerCertificateClear, &QPushButton::clicked, this,
            command(&TDiagnosticsForm::ClearServerCertificate));
}

// Takes a snapshot that stays the same if the editors are blanked or refilled later, for example
// by a disconnect. Numbers are in the units of the editors, not in the raw scale of the config
// items: a calibration factor reads 1.2345, not 12345.
TDiagnosticsForm::TEditorValues TDiagnosticsForm::ReadEditors() const
{
    TEditorValues values;
    values.serial = ui->leSerialNo->text();
    values.buildDate = ui->deBuildDate->date();
    values.calFactor = ui->dsbCalFactor->value();
    values.shortTermGain = ui->dsbShortTermGain->value();
    values.gasPPM = ui->dsbGasPPM->value();
    values.barometer = ui->sbBarometer->value();
    values.manualDateTime = ui->dteManualDateTime->dateTime();
    values.rtcCompensation = ui->sbRTCComp->value();
    values.address = ui->leIPAddress->text();
    values.subnet = ui->leIPSubnet->text();
    values.gateway = ui->leIPGateway->text();
    values.dns = ui->leIPDNS->text();
    return values;
}

void TDiagnosticsForm::SetEditorRanges()
{
    // The placeholder shown for an empty serial number has the same eight characters.
    ui->leSerialNo->setMaxLength(8);
    // In pascals, the unit of the live barometer label. A reading outside the range is brought to
    // the nearer limit when it is put into the editor.
    ui->sbBarometer->setRange(35000, 114000);
    // The limits come from the config item, so the editor accepts what the item allows. Decimals
    // must be set before the range: the spin box rounds its limits to the current decimals, and
    // with the default two a limit of 0.0005 would be lost.
    const TConfigItem calFactor(17);
    ui->dsbCalFactor->setDecimals(4);
    ui->dsbCalFactor->setRange(calFactor.Minimum() / 10000.0, calFactor.Maximum() / 10000.0);
    const TConfigItem shortTermGain(8);
    ui->dsbShortTermGain->setDecimals(3);
    ui->dsbShortTermGain->setRange(shortTermGain.Minimum() / 1000.0,
                                   shortTermGain.Maximum() / 1000.0);
    ui->sbRTCComp->setRange(-1000, 1000);
    const TConfigItem gasPPM(1);
    ui->dsbGasPPM->setDecimals(1);
    ui->dsbGasPPM->setSingleStep(0.1);
    ui->dsbGasPPM->setRange(gasPPM.Minimum() / 10.0, gasPPM.Maximum() / 10.0);
}

// Replaces the source of the current time; an empty clock returns to the system's. The time serves
// as the starting value of the manual time editor and as the build date when the kiosk holds no
// valid one.
void TDiagnosticsForm::SetClock(TClock newClock)
{
    clock = std::move(newClock);
}

QDateTime TDiagnosticsForm::Now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

// Requests a new read on hiding as well as on showing. The read itself waits for a tick on an
// active page, so hiding the page sends nothing.
void TDiagnosticsForm::SetActive(bool isActive)
{
    refresh = true;
    active = isActive;
    ui->lEmailConnectivity->clear();
}

void TDiagnosticsForm::CommsConnected()
{
    // Waits for the page to be idle because UpdateTimeout returns at once during an operation. The
    // direct call saves waiting for the next timer tick; on an inactive page it does nothing and
    // refresh stays set for later.
    operation.WhenIdle([this] {
        refresh = true;
        UpdateTimeout();
    });
}

void TDiagnosticsForm::CommsDisconnected()
{
    // The fields are blanked through WhenIdle, so a handler that is still waiting for its answer
    // does not have the page cleared under it.
    operation.WhenIdle([this] {
        ResetLiveValues();
        ResetStatusValues();
        ResetConfigFields();
        ShowServerCertificate(QByteArray());
        // The next connection may be to another unit, so its first valid diagnostics must fill the
        // editors anew.
        reloadEditors = true;
        platform = TPlatform();
    });
}

// Used for a lost connection and also for diagnostics that are not valid, which is why the text
// Disconnected is set here.
void TDiagnosticsForm::ResetLiveValues()
{
    ui->lComms->setText(QStringLiteral("Disconnected"));
    for (QLabel *label :
         {ui->lSerialNo,      ui->lLogPointer,  ui->lFirmware,      ui->lBootloader, ui->lUnitDate,
          ui->lUnitTime,      ui->lRTCComp,     ui->lRTCLastSet,    ui->lKeypad,     ui->lFuelCell,
          ui->lFuelCellShort, ui->lPressure,    ui->lUSBVoltage,    ui->lBarometer,  ui->lAltitude,
          ui->lTemperature,   ui->lBeeper,      ui->lPump,          ui->lAutoCal,    ui->lSpareOut,
          ui->lSpareInput1,   ui->lSpareInput2, ui->lCoinTestCount, ui->lCoinInhibit})
        label->clear();
    ui->leSerialNo->clear();
    ui->sbBarometer->clear();
    ui->sbRTCComp->clear();
    // The remembered flags must be zeroed together with the lists. Otherwise a reconnect with the
    // same flags would look unchanged and the lists would stay empty.
    lastErrorFlags = 0;
    lastStatusFlags = 0;
    ui->lwErrors->clear();
    ui->lwStatus->clear();
    ui->lEmailConnectivity->clear();
    // Undoes the lock that UpdateFormDiagnostics sets while the kiosk is connected to its server.
    ui->gbDateTime->setEnabled(true);
}

// Leaves lNumberOfTests alone: a status writes that label too, but it is cleared with the config
// fields.
void TDiagnosticsForm::ResetStatusValues()
{
    for (QLabel *label :
         {ui->lState, ui->lTestState, ui->lLastOutcome, ui->lErrorState, ui->lLastResult,
          ui->lCoinTotal, ui->lSDCardTestResult, ui->lPrintTestResult, ui->lCameraTestResult})
        label->clear();
}

void TDiagnosticsForm::ResetConfigFields()
{
    for (QLabel *label : {ui->lBuildDate, ui->lCalibrationDate, ui->lNumberOfTests, ui->lCalFactor,
                          ui->lShortTermGain, ui->lServiceDate})
        label->clear();
    ui->dsbCalFactor->clear();
    ui->dsbShortTermGain->clear();
    ui->dsbGasPPM->clear();
    // Four groups of 0 to 255 separated by dots. Leading zeros pass, as in 001, while 256 fails:
    // the first two alternatives exclude it and the third takes at most two digits after a leading
    // 2. The validator limits typing only; setText in UpdateConfigFields bypasses it. All four
    // editors share the one object.
    addressValidator->setRegExp(
        QRegExp(QStringLiteral("\\b(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}"
                               "(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\b"),
                Qt::CaseSensitive));
    for (QLineEdit *edit : {ui->leIPAddress, ui->leIPSubnet, ui->leIPGateway, ui->leIPDNS}) {
        edit->setValidator(addressValidator);
        edit->clear();
    }
    ui->leMACAddress->clear();
}

// One tick does one of two jobs: while refresh is set it reads the config items, the certificate
// and the platform; otherwise it asks for the result e-mail. The first job ends with a return, so
// the two do not share a tick.
void TDiagnosticsForm::UpdateTimeout()
{
    // A tick that comes while the page's own requests wait would stack another request and
    // another local event loop on them; the next tick comes soon enough.
    if (!active || !operation.IsIdle())
        return;
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager)
        return;
    // Held until the function returns by whichever path, so a timer tick delivered while a request
    // waits finds the page busy.
    const TOperationState<TOperation>::TScope tick(operation, TOperation::Tick);
    if (refresh) {
        // Returns with refresh still set, so the read takes place on the first tick after the
        // login.
        if (!manager->IsLoggedIn())
            return;
        // Cleared first: a tick that runs while these requests wait does not read again.
        refresh = false;
        TConfigItems items;
        // Read into a local first: a failed request leaves the previous items and the shown fields
        // as they were.
        if (manager->GetAllConfigItems(items).Success()) {
            configItems = items;
            UpdateConfigFields();
        } else {
            qDebug() << "Failed to read config items";
        }
        const TCommsManagerResult certificate = manager->FileRead(kCertificatePath, 0);
        // Only the kiosk's word that it has no such file says there is none.
        if (certificate.Success() || TCommsAPI::FileAbsent(certificate))
            ShowServerCertificate(certificate.Success() ? certificate.Data() : QByteArray());
        else
            ShowCertificateRows({{QStringLiteral("Certificate not read"), QString()}});
        TPlatform read;
        // A failed read resets the platform to its default, so the value of an earlier unit is not
        // kept.
        platform = manager->GetPlatform(read).Success() ? read : TPlatform();
        return;
    }
    // Older firmware is not asked at all and the label stays blank. A failure shows the kiosk's
    // own error text.
    if (VersionAtLeast(lastDiagnostics.Firmware(), QStringLiteral("1.0805"))) {
        const TCommsManagerResult result = manager->SendLastResultEmail();
        ui->lEmailConnectivity->setText(result.Success() ? QStringLiteral("Email Sent Successfully")
                                                         : result.DeviceErrorString());
    }
}

void TDiagnosticsForm::UpdateConfigFields()
{
    QDate buildDate;
    ui->lBuildDate->setText(BcdDateText(configItems.Value(ItemBuildDate), &buildDate));
    // An invalid date would leave the editor without a sensible start, so today's date is offered;
    // the label beside it still shows what the kiosk holds.
    ui->deBuildDate->setDate(buildDate.isValid() ? buildDate : Now().date());
    ui->lCalibrationDate->setText(BcdDateText(configItems.Value(ItemCalibrationDate)));
    ui->lServiceDate->setText(BcdDateText(configItems.Value(ItemServiceDate)));
    ui->lNumberOfTests->setText(QString::number(configItems.Value(ItemTestCount)));
    // The items are whole numbers in fixed scales: ten-thousandths for the calibration factor,
    // thousandths for the short-term gain and tenths for the gas value. Raw 12345 is shown as
    // 1.2345, raw 1500 as 1.500 and raw 82 as 8.2. The divisors must match those in
    // SetEditorRanges.
    const double calFactor = configItems.Value(ItemCalFactor) / 10000.0;
    ui->lCalFactor->setText(QString::number(calFactor, 'f', 4));
    ui->dsbCalFactor->setValue(calFactor);
    const double shortTermGain = configItems.Value(ItemShortTermGain) / 1000.0;
    ui->lShortTermGain->setText(QString::number(shortTermGain, 'f', 3));
    ui->dsbShortTermGain->setValue(shortTermGain);
    ui->dsbGasPPM->setValue(configItems.Value(ItemGasPpm) / 10.0);
    ui->cbDaylightSavings->setChecked(configItems.DaylightSaving());

    ui->leMACAddress->setEnabled(false);
    // With a dynamic address the four fields only display: they are disabled and their write
    // buttons hidden. Both are set in either case, so switching back to a fixed address restores
    // them.
    const bool dhcp = configItems.DynamicIP();
    for (QLineEdit *edit : {ui->leIPAddress, ui->leIPSubnet, ui->leIPGateway, ui->leIPDNS})
        edit->setEnabled(!dhcp);
    for (QPushButton *button : {ui->pWriteIP, ui->pWriteSubnet, ui->pWriteGateway, ui->pWriteDNS})
        button->setVisible(!dhcp);

    ui->leMACAddress->setText(
        MacAddressText(configItems.Value(ItemMACHigh), configItems.Value(ItemMACLow)));
    ui->leIPAddress->setText(AddressText(configItems.Value(ItemIPAddress)));
    ui->leIPSubnet->setText(AddressText(configItems.Value(ItemIPSubnet)));
    ui->leIPGateway->setText(AddressText(configItems.Value(ItemIPGateway)));
    ui->leIPDNS->setText(AddressText(configItems.Value(ItemIPDNS)));
}

// Runs for each DiagnosticsChanged signal. Labels and check boxes follow every valid report, while
// the editors are filled only when reloadEditors or reloadBarometer asks for it, so that typing is
// not overwritten. The report is stored before the validity test, and UpdateTimeout reads the
// firmware version from it.
void TDiagnosticsForm::UpdateFormDiagnostics(Kestrova::TDiagnostics newDiagnostics)
{
    lastDiagnostics = newDiagnostics;
    const TDiagnostics &d = lastDiagnostics;
    if (!d.IsValid()) {
        ResetLiveValues();
        return;
    }
    ui->lComms->setText(QStringLiteral("Connected"));
    ui->lSerialNo->setText(d.Serial());
    ui->lLogPointer->setText(QString::number(d.LogRecord()));
    ui->lFirmware->setText(d.Firmware());

    // The enabled states depend on the version alone, so they are worked out only when it changes.
    if (d.Firmware() != lastFirmware) {
        lastFirmware = d.Firmware();
        const bool restartAndStatus = VersionAtLeast(lastFirmware, QStringLiteral("1.0511"));
        ui->pRestartUnit->setEnabled(restartAndStatus);
        ui->lwStatus->setEnabled(restartAndStatus);
        ui->label_51->setEnabled(restartAndStatus);
        ui->cbDaylightSavings->setEnabled(VersionAtLeast(lastFirmware, QStringLiteral("1.0513")));
    }

    ui->lBootloader->setText(d.Bootloader().isEmpty() ? QStringLiteral("Unknown") : d.Bootloader());
    ui->lUnitDate->setText(d.RTCDate().toString(Qt::TextDate));
    ui->lUnitTime->setText(d.RTCTime().toString(Qt::TextDate));
    ui->lRTCComp->setText(QString::number(d.RTCCompensation())
                          + QStringLiteral(" seconds per 30 days"));
    ui->lRTCLastSet->setText(d.RTCDateLastSet().toString(Qt::TextDate) + QLatin1Char(' ')
                             + d.RTCTimeLastSet().toString(Qt::TextDate));
    ui->lKeypad->setText(KeypadText(d.KeypadButton()));

    ui->lFuelCell->setText(QString::number(d.FuelCell()));
    ui->cbFCShort->setChecked(d.FuelCellShort());
    ui->lFuelCellShort->setText(OnOff(d.FuelCellShort()));
    ui->lPressure->setText(QString::number(d.Pressure()));
    ui->lUSBVoltage->setText(QString::number(d.USBVRG()));
    ui->lBarometer->setText(QString::number(d.Barometer()) + QStringLiteral(" pascals"));
    ui->lAltitude->setText(QString::number(d.Altitude()) + QStringLiteral(" metres"));
    // The reading is in tenths of a degree: 253 is shown as 25.3 celsius.
    ui->lTemperature->setText(QString::number(d.Temperature() / 10.0, 'f', 1)
                              + QStringLiteral(" celsius"));

    ui->cbBeeper->setChecked(d.Beeper());
    ui->lBeeper->setText(OnOff(d.Beeper()));
    ui->cbPump->setChecked(d.Pump());
    ui->lPump->setText(OnOff(d.Pump()));
    ui->cbAutoCal->setChecked(d.AutoCal());
    ui->lAutoCal->setText(OnOff(d.AutoCal()));
    ui->cbSpareOut->setChecked(d.SpareOut());
    ui->lSpareOut->setText(OnOff(d.SpareOut()));
    ui->lSpareInput1->setText(OnOff(d.SpareIn1()));
    ui->lSpareInput2->setText(OnOff(d.SpareIn2()));

    ui->cbCoins->setChecked(d.CoinEnabled());
    ui->lCoinTestCount->setText(QString::number(d.CoinSum()));
    ui->cbCoinInhibit->setChecked(d.CoinInhibit());
    ui->lCoinInhibit->setText(OnOff(d.CoinInhibit()));

    // The list is rebuilt only when the flags differ, because clearing it on each report would
    // lose the user's selection and scroll position.
    if (d.ErrorFlags() != lastErrorFlags) {
        ui->lwErrors->clear();
        ui->lwErrors->addItems(ErrorFlagNames(d.ErrorFlags()));
        lastErrorFlags = d.ErrorFlags();
    }
    if (d.StatusFlags() != lastStatusFlags) {
        ui->lwStatus->clear();
        ui->lwStatus->addItems(StatusFlagNames(d.StatusFlags()));
        lastStatusFlags = d.StatusFlags();
    }
    // The date and time controls are locked while the kiosk has its server connection.
    ui->gbDateTime->setEnabled(!d.ServerConnected());

    if (reloadEditors) {
        reloadEditors = false;
        // The barometer editor has its own flag because the first report may still carry a reading
        // of 0. It then stays armed until a positive reading arrives, while the other editors are
        // filled now.
        reloadBarometer = true;
        ui->leSerialNo->setText(d.Serial().isEmpty() ? QStringLiteral("XXXXXXXX") : d.Serial());
        ui->dteManualDateTime->setDateTime(Now());
        ui->sbRTCComp->setValue(d.RTCCompensation());
    }
    if (reloadBarometer && d.Barometer() > 0) {
        reloadBarometer = false;
        ui->sbBarometer->setValue(d.Barometer());
    }
}

// Without settings the last result is shown in a default-constructed unit. The test count shares
// its label with the config item, so whichever arrives last is shown.
void TDiagnosticsForm::UpdateFormStatus(Kestrova::TStatus newStatus)
{
    lastStatus = newStatus;
    if (!lastStatus.IsValid()) {
        ResetStatusValues();
        return;
    }
    ui->lState->setText(lastStatus.StateText());
    ui->lTestState->setText(lastStatus.TestStateText());
    ui->lLastOutcome->setText(lastStatus.LastOutcomeText());
    ui->lErrorState->setText(lastStatus.ErrorStateText());
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const TUnitsOfMeasure unit = settings ? settings->UnitsOfMeasure() : TUnitsOfMeasure();
    ui->lLastResult->setText(lastStatus.LastResult(unit).ToString(1));
    ui->lNumberOfTests->setText(QString::number(lastStatus.TestCount()));
    // A negative count stands for no count and shows as NA; zero is a real total.
    ui->lCoinTotal->setText(lastStatus.CoinCount() < 0 ? QStringLiteral("NA")
                                                       : QString::number(lastStatus.CoinCount()));
}

// Turns PEM bytes into name and value rows. No bytes means no certificate, and bytes that do not
// parse mean an invalid one. The empty case is tested first because empty input also gives a null
// certificate and would be reported as invalid.
void TDiagnosticsForm::ShowServerCertificate(const QByteArray &bytes)
{
    QList<QPair<QString, QString>> rows;
    const QSslCertificate certificate(bytes, QSsl::Pem);
    if (bytes.isEmpty()) {
        rows.append({QStringLiteral("No Certificate loaded"), QString()});
    } else if (certificate.isNull()) {
        rows.append({QStringLiteral("Certificate Invalid"), QString()});
    } else {
        const auto first = [](const QStringList &values) {
            return values.isEmpty() ? QString() : values.first();
        };
        // A self-signed certificate names itself as issuer, so those rows would repeat the
        // subject. For others the label Common Name can appear twice, first for the issuer and
        // then for the subject.
        if (!certificate.isSelfSigned()) {
            const QStringList issuerOrg = certificate.issuerInfo(QSslCertificate::Organization);
            if (!issuerOrg.isEmpty())
                rows.append({QStringLiteral("Issuer Org"), first(issuerOrg)});
            const QStringList issuerName = certificate.issuerInfo(QSslCertificate::CommonName);
            if (!issuerName.isEmpty())
                rows.append({QStringLiteral("Common Name"), first(issuerName)});
        }
        const QStringList subjectOrg = certificate.subjectInfo(QSslCertificate::Organization);
        if (!subjectOrg.isEmpty())
            rows.append({QStringLiteral("Subject Org"), first(subjectOrg)});
        const QStringList subjectName = certificate.subjectInfo(QSslCertificate::CommonName);
        // The validity dates are listed only along with a subject name.
        if (!subjectName.isEmpty()) {
            rows.append({QStringLiteral("Common Name"), first(subjectName)});
            rows.append(
                {QStringLiteral("Valid From"), certificate.effectiveDate().toString(Qt::TextDate)});
            rows.append(
                {QStringLiteral("Valid To"), certificate.expiryDate().toString(Qt::TextDate)});
        }
    }

    ShowCertificateRows(rows);
}

void TDiagnosticsForm::ShowCertificateRows(const QList<QPair<QString, QString>> &rows)
{
    QTableWidget *table = ui->twServerCertDetails;
    // clear() empties the cells but keeps the rows, so the count is set to 0 separately. An empty
    // list therefore leaves a table without rows.
    table->clear();
    table->setRowCount(0);
    if (rows.isEmpty())
        return;
    table->setRowCount(rows.size());
    table->setColumnCount(2);
    for (int row = 0; row < rows.size(); ++row) {
        // The table takes ownership of the items and deletes them on the next clear().
        table->setItem(row, 0, new QTableWidgetItem(rows.at(row).first));
        table->setItem(row, 1, new QTableWidgetItem(rows.at(row).second));
    }
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeColumnsToContents();
}

// Sends one key as a button press, with the Qt key code as the filter reported it. Without a
// logged-in manager the key is dropped, and a failed press is only logged.
void TDiagnosticsForm::KeyPressed(int key, bool shift)
{
    operation.Run(TOperation::Command, [this, key, shift] {
        const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
        if (!manager || !manager->IsLoggedIn())
            return;
        const TCommsManagerResult result = manager->PressButton(key, shift);
        if (!result.Success())
            qDebug().noquote() << "Diagnostics button press error: " + result.ErrorString();
    });
}

// Only http and https reach the desktop's handler; a link with another scheme, or with none, is
// logged and ignored. The scheme is compared in lower case.
void TDiagnosticsForm::OpenFirmwareLink(const QString &link)
{
    const QUrl url(link);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qDebug().noquote() << "Firmware link not opened, not a web address: " + link;
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace Kestrova::Utility
