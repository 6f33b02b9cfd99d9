#include "config/TSystemConfigForm.h"

#include "comms/singletonregistry.h"
#include "devicelib/bcd.h"
#include "foundation/TKVUSettings.h"
#include "foundation/TUnitsOfMeasure.h"
#include "foundation/filesandhosts.h"
#include "foundation/guiutils.h"
#include "foundation/sharedfunctions.h"
#include "records/configitemlimits.h"

#include "ui_TSystemConfigForm.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Kestrova::Utility {

namespace {

// Item numbers of the fields.
enum : quint32 {
    ItemGasTime = 2,
    ItemCalibrationTime = 3,
    ItemInputMode = 4,
    ItemZeroThreshold = 5,
    ItemUnitsOfMeasure = 6,
    ItemPassword = 9,
    ItemPasswordDistributor = 10,
    ItemOperatorPIN = 14,
    ItemVolumeThreshold = 28,
    ItemCoin1 = 29,
    ItemCoinDecimals = 35,
    ItemCoinMax = 36,
    ItemPINLength = 37,
    ItemOptions = 39,
    ItemRange1 = 40,
    ItemRange2 = 41,
    ItemRange3 = 42,
    ItemRange4 = 43,
    ItemMaxResult = 46,
    ItemMaxDays = 47,
    ItemServiceDays = 49,
    ItemFormalOptions = 50,
    ItemRS232Out = 55,
    ItemBaud1 = 57,
    ItemBaud2 = 58,
    ItemBaud3 = 59,
    ItemIButton = 65,
    ItemOutput = 66,
    ItemPartitionRatio = 74,
    ItemInput1 = 76,
    ItemInput2 = 77,
    ItemRS232In = 78,
    ItemPrintLimit = 79,
    ItemFormalPrintLimit = 80,
    ItemIPPort = 83,
    ItemEmailTimeout = 84,
    ItemRange0 = 86,
    ItemCamera = 87,
    ItemPasswordService = 88,
    ItemPurgeTime = 89,
    ItemPhotos = 93,
    ItemPhoto3Delay = 94,
};

// Option bits of item 39.
enum : quint32 {
    OptLogPIN = 0x1,
    OptValidatePIN = 0x2,
    OptShowPIN = 0x4,
    OptPrinterAttached = 0x8,
    OptPrintEnabled = 0x10,
    OptServiceStop = 0x20,
    OptFastRecovery = 0x80,
    OptCoinAttached = 0x100,
    OptKeypadAttached = 0x200,
    OptLogUsername = 0x4000,
    OptUserAccess = 0x8000,
    OptDistributorAccess = 0x10000,
    OptDisableEncryption = 0x20000,
    OptDisableLogin = 0x40000,
    OptCustomResult = 0x80000,
    OptNoAnnualServiceMessage = 0x200000,
    OptDisableInputReply = 0x400000,
    OptNoMirrorLogToSD = 0x1000000,
    OptRelayBoard = 0x2000000,
    OptDynamicIP = 0x8000000,
    OptExtendedPIN = 0x10000000,
};

// Bits of the formal-test word, item 50.
enum : quint32 {
    FormalOperatorPIN = 0x2,
    FormalPrintEnabled = 0x8,
    FormalSubjectPIN = 0x10,
    FormalPrintWitness = 0x20,
    FormalShowWarning = 0x40,
    FormalStartOnEnter = 0x80,
};

// The relay word of items 53, 52, 11, 12 and 13.
enum : quint32 {
    RelaySetpointMask = 0xFFFF,
    RelayEnabled = 1u << 16,
    RelayBelowSetpoint = 1u << 17,
    RelaySequential = 1u << 18,
    RelayToggle = 1u << 19,
    RelayTestInitiated = 1u << 20,
    RelaySecondsShift = 24,
};

// The photo word, item 93.
enum : quint32 {
    Photo1 = 0x1,
    Photo2 = 0x2,
    Photo3 = 0x4,
    PhotoResolution320 = 1u << 30,
    PhotoResolution640 = 1u << 31,
};

// Base units: the top of the relay setpoint range.
constexpr quint32 RelaySetpointMaximum = 13200;

enum : int {
    PortCOM0 = 0,
    PortCOM5 = 4,
    PortLastReal = 5,
    PortOff = 6,
    RelaySpareOutput = 1,
    NoRelay = 5,
    OutputRelay = 1,
    ResolutionHigh = 2,
};

const char *const InputModeNames[] = {"Free Test", "Coin", "Keypad", "Command"};
const char *const SpareInputNames[] = {"Off", "Normal Test", "Formal Test"};
const char *const OutputNames[] = {"Off", "Relay", "On ready", "On Always"};
const char *const BaudNames[] = {"2400", "4800", "9600", "19200", "38400", "57600", "115200", "153600", "230400"};
const char *const PortNames[] = {"COM0", "COM1", "COM2", "COM3", "COM5", "COMUSB"};
const char *const RelayNames[] = {"Beeper", "Spare Output", "Relay Board 1", "Relay Board 2", "Relay Board 3"};
const char *const ResolutionNames[] = {"160x128", "320x240", "640x480"};

// The ports a role may use beyond the general rule. RS232 Out has no entry; RS232 In only
// while "Extended PIN" is on.
struct TPortRule
{
    quint32 item;
    bool extendedPINOnly;
    std::initializer_list<int> ports;
};
const TPortRule PortRules[] = {
    {ItemCamera, false, {2}},
    {ItemIButton, false, {2, 3}},
    {ItemRS232In, true, {2, 3}},
};

template <std::size_t N>
void AddNames(QComboBox *list, const char *const (&names)[N])
{
    for (const char *name : names)
        list->addItem(QString::fromLatin1(name));
}

template <std::size_t N>
void AddNames(QListWidget *model, const char *const (&names)[N])
{
    for (const char *name : names)
        model->addItem(QString::fromLatin1(name));
}

// A value the list has no entry for leaves it without a selection.
void ShowListIndex(QComboBox *list, quint32 value)
{
    list->setCurrentIndex(value < quint32(list->count()) ? int(value) : -1);
}

// Stores the selection; a list without one keeps the held value.
void StoreListIndex(QComboBox *list, TConfigItem &item)
{
    if (list->currentIndex() >= 0)
        item.SetRawValue(quint32(list->currentIndex()));
}

quint32 DecimalText(const QString &text)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

void SetWholeRange(QSpinBox *box, quint32 item)
{
    box->setRange(int(ConfigItemMinimum(item)), int(ConfigItemMaximum(item)));
}

} // namespace

TSystemConfigForm::TSystemConfigForm(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::systemConfigForm>())
{
    server = TServerConfig();
    ui->setupUi(this);

    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    if (settings)
        RenameFileExtensions(settings->ConfigsPath(), QStringLiteral("ini"), QStringLiteral("qzf"));
    ui->lSource->setText(QString());
    if (settings)
        items.SetValue(ItemUnitsOfMeasure, quint32(settings->UnitsOfMeasure().ToInt()));
    ui->lCameraResWarning->hide();

    inputModeModel = AddListModel(ui->cbInputMode);
    AddNames(inputModeModel, InputModeNames);
    connect(ui->cbInputMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TSystemConfigForm::UpdateDynamicItemsInt);
    for (QCheckBox *box : {ui->cbCoinAttached, ui->cbKeypadAttached, ui->cbPrinterAttached, ui->cbDynamicIP})
        connect(box, &QCheckBox::clicked, this, &TSystemConfigForm::UpdateDynamicItems);
    connect(ui->cbPhotoResolution, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TSystemConfigForm::UpdateDynamicItemsInt);

    input1Model = AddListModel(ui->cbInput1);
    input2Model = AddListModel(ui->cbInput2);
    AddNames(input1Model, SpareInputNames);
    AddNames(input2Model, SpareInputNames);
    AddNames(ui->cbOutput, OutputNames);
    connect(ui->cbOutput, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TSystemConfigForm::UpdateDynamicItemsInt);

    for (int unit = 0; unit < UnitTableRows; ++unit)
        ui->cbUnitsOfMeasure->addItem(UnitName(uint8_t(unit)));
    ui->cbUnitsOfMeasure->setCurrentIndex(Unit());
    connect(ui->cbUnitsOfMeasure, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TSystemConfigForm::UnitsOfMeasureIndexChanged);

    for (QComboBox *list : {ui->cbCOMBaud1, ui->cbCOMBaud2, ui->cbCOMBaud3})
        AddNames(list, BaudNames);

    rs232OutModel = AddListModel(ui->cbRS232Out);
    rs232InModel = AddListModel(ui->cbRS232In);
    iButtonModel = AddListModel(ui->cbIButton);
    cameraModel = AddListModel(ui->cbCamera);
    const std::pair<QComboBox *, QListWidget *> portLists[] = {
        {ui->cbRS232Out, rs232OutModel}, {ui->cbRS232In, rs232InModel},
        {ui->cbIButton, iButtonModel}, {ui->cbCamera, cameraModel}};
    for (const auto &[list, model] : portLists) {
        AddNames(model, PortNames);
        model->addItem(QStringLiteral("Off"));
        list->setCurrentIndex(PortOff);
    }
    for (const auto &portList : portLists)
        connect(portList.first, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &TSystemConfigForm::UpdateCommPorts);

    AddNames(ui->cbRelay, RelayNames);
    currentRelay = NoRelay;
    connect(ui->cbRelay, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TSystemConfigForm::RelayIndexChanged);
    for (QRadioButton *button : {ui->rbRelayTestInitiated, ui->rbRelayTestResult})
        connect(button, &QRadioButton::clicked, this, &TSystemConfigForm::UpdateDynamicItems);
    RelayIndexChanged(0);

    connect(ui->pbReadConfig, &QPushButton::clicked, this, &TSystemConfigForm::ReadConfigClicked);
    connect(ui->pbWriteConfig, &QPushButton::clicked, this, &TSystemConfigForm::WriteConfigClicked);
    connect(ui->pbLoadConfig, &QPushButton::clicked, this, &TSystemConfigForm::OpenConfigFileClicked);
    connect(ui->pbSaveConfig, &QPushButton::clicked, this, &TSystemConfigForm::SaveConfigFileClicked);

    AddNames(ui->cbPhotoResolution, ResolutionNames);

    connect(ui->cbValidatePIN, &QCheckBox::toggled, this, &TSystemConfigForm::ValidatePINToggled);
    connect(ui->cbExtendedPIN, &QCheckBox::toggled, this, &TSystemConfigForm::ExtendedPINToggled);

    UpdateUnitsAndRanges();
    ConnectEditSignals();
    UpdateDynamicItems();
    // The page shows the defaults from the start, so a save before any read stores them.
    UpdateConfigFields();
}

QListWidget *TSystemConfigForm::AddListModel(QComboBox *list)
{
    auto *model = new QListWidget(list);
    model->hide();
    list->setModel(model->model());
    return model;
}

int TSystemConfigForm::Unit() const
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return settings ? settings->UnitsOfMeasure().ToInt() : int(items.Value(ItemUnitsOfMeasure) & 0xFF);
}

void TSystemConfigForm::SyncUnitsOfMeasure()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const int unit = int(items.Value(ItemUnitsOfMeasure) & 0xFF);
    if (!settings || settings->UnitsOfMeasure().ToInt() == unit)
        return;
    settings->SetUnitsOfMeasure(TUnitsOfMeasure(uint8_t(unit)));
    emit UnitsOfMeasureChanged();
}

int TSystemConfigForm::EffectiveAccessLevel(int requested, int granted)
{
    return granted == 0 ? requested : std::max(requested, granted);
}

void TSystemConfigForm::SetAccessLevels(int requested, int granted)
{
    requestedLevel = requested;
    grantedLevel = granted;
    UpdateDynamicItems();
}

// ----- conversions -----

void TSystemConfigForm::ConcentrationToField(QDoubleSpinBox *box, quint32 base) const
{
    box->setValue(ToUnit(double(base), uint8_t(Unit())));
}

quint32 TSystemConfigForm::ConcentrationFromField(const QDoubleSpinBox *box, quint32 held) const
{
    const uint8_t unit = uint8_t(Unit());
    // What the field shows for the held value: rounded to its decimals, within its range,
    // as QDoubleSpinBox does. Converting that back could lose a count to the truncation.
    const double heldShown =
        qBound(box->minimum(), QString::number(ToUnit(double(held), unit), 'f', box->decimals()).toDouble(),
               box->maximum());
    if (std::abs(box->value() - heldShown) < 0.5 * std::pow(10.0, -box->decimals()))
        return held;
    return quint32(qint64(std::trunc(FromUnit(box->value(), unit))));
}

void TSystemConfigForm::SetConcentrationRange(QDoubleSpinBox *box, quint32 minimum, quint32 maximum) const
{
    const uint8_t unit = uint8_t(Unit());
    const int decimals = UnitDecimals(unit);
    box->setDecimals(decimals);
    box->setSingleStep(1.0 / std::pow(10.0, decimals));
    box->setMinimum(ToUnit(double(minimum), unit));
    box->setMaximum(ToUnit(double(maximum), unit));
}

int TSystemConfigForm::RelayItem(int relay) const
{
    return RelayIndexToConfigItem(relay);
}

void TSystemConfigForm::RelayWordToForm(quint32 word)
{
    ui->cbRelayEnabled->setChecked(word & RelayEnabled);
    ui->cbRelayToggle->setChecked(word & RelayToggle);
    const auto showPair = [](QRadioButton *set, QRadioButton *clear, bool bit) {
        (bit ? set : clear)->setChecked(true);
        (bit ? clear : set)->setChecked(false);
    };
    showPair(ui->rbRelayTestInitiated, ui->rbRelayTestResult, word & RelayTestInitiated);
    showPair(ui->rbRelayDirectionLT, ui->rbRelayDirectionGOE, word & RelayBelowSetpoint);
    showPair(ui->rbRelaySequential, ui->rbRelayIndividual, word & RelaySequential);
    ConcentrationToField(ui->sbRelaySetpoint, word & RelaySetpointMask);
    ui->sbRelaySeconds->setValue(int(word >> RelaySecondsShift));
}

quint32 TSystemConfigForm::RelayWordFromForm() const
{
    const int relay = currentRelay >= 0 && currentRelay < NoRelay ? currentRelay : ui->cbRelay->currentIndex();
    return RelayWordFromForm(items.Value(quint32(RelayItem(relay))));
}

quint32 TSystemConfigForm::RelayWordFromForm(quint32 held) const
{
    quint32 word = ConcentrationFromField(ui->sbRelaySetpoint, held & RelaySetpointMask) & RelaySetpointMask;
    if (ui->cbRelayEnabled->isChecked())
        word |= RelayEnabled;
    if (ui->rbRelayDirectionLT->isChecked())
        word |= RelayBelowSetpoint;
    if (ui->rbRelaySequential->isChecked())
        word |= RelaySequential;
    if (ui->cbRelayToggle->isChecked())
        word |= RelayToggle;
    if (ui->rbRelayTestInitiated->isChecked())
        word |= RelayTestInitiated;
    word |= quint32(ui->sbRelaySeconds->value() & 0xFF) << RelaySecondsShift;
    return word;
}

void TSystemConfigForm::StoreCurrentRelay()
{
    items.ItemRef(quint32(RelayItem(ui->cbRelay->currentIndex()))).SetRawValue(RelayWordFromForm());
}

void TSystemConfigForm::ShowCurrentRelay()
{
    RelayWordToForm(items.Value(quint32(RelayItem(ui->cbRelay->currentIndex()))));
}

void TSystemConfigForm::ResetItemsToDefaults()
{
    items.ResetToDefaults();
}

void TSystemConfigForm::CollectItemNumbers(const QVector<int> &numbers, QList<int> &result)
{
    for (int number : numbers) {
        if (number < 0 || quint32(number) >= kConfigItemCount)
            break;
        result.append(number);
    }
}

// ----- field transfer -----

void TSystemConfigForm::UpdateConfigFields()
{
    SyncUnitsOfMeasure();

    // First, as a different unit refreshes the whole page in it at once.
    ShowListIndex(ui->cbUnitsOfMeasure, items.Value(ItemUnitsOfMeasure));

    const auto flag39 = [this](QCheckBox *box, quint32 mask) { box->setChecked(items.TestFlags39(mask)); };
    const auto inverted39 = [this](QCheckBox *box, quint32 mask) { box->setChecked(!items.TestFlags39(mask)); };
    const auto flag50 = [this](QCheckBox *box, quint32 mask) { box->setChecked(items.TestFlags50(mask)); };
    const auto decimal = [this](QLineEdit *field, quint32 item) {
        field->setText(QString::number(items.Value(item)));
    };
    const auto whole = [this](QSpinBox *box, quint32 item) { box->setValue(int(items.Value(item))); };
    const auto concentration = [this](QDoubleSpinBox *box, quint32 item) {
        ConcentrationToField(box, items.Value(item));
    };

    // General
    ShowListIndex(ui->cbInputMode, items.Value(ItemInputMode));
    decimal(ui->lePassword1, ItemPassword);
    flag39(ui->cbPrintEnabled, OptPrintEnabled);
    flag39(ui->cbDisableEncryption, OptDisableEncryption);
    flag39(ui->cbDisableLogin, OptDisableLogin);
    // PIN: "Validate PIN" first; the PIN rules let "Extended PIN" win when both are set.
    flag39(ui->cbShowPIN, OptShowPIN);
    flag39(ui->cbValidatePIN, OptValidatePIN);
    flag39(ui->cbExtendedPIN, OptExtendedPIN);
    whole(ui->sbPINLength, ItemPINLength);
    // Log
    flag39(ui->cbLogPIN, OptLogPIN);
    inverted39(ui->cbMirrorLogToSDCard, OptNoMirrorLogToSD);
    flag39(ui->cbLogUsername, OptLogUsername);
    // Spare inputs and output
    ShowListIndex(ui->cbInput1, items.Value(ItemInput1));
    ShowListIndex(ui->cbInput2, items.Value(ItemInput2));
    ShowListIndex(ui->cbOutput, items.Value(ItemOutput));
    // Alcohol
    flag39(ui->cbFastRecover, OptFastRecovery);
    concentration(ui->sbRange0, ItemRange0);
    concentration(ui->sbRange1, ItemRange1);
    concentration(ui->sbRange2, ItemRange2);
    concentration(ui->sbRange3, ItemRange3);
    concentration(ui->sbRange4, ItemRange4);
    concentration(ui->sbPrintLimitNormal, ItemPrintLimit);
    concentration(ui->sbMaxResult, ItemMaxResult);
    // COM ports
    ShowListIndex(ui->cbCOMBaud1, items.Value(ItemBaud1));
    ShowListIndex(ui->cbCOMBaud2, items.Value(ItemBaud2));
    ShowListIndex(ui->cbCOMBaud3, items.Value(ItemBaud3));
    ShowListIndex(ui->cbRS232Out, items.Value(ItemRS232Out));
    ShowListIndex(ui->cbRS232In, items.Value(ItemRS232In));
    ShowListIndex(ui->cbIButton, items.Value(ItemIButton));
    ShowListIndex(ui->cbCamera, items.Value(ItemCamera));
    UpdateCommPorts(0);
    flag39(ui->cbDisableInputReply, OptDisableInputReply);
    flag39(ui->cbCustomResult, OptCustomResult);
    // Relays: the one chosen in "Relay"
    ShowCurrentRelay();
    // Formal test
    flag50(ui->cbFormalEnter, FormalStartOnEnter);
    flag50(ui->cbFormalOperatorEnabled, FormalOperatorPIN);
    flag50(ui->cbFormalSubjectEnabled, FormalSubjectPIN);
    decimal(ui->leFormalOperatorPIN, ItemOperatorPIN);
    flag50(ui->cbFormalPrintEnabled, FormalPrintEnabled);
    flag50(ui->cbFormalPrintWitness, FormalPrintWitness);
    concentration(ui->sbFormalPrintLimit, ItemFormalPrintLimit);
    flag50(ui->cbFormalShowWarning, FormalShowWarning);
    // Ethernet
    flag39(ui->cbDynamicIP, OptDynamicIP);
    whole(ui->sbIPPort, ItemIPPort);
    whole(ui->sbEmailTimeout, ItemEmailTimeout);
    flag39(ui->cbUserAccess, OptUserAccess);
    flag39(ui->cbDistributorAccess, OptDistributorAccess);
    // Coins
    whole(ui->sbCoinMax, ItemCoinMax);
    whole(ui->sbCoinDecimals, ItemCoinDecimals);
    QSpinBox *const coins[] = {ui->sbCoin1, ui->sbCoin2, ui->sbCoin3, ui->sbCoin4, ui->sbCoin5, ui->sbCoin6};
    for (quint32 i = 0; i < 6; ++i)
        whole(coins[i], ItemCoin1 + i);
    // Camera
    const quint32 photos = items.Value(ItemPhotos);
    ui->cbPhoto1Enable->setChecked(photos & Photo1);
    ui->cbPhoto2Enable->setChecked(photos & Photo2);
    ui->cbPhoto3Enable->setChecked(photos & Photo3);
    whole(ui->sbPhoto3Delay, ItemPhoto3Delay);
    ui->cbPhotoResolution->setCurrentIndex((photos & PhotoResolution640) ? 2 : (photos & PhotoResolution320) ? 1 : 0);
    // Distributor
    const quint32 time = items.Value(ItemCalibrationTime);
    ui->teCalibrationTime->setTime(
        QTime(BcdToBinary(uint16_t((time >> 8) & 0xFF)), BcdToBinary(uint16_t(time & 0xFF)), 0));
    whole(ui->sbMaxDays, ItemMaxDays);
    concentration(ui->sbZeroThreshold, ItemZeroThreshold);
    flag39(ui->cbKeypadAttached, OptKeypadAttached);
    decimal(ui->lePasswordTwo, ItemPasswordService);
    decimal(ui->lePassword3, ItemPasswordDistributor);
    whole(ui->sbPurgeTime, ItemPurgeTime);
    inverted39(ui->cbAnnualServiceMessage, OptNoAnnualServiceMessage);
    flag39(ui->cbRelayBoard, OptRelayBoard);
    // Factory
    whole(ui->sbPartitionRatio, ItemPartitionRatio);
    flag39(ui->cbCoinAttached, OptCoinAttached);
    flag39(ui->cbPrinterAttached, OptPrinterAttached);
    whole(ui->sbServiceDays, ItemServiceDays);
    flag39(ui->cbServiceStop, OptServiceStop);
    whole(ui->sbVolumeThreshold, ItemVolumeThreshold);
    whole(ui->sbGasTime, ItemGasTime);

    UpdateDynamicItems();

    ui->cbServerEnabled->setChecked(server.Enabled());
    ui->leServerHostname->setText(server.Hostname());
    ui->sbServerPortNo->setValue(server.Port());
    ui->leServerSharedKey->setText(server.SharedKey());
    ui->cbServerEncrypted->setChecked(server.Encrypted());
    ui->cbServerValidateSSL->setChecked(server.ValidateSSL());

    ui->lSource->setText(sourceSerial.isEmpty() ? sourceFile
                                                : QStringLiteral("Config Downloaded from Kestrova ") + sourceSerial);
    emit CommsFinished();
}

void TSystemConfigForm::UpdateItemsFromForm()
{
    const auto store = [this](quint32 item, quint32 value) { items.ItemRef(item).SetRawValue(value); };
    const auto flag39 = [this](QCheckBox *box, quint32 mask) { items.SetFlags39(mask, box->isChecked()); };
    const auto inverted39 = [this](QCheckBox *box, quint32 mask) { items.SetFlags39(mask, !box->isChecked()); };
    const auto flag50 = [this](QCheckBox *box, quint32 mask) { items.SetFlags50(mask, box->isChecked()); };
    const auto list = [this](QComboBox *box, quint32 item) { StoreListIndex(box, items.ItemRef(item)); };
    const auto decimal = [&store](QLineEdit *field, quint32 item) { store(item, DecimalText(field->text())); };
    const auto whole = [&store](QSpinBox *box, quint32 item) { store(item, quint32(box->value())); };
    const auto concentration = [this, &store](QDoubleSpinBox *box, quint32 item) {
        store(item, ConcentrationFromField(box, items.Value(item)));
    };

    // General
    list(ui->cbInputMode, ItemInputMode);
    decimal(ui->lePassword1, ItemPassword);
    flag39(ui->cbPrintEnabled, OptPrintEnabled);
    flag39(ui->cbDisableEncryption, OptDisableEncryption);
    flag39(ui->cbDisableLogin, OptDisableLogin);
    // PIN
    flag39(ui->cbShowPIN, OptShowPIN);
    flag39(ui->cbValidatePIN, OptValidatePIN);
    flag39(ui->cbExtendedPIN, OptExtendedPIN);
    whole(ui->sbPINLength, ItemPINLength);
    // Log
    flag39(ui->cbLogPIN, OptLogPIN);
    inverted39(ui->cbMirrorLogToSDCard, OptNoMirrorLogToSD);
    flag39(ui->cbLogUsername, OptLogUsername);
    // Spare inputs and output
    list(ui->cbInput1, ItemInput1);
    list(ui->cbInput2, ItemInput2);
    list(ui->cbOutput, ItemOutput);
    // Alcohol: the unit index, while the fields convert with the unit setting
    list(ui->cbUnitsOfMeasure, ItemUnitsOfMeasure);
    flag39(ui->cbFastRecover, OptFastRecovery);
    concentration(ui->sbRange0, ItemRange0);
    concentration(ui->sbRange1, ItemRange1);
    concentration(ui->sbRange2, ItemRange2);
    concentration(ui->sbRange3, ItemRange3);
    concentration(ui->sbRange4, ItemRange4);
    concentration(ui->sbPrintLimitNormal, ItemPrintLimit);
    concentration(ui->sbMaxResult, ItemMaxResult);
    // COM ports
    list(ui->cbCOMBaud1, ItemBaud1);
    list(ui->cbCOMBaud2, ItemBaud2);
    list(ui->cbCOMBaud3, ItemBaud3);
    list(ui->cbRS232Out, ItemRS232Out);
    list(ui->cbRS232In, ItemRS232In);
    list(ui->cbIButton, ItemIButton);
    list(ui->cbCamera, ItemCamera);
    flag39(ui->cbDisableInputReply, OptDisableInputReply);
    flag39(ui->cbCustomResult, OptCustomResult);
    // Relays: the fields go to the relay chosen; the others hold what was stored on leaving them.
    StoreCurrentRelay();
    // Formal test
    flag50(ui->cbFormalEnter, FormalStartOnEnter);
    flag50(ui->cbFormalOperatorEnabled, FormalOperatorPIN);
    flag50(ui->cbFormalSubjectEnabled, FormalSubjectPIN);
    decimal(ui->leFormalOperatorPIN, ItemOperatorPIN);
    flag50(ui->cbFormalPrintEnabled, FormalPrintEnabled);
    flag50(ui->cbFormalPrintWitness, FormalPrintWitness);
    concentration(ui->sbFormalPrintLimit, ItemFormalPrintLimit);
    flag50(ui->cbFormalShowWarning, FormalShowWarning);
    // Ethernet
    flag39(ui->cbDynamicIP, OptDynamicIP);
    whole(ui->sbIPPort, ItemIPPort);
    whole(ui->sbEmailTimeout, ItemEmailTimeout);
    flag39(ui->cbUserAccess, OptUserAccess);
    flag39(ui->cbDistributorAccess, OptDistributorAccess);
    // Coins
    whole(ui->sbCoinMax, ItemCoinMax);
    whole(ui->sbCoinDecimals, ItemCoinDecimals);
    QSpinBox *const coins[] = {ui->sbCoin1, ui->sbCoin2, ui->sbCoin3, ui->sbCoin4, ui->sbCoin5, ui->sbCoin6};
    for (quint32 i = 0; i < 6; ++i)
        whole(coins[i], ItemCoin1 + i);
    // Camera: item 93 is rebuilt from zero, so its other bits are cleared.
    quint32 photos = 0;
    if (ui->cbPhoto1Enable->isChecked())
        photos |= Photo1;
    if (ui->cbPhoto2Enable->isChecked())
        photos |= Photo2;
    if (ui->cbPhoto3Enable->isChecked())
        photos |= Photo3;
    if (ui->cbPhotoResolution->currentIndex() == 1)
        photos |= PhotoResolution320;
    else if (ui->cbPhotoResolution->currentIndex() == 2)
        photos |= PhotoResolution640;
    store(ItemPhotos, photos);
    whole(ui->sbPhoto3Delay, ItemPhoto3Delay);
    // Distributor
    const QTime time = ui->teCalibrationTime->time();
    store(ItemCalibrationTime, (BinaryToBcd(uint16_t(time.hour())) << 8) | (BinaryToBcd(uint16_t(time.minute())) & 0xFF));
    whole(ui->sbMaxDays, ItemMaxDays);
    concentration(ui->sbZeroThreshold, ItemZeroThreshold);
    flag39(ui->cbKeypadAttached, OptKeypadAttached);
    decimal(ui->lePasswordTwo, ItemPasswordService);
    decimal(ui->lePassword3, ItemPasswordDistributor);
    whole(ui->sbPurgeTime, ItemPurgeTime);
    inverted39(ui->cbAnnualServiceMessage, OptNoAnnualServiceMessage);
    flag39(ui->cbRelayBoard, OptRelayBoard);
    // Factory
    whole(ui->sbPartitionRatio, ItemPartitionRatio);
    flag39(ui->cbCoinAttached, OptCoinAttached);
    flag39(ui->cbPrinterAttached, OptPrinterAttached);
    whole(ui->sbServiceDays, ItemServiceDays);
    flag39(ui->cbServiceStop, OptServiceStop);
    whole(ui->sbVolumeThreshold, ItemVolumeThreshold);
    whole(ui->sbGasTime, ItemGasTime);

    server.SetEnabled(ui->cbServerEnabled->isChecked());
    server.SetHostname(ui->leServerHostname->text());
    server.SetPort(quint16(ui->sbServerPortNo->value()));
    server.SetEncrypted(ui->cbServerEncrypted->isChecked());
    server.SetValidateSSL(ui->cbServerValidateSSL->isChecked());
    server.SetSharedKey(ui->leServerSharedKey->text());
}

// ----- units, ranges, relays and enabling -----

void TSystemConfigForm::UpdateUnitsAndRanges()
{
    SyncUnitsOfMeasure();

    SetWholeRange(ui->sbPINLength, ItemPINLength);
    const std::pair<QDoubleSpinBox *, quint32> concentrations[] = {
        {ui->sbZeroThreshold, ItemZeroThreshold}, {ui->sbRange0, ItemRange0},
        {ui->sbRange1, ItemRange1},               {ui->sbRange2, ItemRange2},
        {ui->sbRange3, ItemRange3},               {ui->sbRange4, ItemRange4},
        {ui->sbPrintLimitNormal, ItemPrintLimit}, {ui->sbMaxResult, ItemMaxResult},
        {ui->sbFormalPrintLimit, ItemFormalPrintLimit}};
    for (const auto &[box, item] : concentrations)
        SetConcentrationRange(box, ConfigItemMinimum(item), ConfigItemMaximum(item));

    UpdateCommPorts(0);

    SetConcentrationRange(ui->sbRelaySetpoint, 0, RelaySetpointMaximum);
    ui->sbRelaySeconds->setRange(0, 255);

    const std::pair<QSpinBox *, quint32> wholes[] = {
        {ui->sbIPPort, ItemIPPort},           {ui->sbEmailTimeout, ItemEmailTimeout},
        {ui->sbGasTime, ItemGasTime},         {ui->sbMaxDays, ItemMaxDays},
        {ui->sbPurgeTime, ItemPurgeTime},     {ui->sbCoinMax, ItemCoinMax},
        {ui->sbCoinDecimals, ItemCoinDecimals}, {ui->sbCoin1, ItemCoin1},
        {ui->sbCoin2, ItemCoin1 + 1},         {ui->sbCoin3, ItemCoin1 + 2},
        {ui->sbCoin4, ItemCoin1 + 3},         {ui->sbCoin5, ItemCoin1 + 4},
        {ui->sbCoin6, ItemCoin1 + 5},         {ui->sbPartitionRatio, ItemPartitionRatio},
        {ui->sbServiceDays, ItemServiceDays}, {ui->sbVolumeThreshold, ItemVolumeThreshold},
        {ui->sbPhoto3Delay, ItemPhoto3Delay}};
    for (const auto &[box, item] : wholes)
        SetWholeRange(box, item);

    ui->leFormalOperatorPIN->setInputMask(QStringLiteral("99999999"));
    ui->leServerSharedKey->setPlaceholderText(QStringLiteral("5 characters minimum"));
    ui->leServerSharedKey->setMaxLength(TServerConfig::MaxSharedKeyLength);
    ui->leServerSharedKey->setEchoMode(QLineEdit::PasswordEchoOnEdit);
}

void TSystemConfigForm::RelayIndexChanged(int index)
{
    if (currentRelay >= 0 && currentRelay < NoRelay) {
        const quint32 item = quint32(RelayItem(currentRelay));
        items.ItemRef(item).SetRawValue(RelayWordFromForm(items.Value(item)));
    }
    currentRelay = index;
    ShowCurrentRelay();
    UpdateDynamicItems();
}

void TSystemConfigForm::UpdateDynamicItemsInt(int)
{
    UpdateDynamicItems();
}

void TSystemConfigForm::UpdateDynamicItems()
{
    const bool coin = ui->cbCoinAttached->isChecked();
    const bool keypad = ui->cbKeypadAttached->isChecked();
    const bool printer = ui->cbPrinterAttached->isChecked();

    ui->gbCoins->setEnabled(coin);
    SetListItemEnabled(inputModeModel, 1, coin);
    SetListItemEnabled(inputModeModel, 2, keypad);
    EnableListItem(input1Model, 2);
    EnableListItem(input2Model, 2);
    ui->cbPrintEnabled->setEnabled(printer);
    ui->lPrintEnabled->setEnabled(printer);
    ui->sbPINLength->setEnabled(keypad && !ui->cbExtendedPIN->isChecked());
    ui->lPINLength->setEnabled(keypad);

    const int relay = ui->cbRelay->currentIndex();
    const bool relayEnabled = relay != RelaySpareOutput || ui->cbOutput->currentIndex() == OutputRelay;
    ui->cbRelayEnabled->setEnabled(relayEnabled);
    ui->lRelayEnabled->setEnabled(relayEnabled);
    const bool relayBoard = relay != 0 && relay != RelaySpareOutput;
    const bool operation = relayBoard && !ui->rbRelayTestInitiated->isChecked();
    ui->rbRelayIndividual->setEnabled(operation);
    ui->rbRelaySequential->setEnabled(operation);
    const bool onResult = ui->rbRelayTestResult->isChecked();
    ui->sbRelaySetpoint->setEnabled(onResult);
    ui->rbRelayDirectionLT->setEnabled(onResult);
    ui->rbRelayDirectionGOE->setEnabled(onResult);

    ui->lCameraResWarning->setVisible(ui->cbPhotoResolution->currentIndex() == ResolutionHigh);

    const int level = EffectiveAccessLevel(requestedLevel, grantedLevel);
    ui->gbFactory->setEnabled(level == int(kAccessFactory));
    ui->gbDistributor->setEnabled(level == int(kAccessFactory) || level == int(kAccessDistributor));
}

void TSystemConfigForm::UnitsOfMeasureIndexChanged(int index)
{
    items.SetValue(ItemUnitsOfMeasure, quint32(index));
    UpdateUnitsAndRanges();
    UpdateConfigFields();
}

// ----- COM ports -----

bool TSystemConfigForm::IsPortFree(int index) const
{
    for (const QComboBox *list : {ui->cbRS232Out, ui->cbRS232In, ui->cbIButton, ui->cbCamera}) {
        if (list->currentIndex() == index)
            return false;
    }
    return true;
}

namespace {

// The role rule: the ports of the item's entry, when it has one that applies.
bool RoleAllows(quint32 item, int index, bool extendedPIN)
{
    for (const TPortRule &rule : PortRules) {
        if (rule.item != item)
            continue;
        if (rule.extendedPINOnly && !extendedPIN)
            return true;
        return std::find(rule.ports.begin(), rule.ports.end(), index) != rule.ports.end();
    }
    return true;
}

// The general rule and the role rule; "Off" is always allowed.
bool PortAllowed(const TSystemConfigForm &form, quint32 item, int index, bool extendedPIN)
{
    if (index == PortOff)
        return true;
    if (index < 0 || index > PortLastReal || index == PortCOM0 || index == PortCOM5)
        return false;
    return form.IsPortFree(index) && RoleAllows(item, index, extendedPIN);
}

} // namespace

bool TSystemConfigForm::PortAllowedForRS232Out(int index) const
{
    return PortAllowed(*this, ItemRS232Out, index, ui->cbExtendedPIN->isChecked());
}

bool TSystemConfigForm::PortAllowedForRS232In(int index) const
{
    return PortAllowed(*this, ItemRS232In, index, ui->cbExtendedPIN->isChecked());
}

bool TSystemConfigForm::PortAllowedForIButton(int index) const
{
    return PortAllowed(*this, ItemIButton, index, ui->cbExtendedPIN->isChecked());
}

bool TSystemConfigForm::PortAllowedForCamera(int index) const
{
    return PortAllowed(*this, ItemCamera, index, ui->cbExtendedPIN->isChecked());
}

void TSystemConfigForm::UpdatePortList(QComboBox *list, QListWidget *model, int item)
{
    const quint32 role = (item == int(ItemRS232In) || item == int(ItemIButton) || item == int(ItemCamera))
                             ? quint32(item)
                             : quint32(ItemRS232Out);
    for (int index = 0; index <= PortLastReal; ++index) {
        if (index != list->currentIndex())
            SetListItemEnabled(model, index, PortAllowed(*this, role, index, ui->cbExtendedPIN->isChecked()));
    }
}

void TSystemConfigForm::UpdateCommPorts(int)
{
    UpdatePortList(ui->cbRS232Out, rs232OutModel, ItemRS232Out);
    UpdatePortList(ui->cbRS232In, rs232InModel, ItemRS232In);
    UpdatePortList(ui->cbIButton, iButtonModel, ItemIButton);
    UpdatePortList(ui->cbCamera, cameraModel, ItemCamera);
}

// ----- PIN options -----

void TSystemConfigForm::ValidatePINToggled(bool on)
{
    if (on)
        ui->cbExtendedPIN->setChecked(false);
    ui->cbExtendedPIN->setEnabled(!on);
}

void TSystemConfigForm::ExtendedPINToggled(bool on)
{
    if (on) {
        ui->cbValidatePIN->setChecked(false);
        ui->cbValidatePIN->setEnabled(false);
        ui->sbPINLength->setEnabled(false);
    } else {
        ui->cbValidatePIN->setEnabled(true);
        ui->sbPINLength->setEnabled(ui->cbKeypadAttached->isChecked());
    }
}

// ----- edit tracking -----

void TSystemConfigForm::ConnectEditSignals()
{
    QWidget *contents = ui->mainContents;
    for (QComboBox *box : contents->findChildren<QComboBox *>())
        connect(box, &QComboBox::currentTextChanged, this, &TSystemConfigForm::ConfigItemsEdited);
    for (QLineEdit *field : contents->findChildren<QLineEdit *>()) {
        // The editors inside spin boxes and the time field are not fields of their own.
        if (!qobject_cast<QAbstractSpinBox *>(field->parentWidget()))
            connect(field, &QLineEdit::textEdited, this, &TSystemConfigForm::ConfigItemsEdited);
    }
    for (QCheckBox *box : contents->findChildren<QCheckBox *>())
        connect(box, &QCheckBox::stateChanged, this, &TSystemConfigForm::ConfigItemsEditedInt);
    for (QSpinBox *box : contents->findChildren<QSpinBox *>())
        connect(box, &QSpinBox::textChanged, this, &TSystemConfigForm::ConfigItemsEdited);
    for (QDoubleSpinBox *box : contents->findChildren<QDoubleSpinBox *>())
        connect(box, &QDoubleSpinBox::textChanged, this, &TSystemConfigForm::ConfigItemsEdited);
    for (QRadioButton *button : contents->findChildren<QRadioButton *>())
        connect(button, &QRadioButton::toggled, this, &TSystemConfigForm::ConfigItemsEditedBool);
}

void TSystemConfigForm::MarkEdited()
{
    ui->lSource->setText(AddEditedMark(ui->lSource->text()));
}

void TSystemConfigForm::ConfigItemsEdited(const QString &)
{
    MarkEdited();
}

void TSystemConfigForm::ConfigItemsEditedNoParameter()
{
    MarkEdited();
}

void TSystemConfigForm::ConfigItemsEditedInt(int)
{
    MarkEdited();
}

void TSystemConfigForm::ConfigItemsEditedBool(bool)
{
    MarkEdited();
}

} // namespace Kestrova::Utility
