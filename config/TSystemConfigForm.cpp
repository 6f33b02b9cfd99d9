/*
 * Edits the kiosk's configuration items through a table that ties widgets to items, bit masks and
 * conversions. UpdateConfigFields carries the values from the items to the widgets and
 * UpdateItemsFromForm carries them back; one set of relay fields serves five relay words in turn.
 * Other handlers keep ranges, port choices, PIN options and enabled states in step with each
 * other, and those that enable widgets finish with LockFields, so that fields the access level
 * cannot write stay disabled. Concentrations are held in base units, and the chosen unit affects
 * only how they are shown and typed.
 */
#include "config/TSystemConfigForm.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/accesslevel.h"
#include "comms/singletonregistry.h"
#include "devicelib/bcd.h"
#include "foundation/TKVUSettings.h"
#include "foundation/TUnitsOfMeasure.h"
#include "foundation/filesandhosts.h"
#include "foundation/guiutils.h"
#include "foundation/sharedfunctions.h"
#include "records/configitemlimits.h"
#include "records/kioskitems.h"

#include "ui_TSystemConfigForm.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTimeEdit>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Kestrova::Utility {

namespace {

// The relay word of items 53, 52, 11, 12 and 13.
enum : quint32 {
    // The low 16 bits are the setpoint in base units, bits 16 to 20 are switches and the top byte
    // is the seconds. An enabled, test-initiated relay with 5 seconds and setpoint 0x0050 is
    // 0x05110050.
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
    // The photo switches and the resolution share one item. Photos 1 and 3 at 640x480 give
    // 0x80000005; with neither resolution bit set the size is 160x128.
    Photo1 = 0x1,
    Photo2 = 0x2,
    Photo3 = 0x4,
    PhotoResolution320 = 1u << 30,
    PhotoResolution640 = 1u << 31,
};

// How a field shows its item and stores it back.
enum class TConversion {
    ListIndex,     // the list's index is the value
    DecimalText,   // unsigned decimal text; anything else stores 0
    Flag39,        // checked when every bit of the mask is set in item 39
    Inverted39,    // checked when the bit of item 39 is clear
    Flag50,        // checked when every bit of the mask is set in item 50
    Whole,         // a spin box of the value
    Concentration, // base units shown in the unit of the setting
    BcdTime,       // 0xHHMM in packed BCD
    PhotoBit,      // one photo of item 93, which is rebuilt from zero
    PhotoResolution,
    // The relay word of the relay chosen in "Relay".
    Relay,
};

struct TFieldSpec
{
    // The widget's object name in the form, by which the constructor looks it up. The conversion
    // must suit the widget's class, because the transfer code casts by conversion and uses the
    // result unchecked. The mask matters only for the flag and photo-bit conversions and is 0
    // elsewhere.
    const char *widget;
    quint32 item;
    quint32 mask;
    TConversion conversion;
};

using C = TConversion;

// Every field of the page, in the order they are shown. The unit list comes first, as a
// different unit refreshes the whole page in it at once; "Validate PIN" comes before "Extended
// PIN", so the PIN rules let the later one win when both are set.
const TFieldSpec FieldTable[] = {
    {"cbUnitsOfMeasure", ItemUnitsOfMeasure, 0, C::ListIndex},
    // General
    {"cbInputMode", ItemInputMode, 0, C::ListIndex},
    {"lePassword1", ItemPassword, 0, C::DecimalText},
    {"cbPrintEnabled", ItemOptions, OptPrintEnabled, C::Flag39},
    {"cbDisableEncryption", ItemOptions, OptDisableEncryption, C::Flag39},
    {"cbDisableLogin", ItemOptions, OptDisableLogin, C::Flag39},
    // PIN
    {"cbShowPIN", ItemOptions, OptShowPIN, C::Flag39},
    {"cbValidatePIN", ItemOptions, OptValidatePIN, C::Flag39},
    {"cbExtendedPIN", ItemOptions, OptExtendedPIN, C::Flag39},
    {"sbPINLength", ItemPINLength, 0, C::Whole},
    // Log
    {"cbLogPIN", ItemOptions, OptLogPIN, C::Flag39},
    {"cbMirrorLogToSDCard", ItemOptions, OptNoMirrorLogToSD, C::Inverted39},
    {"cbLogUsername", ItemOptions, OptLogUsername, C::Flag39},
    // Spare inputs and output
    {"cbInput1", ItemInput1, 0, C::ListIndex},
    {"cbInput2", ItemInput2, 0, C::ListIndex},
    {"cbOutput", ItemOutput, 0, C::ListIndex},
    // Alcohol
    {"cbFastRecover", ItemOptions, OptFastRecovery, C::Flag39},
    {"sbRange0", ItemRange0, 0, C::Concentration},
    {"sbRange1", ItemRange1, 0, C::Concentration},
    {"sbRange2", ItemRange2, 0, C::Concentration},
    {"sbRange3", ItemRange3, 0, C::Concentration},
    {"sbRange4", ItemRange4, 0, C::Concentration},
    {"sbPrintLimitNormal", ItemPrintLimit, 0, C::Concentration},
    {"sbMaxResult", ItemMaxResult, 0, C::Concentration},
    // COM ports
    {"cbCOMBaud1", ItemBaud1, 0, C::ListIndex},
    {"cbCOMBaud2", ItemBaud2, 0, C::ListIndex},
    {"cbCOMBaud3", ItemBaud3, 0, C::ListIndex},
    {"cbRS232Out", ItemRS232Out, 0, C::ListIndex},
    {"cbRS232In", ItemRS232In, 0, C::ListIndex},
    {"cbIButton", ItemIButton, 0, C::ListIndex},
    {"cbCamera", ItemCamera, 0, C::ListIndex},
    {"cbDisableInputReply", ItemOptions, OptDisableInputReply, C::Flag39},
    {"cbCustomResult", ItemOptions, OptCustomResult, C::Flag39},
    // Relays
    {"cbRelay", 0, 0, C::Relay},
    // Formal test
    {"cbFormalEnter", ItemFormalOptions, FormalStartOnEnter, C::Flag50},
    {"cbFormalOperatorEnabled", ItemFormalOptions, FormalOperatorPIN, C::Flag50},
    {"cbFormalSubjectEnabled", ItemFormalOptions, FormalSubjectPIN, C::Flag50},
    {"leFormalOperatorPIN", ItemOperatorPIN, 0, C::DecimalText},
    {"cbFormalPrintEnabled", ItemFormalOptions, FormalPrintEnabled, C::Flag50},
    {"cbFormalPrintWitness", ItemFormalOptions, FormalPrintWitness, C::Flag50},
    {"sbFormalPrintLimit", ItemFormalPrintLimit, 0, C::Concentration},
    {"cbFormalShowWarning", ItemFormalOptions, FormalShowWarning, C::Flag50},
    // Ethernet
    {"cbDynamicIP", ItemOptions, OptDynamicIP, C::Flag39},
    {"sbIPPort", ItemIPPort, 0, C::Whole},
    {"sbEmailTimeout", ItemEmailTimeout, 0, C::Whole},
    {"cbUserAccess", ItemOptions, OptUserAccess, C::Flag39},
    {"cbDistributorAccess", ItemOptions, OptDistributorAccess, C::Flag39},
    // Coins
    {"sbCoinMax", ItemCoinMax, 0, C::Whole},
    {"sbCoinDecimals", ItemCoinDecimals, 0, C::Whole},
    {"sbCoin1", ItemCoin1, 0, C::Whole},
    {"sbCoin2", ItemCoin1 + 1, 0, C::Whole},
    {"sbCoin3", ItemCoin1 + 2, 0, C::Whole},
    {"sbCoin4", ItemCoin1 + 3, 0, C::Whole},
    {"sbCoin5", ItemCoin1 + 4, 0, C::Whole},
    {"sbCoin6", ItemCoin1 + 5, 0, C::Whole},
    // Camera
    {"cbPhoto1Enable", ItemPhotos, Photo1, C::PhotoBit},
    {"cbPhoto2Enable", ItemPhotos, Photo2, C::PhotoBit},
    {"cbPhoto3Enable", ItemPhotos, Photo3, C::PhotoBit},
    {"sbPhoto3Delay", ItemPhoto3Delay, 0, C::Whole},
    {"cbPhotoResolution", ItemPhotos, 0, C::PhotoResolution},
    // Distributor
    {"teCalibrationTime", ItemCalibrationTime, 0, C::BcdTime},
    {"sbMaxDays", ItemMaxDays, 0, C::Whole},
    {"sbZeroThreshold", ItemZeroThreshold, 0, C::Concentration},
    {"cbKeypadAttached", ItemOptions, OptKeypadAttached, C::Flag39},
    {"lePasswordTwo", ItemPasswordService, 0, C::DecimalText},
    {"lePassword3", ItemPasswordDistributor, 0, C::DecimalText},
    {"sbPurgeTime", ItemPurgeTime, 0, C::Whole},
    {"cbAnnualServiceMessage", ItemOptions, OptNoAnnualServiceMessage, C::Inverted39},
    {"cbRelayBoard", ItemOptions, OptRelayBoard, C::Flag39},
    // Factory; "Gas Time" is kept in the item set but no level writes item 2, so it stays locked.
    {"sbPartitionRatio", ItemPartitionRatio, 0, C::Whole},
    {"cbCoinAttached", ItemOptions, OptCoinAttached, C::Flag39},
    {"cbPrinterAttached", ItemOptions, OptPrinterAttached, C::Flag39},
    {"sbServiceDays", ItemServiceDays, 0, C::Whole},
    {"cbServiceStop", ItemOptions, OptServiceStop, C::Flag39},
    {"sbVolumeThreshold", ItemVolumeThreshold, 0, C::Whole},
    {"sbGasTime", ItemGasTime, 0, C::Whole},
};

// The relay items, in "Relay" list order.
const quint32 RelayItems[] = {53, 52, 11, 12, 13};

// Whether a kiosk write at the level carries what the field holds: the items the level sends
// and, for option bits, the bits its item-39 merge takes from the page.
bool Writable(const TFieldSpec &spec, quint32 level, const QSet<quint32> &sent)
{
    // The relay entry names item 0 as a placeholder, so it is judged by its five real items. One
    // set of fields edits them all, so all five have to be sent.
    if (spec.conversion == TConversion::Relay)
        return std::all_of(std::begin(RelayItems), std::end(RelayItems),
                           [&sent](quint32 item) { return sent.contains(item); });
    if (!sent.contains(spec.item))
        return false;
    // Item 39 is shared by fields of different levels, so it is not enough that the item is sent.
    // With a level mask of 0x6, a field with mask 0x2 is writable and one with 0x1 is not.
    if (spec.conversion == TConversion::Flag39 || spec.conversion == TConversion::Inverted39)
        return (ConfigFlagsMaskForLevel(level) & spec.mask) == spec.mask;
    return true;
}

QGroupBox *GroupOf(QWidget *widget)
{
    // Finds the nearest enclosing group box; a widget outside any group gives null.
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *group = qobject_cast<QGroupBox *>(parent))
            return group;
    }
    return nullptr;
}

// The caption label of a field in its group's form layout.
QLabel *LabelOf(QWidget *widget)
{
    QWidget *parent = widget->parentWidget();
    auto *form = parent ? qobject_cast<QFormLayout *>(parent->layout()) : nullptr;
    // Null when the field does not sit directly in a form layout or has no label there; callers
    // have to test for it.
    return form ? qobject_cast<QLabel *>(form->labelForField(widget)) : nullptr;
}

// Base units: the top of the relay setpoint range.
constexpr quint32 RelaySetpointMaximum = 13200;

enum : int {
    // Positions in the lists below, not port numbers: there is no COM4, so COM5 is at 4 and COMUSB
    // at 5. "Off" is appended after the six port names, and NoRelay lies one past the five relays.
    PortCOM0 = 0,
    PortCOM5 = 4,
    PortLastReal = 5,
    PortOff = 6,
    RelaySpareOutput = 1,
    NoRelay = 5,
    OutputRelay = 1,
    ResolutionHigh = 2,
};

// For lists with the ListIndex conversion the position of a name is the value stored in the item:
// "Keypad" is 2. Reordering or inserting names would change the meaning of stored configurations.
const char *const InputModeNames[] = {"Free Test", "Coin", "Keypad", "Command"};
const char *const SpareInputNames[] = {"Off", "Normal Test", "Formal Test"};
const char *const OutputNames[] = {"Off", "Relay", "On ready", "On Always"};
const char *const BaudNames[]
    = {"2400", "4800", "9600", "19200", "38400", "57600", "115200", "153600", "230400"};
const char *const PortNames[] = {"COM0", "COM1", "COM2", "COM3", "COM5", "COMUSB"};
const char *const RelayNames[]
    = {"Beeper", "Spare Output", "Relay Board 1", "Relay Board 2", "Relay Board 3"};
const char *const ResolutionNames[] = {"160x128", "320x240", "640x480"};

// The ports a role may use beyond the general rule. RS232 Out has no entry; RS232 In only
// while "Extended PIN" is on.
struct TPortRule
{
    quint32 item;
    bool extendedPINOnly;
    std::initializer_list<int> ports;
};
// The numbers are list positions, which equal the port number up to COM3. The camera may use only
// COM2, the iButton COM2 or COM3.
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

// For lists whose entries are switched on and off one by one; the combo box shows the list
// widget's model, so the names go in there.
template <std::size_t N>
void AddNames(QListWidget *model, const char *const (&names)[N])
{
    for (const char *name : names)
        model->addItem(QString::fromLatin1(name));
}

// A value the list has no entry for leaves it without a selection.
void ShowListIndex(QComboBox *list, quint32 value)
{
    // Compared unsigned, so a huge value such as 0xFFFFFFFF is out of range and does not turn into
    // a negative index.
    list->setCurrentIndex(value < quint32(list->count()) ? int(value) : -1);
}

// Stores the selection; a list without one keeps the held value.
void StoreListIndex(QComboBox *list, TConfigItem &item)
{
    // Together with ShowListIndex this preserves values the list cannot show: a baud value of 12
    // with nine entries selects nothing and is still 12 after the page is collected.
    if (list->currentIndex() >= 0)
        item.SetRawValue(quint32(list->currentIndex()));
}

// "0123" gives 123. Empty text, letters and numbers beyond 32 bits, such as "4294967296", give 0.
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

// The order matters. Widgets are looked up first, lists are filled before values are shown in
// them, and ranges are set before concentrations arrive. The access level is applied before the
// final UpdateConfigFields, whose handlers rely on the list of locked widgets.
TSystemConfigForm::TSystemConfigForm(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::systemConfigForm>())
{
    server = TServerConfig();
    ui->setupUi(this);
    for (int entry = 0; entry < int(std::size(FieldTable)); ++entry) {
        // A table name without a widget stops a debug build; a release build leaves that entry out
        // of both transfers.
        QWidget *widget = findChild<QWidget *>(QLatin1String(FieldTable[entry].widget));
        Q_ASSERT(widget);
        if (widget)
            fields.push_back({entry, widget});
    }

    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    if (settings)
        RenameFileExtensions(settings->ConfigsPath(), QStringLiteral("ini"), QStringLiteral("qzf"));
    ui->lSource->setText(QString());
    // Takes the program's unit into the items before anything is shown. Otherwise
    // SyncUnitsOfMeasure would carry the items' default unit into the settings.
    if (settings)
        items.SetValue(ItemUnitsOfMeasure, quint32(settings->UnitsOfMeasure().ToInt()));
    ui->lCameraResWarning->hide();

    inputModeModel = AddListModel(ui->cbInputMode);
    AddNames(inputModeModel, InputModeNames);
    connect(ui->cbInputMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TSystemConfigForm::UpdateDynamicItemsInt);
    for (QCheckBox *box :
         {ui->cbCoinAttached, ui->cbKeypadAttached, ui->cbPrinterAttached, ui->cbDynamicIP})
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
    // Selected before the signal is connected, so the unit handler does not refresh a page that is
    // only half built.
    ui->cbUnitsOfMeasure->setCurrentIndex(Unit());
    connect(ui->cbUnitsOfMeasure, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TSystemConfigForm::UnitsOfMeasureIndexChanged);

    for (QComboBox *list : {ui->cbCOMBaud1, ui->cbCOMBaud2, ui->cbCOMBaud3})
        AddNames(list, BaudNames);

    rs232OutModel = AddListModel(ui->cbRS232Out);
    rs232InModel = AddListModel(ui->cbRS232In);
    iButtonModel = AddListModel(ui->cbIButton);
    cameraModel = AddListModel(ui->cbCamera);
    const std::pair<QComboBox *, QListWidget *> portLists[] = {{ui->cbRS232Out, rs232OutModel},
                                                               {ui->cbRS232In, rs232InModel},
                                                               {ui->cbIButton, iButtonModel},
                                                               {ui->cbCamera, cameraModel}};
    for (const auto &[list, model] : portLists) {
        AddNames(model, PortNames);
        model->addItem(QStringLiteral("Off"));
        // The four port lists are filled and set to "Off" before any is connected in the next
        // loop, because UpdateCommPorts looks at all of them at once.
        list->setCurrentIndex(PortOff);
    }
    for (const auto &portList : portLists)
        connect(portList.first, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &TSystemConfigForm::UpdateCommPorts);

    AddNames(ui->cbRelay, RelayNames);
    // No relay is shown yet. The call to RelayIndexChanged(0) below therefore stores nothing from
    // the untouched fields and only shows the first relay.
    currentRelay = NoRelay;
    connect(ui->cbRelay, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TSystemConfigForm::RelayIndexChanged);
    for (QRadioButton *button : {ui->rbRelayTestInitiated, ui->rbRelayTestResult})
        connect(button, &QRadioButton::clicked, this, &TSystemConfigForm::UpdateDynamicItems);
    RelayIndexChanged(0);

    connect(ui->pbReadConfig, &QPushButton::clicked, this, &TSystemConfigForm::ReadConfigClicked);
    connect(ui->pbWriteConfig, &QPushButton::clicked, this, &TSystemConfigForm::WriteConfigClicked);
    connect(ui->pbLoadConfig, &QPushButton::clicked, this,
            &TSystemConfigForm::OpenConfigFileClicked);
    connect(ui->pbSaveConfig, &QPushButton::clicked, this,
            &TSystemConfigForm::SaveConfigFileClicked);

    AddNames(ui->cbPhotoResolution, ResolutionNames);

    connect(ui->cbValidatePIN, &QCheckBox::toggled, this, &TSystemConfigForm::ValidatePINToggled);
    connect(ui->cbExtendedPIN, &QCheckBox::toggled, this, &TSystemConfigForm::ExtendedPINToggled);

    UpdateUnitsAndRanges();
    ConnectEditSignals();
    ApplyAccessLevel();
    // The page shows the defaults from the start, so a save before any read stores them.
    UpdateConfigFields();
}

// A combo box has no call of its own to disable single entries, but items of a list widget can be
// disabled. The hidden list is a child of the combo box, which deletes it; the returned pointer is
// only borrowed.
QListWidget *TSystemConfigForm::AddListModel(QComboBox *list)
{
    auto *model = new QListWidget(list);
    model->hide();
    list->setModel(model->model());
    return model;
}

// The settings win over the item when they exist. The two can differ until SyncUnitsOfMeasure has
// run, so code that converts after a change of item has to call that first.
int TSystemConfigForm::Unit() const
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return settings ? settings->UnitsOfMeasure().ToInt()
                    : int(items.Value(ItemUnitsOfMeasure) & 0xFF);
}

void TSystemConfigForm::SyncUnitsOfMeasure()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    // Only the low byte of the item names the unit. The copy goes from the item to the settings,
    // and the signal is sent only when the unit really changes.
    const int unit = int(items.Value(ItemUnitsOfMeasure) & 0xFF);
    if (!settings || settings->UnitsOfMeasure().ToInt() == unit)
        return;
    settings->SetUnitsOfMeasure(TUnitsOfMeasure(uint8_t(unit)));
    emit UnitsOfMeasureChanged();
}

// ----- access level -----

int TSystemConfigForm::LinkAccessLevel() const
{
    // With a link its level counts. Without one the settings' level is used, or the factory level
    // when there are no settings either.
    if (kiosk.comms)
        return kiosk.comms->EffectiveAccessLevel();
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return Kestrova::EffectiveAccessLevel(settings ? settings->AccessLevel() : int(kAccessFactory));
}

void TSystemConfigForm::ApplyAccessLevel()
{
    accessLevel = LinkAccessLevel();
    const quint32 level = quint32(accessLevel);
    // The items a level sends are taken from a fresh item set, so they depend on the level and not
    // on the values on the page.
    QSet<quint32> sent;
    for (const TConfigItem &item : TConfigItems().VisibleItems(level))
        sent.insert(item.Index());

    // Frees what the previous level locked; without this a change to a higher level would leave
    // those fields disabled. The list is then rebuilt from nothing.
    for (QWidget *widget : qAsConst(lockedWidgets))
        widget->setEnabled(true);
    lockedWidgets.clear();
    // A group none of whose fields the level can write is locked whole.
    QHash<QGroupBox *, bool> groupWritable;
    for (const TField &field : fields) {
        const bool writable = Writable(FieldTable[field.entry], level, sent);
        // One writable field is enough to keep the group enabled. Its other fields are locked one
        // by one, with their labels.
        if (QGroupBox *group = GroupOf(field.widget))
            groupWritable[group] = groupWritable.value(group) || writable;
        if (writable)
            continue;
        lockedWidgets << field.widget;
        if (QLabel *label = LabelOf(field.widget))
            lockedWidgets << label;
    }
    for (auto it = groupWritable.cbegin(); it != groupWritable.cend(); ++it) {
        if (!it.value())
            lockedWidgets << it.key();
    }
    // What was unlocked takes the state the rules give it again.
    ApplyPINRules();
    UpdateDynamicItems();
}

// Has to run after any code that may enable a widget. UpdateDynamicItems, for instance, enables
// "Print Enabled" when a printer is attached, whatever the access level says.
void TSystemConfigForm::LockFields()
{
    for (QWidget *widget : qAsConst(lockedWidgets))
        widget->setEnabled(false);
}

// ----- conversions -----

void TSystemConfigForm::ConcentrationToField(QDoubleSpinBox *box, quint32 base) const
{
    // The box rounds to its decimals and clamps to its range, so SetConcentrationRange must have
    // run for the current unit before this.
    box->setValue(ToUnit(double(base), uint8_t(Unit())));
}

quint32 TSystemConfigForm::ConcentrationFromField(const QDoubleSpinBox *box, quint32 held) const
{
    const uint8_t unit = uint8_t(Unit());
    // What the field shows for the held value: rounded to its decimals, within its range,
    // as QDoubleSpinBox does. Converting that back could lose a count to the truncation.
    const double heldShown
        = qBound(box->minimum(),
                 QString::number(ToUnit(double(held), unit), 'f', box->decimals()).toDouble(),
                 box->maximum());
    // Half a step of the last decimal counts as unchanged: 0.0005 for three decimals. If a held 80
    // converted back to 79.99, truncation would store 79 for a field nobody touched; returning the
    // held value avoids that.
    if (std::abs(box->value() - heldShown) < 0.5 * std::pow(10.0, -box->decimals()))
        return held;
    return quint32(qint64(std::trunc(FromUnit(box->value(), unit))));
}

void TSystemConfigForm::SetConcentrationRange(QDoubleSpinBox *box, quint32 minimum,
                                              quint32 maximum) const
{
    const uint8_t unit = uint8_t(Unit());
    const int decimals = UnitDecimals(unit);
    // The decimals come first, because the box rounds its limits to them; set later, the limits
    // would be rounded to the previous unit's precision. Three decimals give a step of 0.001.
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
    // Checks the wanted button before clearing the other, as the checked button of an exclusive
    // group cannot simply be unchecked.
    const auto showPair = [](QRadioButton *set, QRadioButton *clear, bool bit) {
        (bit ? set : clear)->setChecked(true);
        (bit ? clear : set)->setChecked(false);
    };
    showPair(ui->rbRelayTestInitiated, ui->rbRelayTestResult, word & RelayTestInitiated);
    showPair(ui->rbRelayDirectionLT, ui->rbRelayDirectionGOE, word & RelayBelowSetpoint);
    showPair(ui->rbRelaySequential, ui->rbRelayIndividual, word & RelaySequential);
    ConcentrationToField(ui->sbRelaySetpoint, word & RelaySetpointMask);
    // The shift leaves only the top byte: 0x05110050 gives 5 seconds.
    ui->sbRelaySeconds->setValue(int(word >> RelaySecondsShift));
}

quint32 TSystemConfigForm::RelayWordFromForm() const
{
    // Normally the relay whose values the fields show; the list's selection serves only until a
    // relay has been shown. The held word of that relay is passed on so that an unchanged setpoint
    // can be recognised.
    const int relay
        = currentRelay >= 0 && currentRelay < NoRelay ? currentRelay : ui->cbRelay->currentIndex();
    return RelayWordFromForm(items.Value(quint32(RelayItem(relay))));
}

quint32 TSystemConfigForm::RelayWordFromForm(quint32 held) const
{
    // Only the setpoint is compared with the held word. The rest is built anew from the widgets,
    // so bits 21 to 23, which have no field, come out as 0.
    quint32 word
        = ConcentrationFromField(ui->sbRelaySetpoint, held & RelaySetpointMask) & RelaySetpointMask;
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
    // The mask keeps the seconds to the one byte the word has for them: 5 becomes 0x05000000.
    word |= quint32(ui->sbRelaySeconds->value() & 0xFF) << RelaySecondsShift;
    return word;
}

void TSystemConfigForm::StoreCurrentRelay()
{
    // Writes to the relay selected in the list, so it is right only while the fields show that
    // relay. RelayIndexChanged, which runs when the list has already moved on, stores the old
    // relay itself.
    items.ItemRef(quint32(RelayItem(ui->cbRelay->currentIndex()))).SetRawValue(RelayWordFromForm());
}

void TSystemConfigForm::ShowCurrentRelay()
{
    RelayWordToForm(items.Value(quint32(RelayItem(ui->cbRelay->currentIndex()))));
}

void TSystemConfigForm::ResetItemsToDefaults()
{
    // Changes the items only; the widgets keep their content until UpdateConfigFields is called.
    items.ResetToDefaults();
}

void TSystemConfigForm::CollectItemNumbers(const QVector<int> &numbers, QList<int> &result)
{
    for (int number : numbers) {
        // The first number outside the item range ends the list: {3, 7, -1, 9} adds 3 and 7. What
        // the result already held is kept.
        if (number < 0 || quint32(number) >= kConfigItemCount)
            break;
        result.append(number);
    }
}

// ----- field transfer -----

void TSystemConfigForm::ShowField(const TField &field)
{
    const TFieldSpec &spec = FieldTable[field.entry];
    QWidget *widget = field.widget;
    // For the relay entry this reads item 0 and the value goes unused, as ShowCurrentRelay fetches
    // its own word.
    const quint32 value = items.Value(spec.item);
    switch (spec.conversion) {
    case TConversion::ListIndex:
        ShowListIndex(qobject_cast<QComboBox *>(widget), value);
        break;
    case TConversion::DecimalText:
        qobject_cast<QLineEdit *>(widget)->setText(QString::number(value));
        break;
    case TConversion::Flag39:
        qobject_cast<QCheckBox *>(widget)->setChecked(items.TestFlags39(spec.mask));
        break;
    case TConversion::Inverted39:
        qobject_cast<QCheckBox *>(widget)->setChecked(!items.TestFlags39(spec.mask));
        break;
    case TConversion::Flag50:
        qobject_cast<QCheckBox *>(widget)->setChecked(items.TestFlags50(spec.mask));
        break;
    case TConversion::Whole:
        qobject_cast<QSpinBox *>(widget)->setValue(int(value));
        break;
    case TConversion::Concentration:
        ConcentrationToField(qobject_cast<QDoubleSpinBox *>(widget), value);
        break;
    case TConversion::BcdTime:
        // The high byte is the hour and the low byte the minute, each as two decimal digits:
        // 0x0730 is shown as 07:30.
        qobject_cast<QTimeEdit *>(widget)->setTime(QTime(BcdToBinary(uint16_t((value >> 8) & 0xFF)),
                                                         BcdToBinary(uint16_t(value & 0xFF)), 0));
        break;
    case TConversion::PhotoBit:
        qobject_cast<QCheckBox *>(widget)->setChecked(value & spec.mask);
        break;
    case TConversion::PhotoResolution:
        // The 640 bit is tested first, so it wins if both bits are set.
        qobject_cast<QComboBox *>(widget)->setCurrentIndex((value & PhotoResolution640)   ? 2
                                                           : (value & PhotoResolution320) ? 1
                                                                                          : 0);
        break;
    case TConversion::Relay:
        ShowCurrentRelay();
        break;
    }
}

void TSystemConfigForm::CollectField(const TField &field)
{
    const TFieldSpec &spec = FieldTable[field.entry];
    QWidget *widget = field.widget;
    TConfigItem &item = items.ItemRef(spec.item);
    // Stores bypass the range check; the widgets are the only bounds.
    switch (spec.conversion) {
    case TConversion::ListIndex:
        StoreListIndex(qobject_cast<QComboBox *>(widget), item);
        break;
    case TConversion::DecimalText:
        // Text that is no number stores 0 here, unlike a list without a selection, which keeps the
        // held value.
        item.SetRawValue(DecimalText(qobject_cast<QLineEdit *>(widget)->text()));
        break;
    case TConversion::Flag39:
        items.SetFlags39(spec.mask, qobject_cast<QCheckBox *>(widget)->isChecked());
        break;
    case TConversion::Inverted39:
        items.SetFlags39(spec.mask, !qobject_cast<QCheckBox *>(widget)->isChecked());
        break;
    case TConversion::Flag50:
        items.SetFlags50(spec.mask, qobject_cast<QCheckBox *>(widget)->isChecked());
        break;
    case TConversion::Whole:
        item.SetRawValue(quint32(qobject_cast<QSpinBox *>(widget)->value()));
        break;
    case TConversion::Concentration:
        // The held value goes along so that an untouched field gives it back without rounding.
        item.SetRawValue(
            ConcentrationFromField(qobject_cast<QDoubleSpinBox *>(widget), item.UnsignedValue()));
        break;
    case TConversion::BcdTime: {
        const QTime time = qobject_cast<QTimeEdit *>(widget)->time();
        // The reverse of ShowField: 07:30 becomes 0x07 shifted up by eight, joined with 0x30,
        // which is 0x0730.
        item.SetRawValue((BinaryToBcd(uint16_t(time.hour())) << 8)
                         | (BinaryToBcd(uint16_t(time.minute())) & 0xFF));
        break;
    }
    case TConversion::PhotoBit:
        // Only ever sets the bit. An unchecked photo is cleared because UpdateItemsFromForm zeroes
        // the item beforehand, so this case does not work on its own.
        if (qobject_cast<QCheckBox *>(widget)->isChecked())
            item.SetRawValue(item.UnsignedValue() | spec.mask);
        break;
    case TConversion::PhotoResolution: {
        // Index 0 leaves both resolution bits clear, which stands for 160x128. This too relies on
        // the item having been zeroed.
        const int index = qobject_cast<QComboBox *>(widget)->currentIndex();
        if (index == 1)
            item.SetRawValue(item.UnsignedValue() | PhotoResolution320);
        else if (index == 2)
            item.SetRawValue(item.UnsignedValue() | PhotoResolution640);
        break;
    }
    case TConversion::Relay:
        // The fields go to the relay chosen; the others hold what was stored on leaving them.
        StoreCurrentRelay();
        break;
    }
}

void TSystemConfigForm::UpdateConfigFields()
{
    // Comes first because the concentrations are converted in the settings' unit.
    SyncUnitsOfMeasure();
    // If the unit list, the first entry, changes its selection here, its handler sets the new
    // ranges and runs this whole function once more inside the loop. The concentrations that
    // follow are therefore shown within ranges of the right unit.
    for (const TField &field : fields)
        ShowField(field);
    // The port rules, once all four lists show their items.
    UpdateCommPorts(0);
    UpdateDynamicItems();

    ui->cbServerEnabled->setChecked(server.Enabled());
    ui->leServerHostname->setText(server.Hostname());
    ui->sbServerPortNo->setValue(server.Port());
    ui->leServerSharedKey->setText(server.SharedKey());
    ui->cbServerEncrypted->setChecked(server.Encrypted());
    ui->cbServerValidateSSL->setChecked(server.ValidateSSL());

    ui->lServerNotRead->setVisible(serverFileUnread);

    // A kiosk serial takes precedence over a file name, so whoever loads a file has to clear the
    // serial for the name to appear.
    QString source = sourceSerial.isEmpty()
                         ? sourceFile
                         : QStringLiteral("Config Downloaded from Kestrova ") + sourceSerial;
    if (!sourceSerial.isEmpty() && serverFileUnread)
        source += QStringLiteral(" (server settings not read)");
    // Set after the fields, because filling them fires the change signals that mark the source as
    // edited; the fresh text removes that mark.
    ui->lSource->setText(source);
    emit CommsFinished();
}

void TSystemConfigForm::UpdateItemsFromForm()
{
    // Item 93 is rebuilt from zero, so its bits without a field are cleared.
    items.ItemRef(ItemPhotos).SetRawValue(0);
    for (const TField &field : fields)
        CollectField(field);

    // Copied before the setters run, so that the comparison below sees what the fields changed.
    const TServerConfig shown = server;
    server.SetEnabled(ui->cbServerEnabled->isChecked());
    // An emptied host field does not clear the host name: SetHostname ignores empty text, and the
    // record keeps the earlier one.
    server.SetHostname(ui->leServerHostname->text());
    server.SetPort(quint16(ui->sbServerPortNo->value()));
    server.SetEncrypted(ui->cbServerEncrypted->isChecked());
    server.SetValidateSSL(ui->cbServerValidateSSL->isChecked());
    server.SetSharedKey(ui->leServerSharedKey->text());
    // The fields show the record, so a difference is the technician's entry.
    if (server != shown)
        serverSettingsKnown = true;
}

// ----- units, ranges, relays and enabling -----

void TSystemConfigForm::UpdateUnitsAndRanges()
{
    // The limits below are converted with Unit(), so the settings must carry the items' unit by
    // then.
    SyncUnitsOfMeasure();

    SetWholeRange(ui->sbPINLength, ItemPINLength);
    const std::pair<QDoubleSpinBox *, quint32> concentrations[]
        = {{ui->sbZeroThreshold, ItemZeroThreshold},
           {ui->sbRange0, ItemRange0},
           {ui->sbRange1, ItemRange1},
           {ui->sbRange2, ItemRange2},
           {ui->sbRange3, ItemRange3},
           {ui->sbRange4, ItemRange4},
           {ui->sbPrintLimitNormal, ItemPrintLimit},
           {ui->sbMaxResult, ItemMaxResult},
           {ui->sbFormalPrintLimit, ItemFormalPrintLimit}};
    // The limits are kept in base units and converted again for each unit. Narrower limits can
    // clamp what a box shows, so after a change of unit the fields have to be filled from the
    // items again.
    for (const auto &[box, item] : concentrations)
        SetConcentrationRange(box, ConfigItemMinimum(item), ConfigItemMaximum(item));

    UpdateCommPorts(0);

    // The setpoint is only part of a relay word, so its limits come from a constant of this file.
    // 13200 fits the word's 16 setpoint bits, and 255 seconds fill its top byte.
    SetConcentrationRange(ui->sbRelaySetpoint, 0, RelaySetpointMaximum);
    ui->sbRelaySeconds->setRange(0, 255);

    const std::pair<QSpinBox *, quint32> wholes[] = {{ui->sbIPPort, ItemIPPort},
                                                     {ui->sbEmailTimeout, ItemEmailTimeout},
                                                     {ui->sbGasTime, ItemGasTime},
                                                     {ui->sbMaxDays, ItemMaxDays},
                                                     {ui->sbPurgeTime, ItemPurgeTime},
                                                     {ui->sbCoinMax, ItemCoinMax},
                                                     {ui->sbCoinDecimals, ItemCoinDecimals},
                                                     {ui->sbCoin1, ItemCoin1},
                                                     {ui->sbCoin2, ItemCoin1 + 1},
                                                     {ui->sbCoin3, ItemCoin1 + 2},
                                                     {ui->sbCoin4, ItemCoin1 + 3},
                                                     {ui->sbCoin5, ItemCoin1 + 4},
                                                     {ui->sbCoin6, ItemCoin1 + 5},
                                                     {ui->sbPartitionRatio, ItemPartitionRatio},
                                                     {ui->sbServiceDays, ItemServiceDays},
                                                     {ui->sbVolumeThreshold, ItemVolumeThreshold},
                                                     {ui->sbPhoto3Delay, ItemPhoto3Delay}};
    for (const auto &[box, item] : wholes)
        SetWholeRange(box, item);

    // Admits digits only and eight at most, so the number always fits the 32 bits DecimalText can
    // read.
    ui->leFormalOperatorPIN->setInputMask(QStringLiteral("99999999"));
    ui->leServerSharedKey->setPlaceholderText(QStringLiteral("5 characters minimum"));
    // SetSharedKey ignores a longer key altogether, so the field must not accept one.
    ui->leServerSharedKey->setMaxLength(TServerConfig::MaxSharedKeyLength);
    ui->leServerSharedKey->setEchoMode(QLineEdit::PasswordEchoOnEdit);
}

void TSystemConfigForm::RelayIndexChanged(int index)
{
    // The list already points to the new relay while the fields still show the old one. The old
    // relay's word is stored under currentRelay before anything is overwritten; moving from
    // "Beeper" to "Relay Board 1" saves the beeper first and then shows the board.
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
    // The rules read the widgets, not the items, so they have to run again after the fields are
    // filled as well as after a click.
    const bool coin = ui->cbCoinAttached->isChecked();
    const bool keypad = ui->cbKeypadAttached->isChecked();
    const bool printer = ui->cbPrinterAttached->isChecked();

    ui->gbCoins->setEnabled(coin);
    // Entries 1 and 2 of the input modes are "Coin" and "Keypad"; each can be chosen only while
    // its hardware is ticked as attached.
    SetListItemEnabled(inputModeModel, 1, coin);
    SetListItemEnabled(inputModeModel, 2, keypad);
    EnableListItem(input1Model, 2);
    EnableListItem(input2Model, 2);
    ui->cbPrintEnabled->setEnabled(printer);
    ui->lPrintEnabled->setEnabled(printer);
    // ExtendedPINToggled applies the same condition, so a change to it has to be made in both
    // places.
    ui->sbPINLength->setEnabled(keypad && !ui->cbExtendedPIN->isChecked());
    ui->lPINLength->setEnabled(keypad);

    const int relay = ui->cbRelay->currentIndex();
    // Only the spare output depends on another field: it can act as a relay while "Output" is set
    // to "Relay". The other relays can always be enabled.
    const bool relayEnabled
        = relay != RelaySpareOutput || ui->cbOutput->currentIndex() == OutputRelay;
    ui->cbRelayEnabled->setEnabled(relayEnabled);
    ui->lRelayEnabled->setEnabled(relayEnabled);
    // Individual or sequential operation applies to the three relay boards, not to the beeper or
    // the spare output, and only when the relay responds to a result.
    const bool relayBoard = relay != 0 && relay != RelaySpareOutput;
    const bool operation = relayBoard && !ui->rbRelayTestInitiated->isChecked();
    ui->rbRelayIndividual->setEnabled(operation);
    ui->rbRelaySequential->setEnabled(operation);
    // Setpoint and direction describe a comparison with the test result, so they are disabled for
    // a relay that the start of a test triggers.
    const bool onResult = ui->rbRelayTestResult->isChecked();
    ui->sbRelaySetpoint->setEnabled(onResult);
    ui->rbRelayDirectionLT->setEnabled(onResult);
    ui->rbRelayDirectionGOE->setEnabled(onResult);

    ui->lCameraResWarning->setVisible(ui->cbPhotoResolution->currentIndex() == ResolutionHigh);

    LockFields();
}

void TSystemConfigForm::UnitsOfMeasureIndexChanged(int index)
{
    // The item is set first: UpdateUnitsAndRanges copies it to the settings, the ranges follow
    // from there, and only then are the fields filled in the new unit.
    items.SetValue(ItemUnitsOfMeasure, quint32(index));
    UpdateUnitsAndRanges();
    UpdateConfigFields();
}

// ----- COM ports -----

bool TSystemConfigForm::IsPortFree(int index) const
{
    // Looks at all four roles, including the one that is asking, so a role's own port counts as
    // taken.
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
        // RS232 In is limited to COM2 and COM3 only while "Extended PIN" is on; otherwise the
        // general rule alone decides.
        if (rule.extendedPINOnly && !extendedPIN)
            return true;
        return std::find(rule.ports.begin(), rule.ports.end(), index) != rule.ports.end();
    }
    return true;
}

// The general rule and the role rule; "Off" is always allowed.
bool PortAllowed(const TSystemConfigForm &form, quint32 item, int index, bool extendedPIN)
{
    // Has to come before the test for a free port, as several roles may be "Off" at the same time.
    if (index == PortOff)
        return true;
    // COM0 and COM5 are refused for every role, which leaves COM1 to COM3 and COMUSB.
    if (index < 0 || index > PortLastReal || index == PortCOM0 || index == PortCOM5)
        return false;
    return form.IsPortFree(index) && RoleAllows(item, index, extendedPIN);
}

} // namespace

// This and the three checks after it ask about a change to another port. The port the role already
// uses answers false, because IsPortFree finds it in the role's own list.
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
    // An item that is not one of the three named roles is treated as RS232 Out.
    const quint32 role
        = (item == int(ItemRS232In) || item == int(ItemIButton) || item == int(ItemCamera))
              ? quint32(item)
              : quint32(ItemRS232Out);
    for (int index = 0; index <= PortLastReal; ++index) {
        // The role's own selection is skipped, as it would look taken and be disabled. With the
        // camera on COM2, that entry is disabled in the other lists and left alone in the
        // camera's. The loop ends before "Off", which stays available.
        if (index != list->currentIndex())
            SetListItemEnabled(model, index,
                               PortAllowed(*this, role, index, ui->cbExtendedPIN->isChecked()));
    }
}

void TSystemConfigForm::UpdateCommPorts(int)
{
    // A port chosen in one list is taken from the others and the port it left becomes free, so all
    // four are refreshed whichever one changed. Selections are not altered.
    UpdatePortList(ui->cbRS232Out, rs232OutModel, ItemRS232Out);
    UpdatePortList(ui->cbRS232In, rs232InModel, ItemRS232In);
    UpdatePortList(ui->cbIButton, iButtonModel, ItemIButton);
    UpdatePortList(ui->cbCamera, cameraModel, ItemCamera);
}

// ----- PIN options -----

void TSystemConfigForm::ValidatePINToggled(bool on)
{
    // Clearing the other box fires ExtendedPINToggled(false) if it was checked, which runs inside
    // this call. The recursion ends there, because toggled is sent only on a real change.
    if (on)
        ui->cbExtendedPIN->setChecked(false);
    ui->cbExtendedPIN->setEnabled(!on);
    LockFields();
}

void TSystemConfigForm::ExtendedPINToggled(bool on)
{
    if (on) {
        // If "Validate PIN" was checked, this first runs ValidatePINToggled(false), which leaves
        // "Extended PIN" enabled. An extended PIN also rules out a chosen PIN length.
        ui->cbValidatePIN->setChecked(false);
        ui->cbValidatePIN->setEnabled(false);
        ui->sbPINLength->setEnabled(false);
    } else {
        ui->cbValidatePIN->setEnabled(true);
        // Without a keypad the length stays disabled even when "Extended PIN" is off.
        ui->sbPINLength->setEnabled(ui->cbKeypadAttached->isChecked());
    }
    LockFields();
}

void TSystemConfigForm::ApplyPINRules()
{
    // Calls both handlers directly, because no toggled signal comes when the boxes keep their
    // state. ApplyAccessLevel needs this after it has enabled widgets without regard to the PIN
    // rules.
    ValidatePINToggled(ui->cbValidatePIN->isChecked());
    ExtendedPINToggled(ui->cbExtendedPIN->isChecked());
}

// ----- edit tracking -----

void TSystemConfigForm::ConnectEditSignals()
{
    QWidget *contents = ui->mainContents;
    // The widgets are looked up once, so one created later is not tracked. Apart from textEdited,
    // the signals used here also fire when the program sets a value, which is why
    // UpdateConfigFields writes the source text after the fields.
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
    // Only the label records an edit; the items stay as they are until UpdateItemsFromForm
    // collects the fields.
    ui->lSource->setText(AddEditedMark(ui->lSource->text()));
}

// The variants of this slot differ only in the argument their signals carry; none of them uses it.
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
