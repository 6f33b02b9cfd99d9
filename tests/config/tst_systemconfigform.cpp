/*
 * Works the system configuration page through its child widgets, found by object name, and checks
 * what it shows, stores, enables and reports. Data goes in with SetConfigItems and
 * SetServerConfig, reaches the fields with UpdateConfigFields, is read back with
 * UpdateItemsFromForm and comes out through ConfigItems and ServerConfig. Every test starts with a
 * new fixture and then a new page, in that order, since the page takes settings in its
 * constructor. Tests that need other settings or files drop the page first and build it again.
 */
#include "comms/TCommsAPI.h"
#include "comms/accesslevel.h"
#include "config/TSystemConfigForm.h"
#include "tests/support/settingsfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest>

using Kestrova::TConfigItems;
using Kestrova::Utility::TServerConfig;
using Kestrova::Utility::TSystemConfigForm;

namespace {

// Items that a field shows as a concentration, so their raw values pass through a unit conversion
// on the way to the page and back.
const quint32 ConcentrationItems[] = {5, 86, 40, 41, 42, 43, 79, 46, 80};
// Relay words, in the order of the "cbRelay" list: its first entry is item 53, its third item 11
// and its fourth item 12.
const quint32 RelayItems[] = {53, 52, 11, 12, 13};

QStringList EnabledEntries(const QComboBox *list)
{
    // QComboBox has no query for a single row's state, so the model's flags are asked. Entries
    // keep the order of the list, which the expected lists have to follow.
    QStringList entries;
    for (int row = 0; row < list->count(); ++row) {
        if (list->model()->flags(list->model()->index(row, 0)).testFlag(Qt::ItemIsEnabled))
            entries << list->itemText(row);
    }
    return entries;
}

bool RowEnabled(const QComboBox *list, int row)
{
    // Looks at one row whether or not it is the current one: a combo box can go on showing a row
    // that can no longer be picked.
    return list->model()->flags(list->model()->index(row, 0)).testFlag(Qt::ItemIsEnabled);
}

} // namespace

class TestSystemConfigForm : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The fixture has to stand before the page, whose constructor reads the settings and the
        // folder of configuration files.
        fixture = std::make_unique<SettingsFixture>();
        form = std::make_unique<TSystemConfigForm>();
    }
    void cleanup()
    {
        // The reverse of init: the page goes while the settings it works with still exist.
        form.reset();
        fixture.reset();
    }

    void constructionShowsTheDefaultsUnmarked();
    void constructionRenamesOldConfigFiles();
    void conversions_data();
    void conversions();
    void unitChangeOfTheKioskFollowsItemSix();
    void refreshAndStoreUneditedChangesNothing_data();
    void refreshAndStoreUneditedChangesNothing();
    void rangesFollowTheUnit_data();
    void rangesFollowTheUnit();
    void pickingAUnitDropsUnstoredEdits();
    void relaySelectionKeepsEachRelaysEdits();
    void hardwareRules();
    void relayRules();
    void cameraWarningOnlyForTheHighResolution();
    void accessLevelLocksWhatItCannotWrite_data();
    void accessLevelLocksWhatItCannotWrite();
    void editableFieldsAreWhatTheLevelWrites_data();
    void editableFieldsAreWhatTheLevelWrites();
    void portListsAfterConstruction_data();
    void portListsAfterConstruction();
    void aChosenPortLeavesTheOtherLists();
    void heldCOM5IsShownButCannotBeChosenAgain();
    void extendedPINNarrowsRS232InAtTheNextRun();
    void pinOptionsExcludeEachOther();
    void editMarkAppearsOnceOnAShownSource();
    void serverFieldsGoThroughTheRecord();

private:
    template <typename T>
    T *Field(const char *name)
    {
        // Looks in the current page, so a pointer from here dangles once form is reset. An unknown
        // name ends the whole run, which spares callers a null check.
        T *widget = form->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no field %s", name);
        return widget;
    }
    // The text with the edit mark, if there is one.
    QString Label() { return Field<QLabel>("lSource")->text(); }
    // Shows the items with item 6 as the unit.
    void Show(TConfigItems items, int unit)
    {
        // Works on its own copy, so the caller's set keeps its item 6 and can be shown again in
        // another unit. Without UpdateConfigFields the fields would still show the former set.
        items.ItemRef(6).SetRawValue(quint32(unit));
        form->SetConfigItems(items);
        form->UpdateConfigFields();
    }
    QVariant Read(QWidget *widget);
    void Write(QWidget *widget, const QVariant &value);

    // Declared before form, so that it is also destroyed after it when the test object goes.
    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<TSystemConfigForm> form;
};

QVariant TestSystemConfigForm::Read(QWidget *widget)
{
    // Lists give their row, not their text, so expected values in the tables are indexes. The two
    // kinds of spin box do not derive from one another, so their order here does not matter. A
    // widget of another type gives an invalid QVariant.
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        return box->isChecked();
    if (auto *button = qobject_cast<QRadioButton *>(widget))
        return button->isChecked();
    if (auto *list = qobject_cast<QComboBox *>(widget))
        return list->currentIndex();
    if (auto *box = qobject_cast<QDoubleSpinBox *>(widget))
        return box->value();
    if (auto *box = qobject_cast<QSpinBox *>(widget))
        return box->value();
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        return field->text();
    if (auto *field = qobject_cast<QTimeEdit *>(widget))
        return field->time();
    return QVariant();
}

void TestSystemConfigForm::Write(QWidget *widget, const QVariant &value)
{
    // Sets values as code does, not as a user: the change signals go out, but clicked() of a box
    // and textEdited() of a line do not. Rules that hang on a click therefore do not run from
    // here.
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        box->setChecked(value.toBool());
    else if (auto *button = qobject_cast<QRadioButton *>(widget))
        button->setChecked(value.toBool());
    else if (auto *list = qobject_cast<QComboBox *>(widget))
        list->setCurrentIndex(value.toInt());
    else if (auto *box = qobject_cast<QDoubleSpinBox *>(widget))
        box->setValue(value.toDouble());
    else if (auto *box = qobject_cast<QSpinBox *>(widget))
        box->setValue(value.toInt());
    else if (auto *field = qobject_cast<QLineEdit *>(widget))
        field->setText(value.toString());
    else if (auto *field = qobject_cast<QTimeEdit *>(widget))
        field->setTime(value.toTime());
}

void TestSystemConfigForm::constructionShowsTheDefaultsUnmarked()
{
    // Neither a serial nor a file has been set, so there is no source to name.
    QCOMPARE(Label(), QString());
    for (const char *name : {"cbCOMBaud1", "cbCOMBaud2", "cbCOMBaud3"})
        QCOMPARE(Field<QComboBox>(name)->currentText(), QString("115200"));
    for (const char *name : {"cbRS232Out", "cbRS232In", "cbIButton", "cbCamera"})
        QCOMPARE(Field<QComboBox>(name)->currentText(), QString("Off"));
    QCOMPARE(Field<QComboBox>("cbUnitsOfMeasure")->currentText(), QString("g/210L"));
    // One entry for each unit code from 0 to 12, so the row of the list is the value of item 6.
    QCOMPARE(Field<QComboBox>("cbUnitsOfMeasure")->count(), 13);
    QCOMPARE(Field<QComboBox>("cbRelay")->currentText(), QString("Beeper"));
    QCOMPARE(Field<QSpinBox>("sbRelaySeconds")->value(), 10);
    QCOMPARE(Field<QSpinBox>("sbIPPort")->value(), 26000);
    QCOMPARE(Field<QTimeEdit>("teCalibrationTime")->time(), QTime(3, 0));
    QCOMPARE(Field<QSpinBox>("sbServerPortNo")->value(), 26001);
    // The page shows a record as constructed, where this flag is off, and not the defaults that
    // loading a file gives.
    QVERIFY(!Field<QCheckBox>("cbServerValidateSSL")->isChecked());
    // The page is never shown here, so isVisible() would be false for every widget; isVisibleTo()
    // tells whether the label would appear along with the page.
    QVERIFY(!Field<QLabel>("lCameraResWarning")->isVisibleTo(form.get()));

    // Storing the page as constructed gives the defaults back.
    form->UpdateItemsFromForm();
    // All items are compared, so a field that alters its value merely by showing it is caught,
    // whichever item it belongs to.
    const TConfigItems defaults;
    for (quint32 i = 0; i < Kestrova::kConfigItemCount; ++i)
        QCOMPARE(form->ConfigItems().Value(i), defaults.Value(i));
    QCOMPARE(form->ServerConfig(), TServerConfig());
}

void TestSystemConfigForm::constructionRenamesOldConfigFiles()
{
    // The renaming is done by the constructor, and the page from init has already been through it.
    // The files are laid out first and a second page is built over them.
    form.reset();
    const QString folder = fixture->settings->ConfigsPath();
    QVERIFY(QDir().mkpath(folder));
    // The file closes at the end of each call, so its content is written before the page looks at
    // the folder.
    const auto make = [&folder](const QString &name, const QByteArray &text) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    make("kiosk1.ini", "old one");
    make("kiosk2.ini", "old two");
    // The new name is already taken for kiosk2, so its old file has to stay where it is instead of
    // replacing this one.
    make("kiosk2.qzf", "already there");
    make("notes.txt", "other");

    form = std::make_unique<TSystemConfigForm>();
    QDir dir(folder);
    // Sorted by name, because the order of a plain directory listing is not fixed.
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name),
             QStringList({"kiosk1.qzf", "kiosk2.ini", "kiosk2.qzf", "notes.txt"}));
    QFile kept(folder + "/kiosk2.qzf");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("already there"));
}

void TestSystemConfigForm::conversions_data()
{
    // Each row sets one item to a raw value, lists what some fields must show, edits some fields,
    // and gives the raw value the item must have after storing. An empty map skips its half: no
    // "shown" means that only the result counts, and no "edits" means a plain refresh and store.
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("item");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QVariantMap>("shown");
    QTest::addColumn<QVariantMap>("edits");
    QTest::addColumn<quint32>("stored");

    const quint32 options = 0x2C118881;
    // Bits 0x200000 and 0x1000000 are clear in this word, yet "cbAnnualServiceMessage" and
    // "cbMirrorLogToSDCard" are ticked: these two show the reverse of their bit.
    QTest::newRow("option word default") << 10 << 39 << options
                                         << QVariantMap{{"cbLogPIN", true},
                                                        {"cbFastRecover", true},
                                                        {"cbUserAccess", true},
                                                        {"cbDistributorAccess", true},
                                                        {"cbDynamicIP", true},
                                                        {"cbAnnualServiceMessage", true},
                                                        {"cbMirrorLogToSDCard", true},
                                                        {"cbPrintEnabled", false},
                                                        {"cbShowPIN", false},
                                                        {"cbValidatePIN", false},
                                                        {"cbExtendedPIN", false},
                                                        {"cbCoinAttached", false},
                                                        {"cbKeypadAttached", false},
                                                        {"cbPrinterAttached", false},
                                                        {"cbServiceStop", false},
                                                        {"cbLogUsername", false},
                                                        {"cbDisableEncryption", false},
                                                        {"cbDisableLogin", false},
                                                        {"cbCustomResult", false},
                                                        {"cbDisableInputReply", false},
                                                        {"cbRelayBoard", false}}
                                         << QVariantMap{} << options;
    // Taking the two ticks away sets both bits, 0x2C118881 becoming 0x2D318881.
    QTest::newRow("inverted flags unchecked set their bits")
        << 10 << 39 << options << QVariantMap{}
        << QVariantMap{{"cbAnnualServiceMessage", false}, {"cbMirrorLogToSDCard", false}}
        << (options | 0x200000 | 0x1000000);
    // Bit 0x40000000 has no field and must survive. Bit 0 goes with "cbLogPIN" and 0x100 comes
    // with "cbCoinAttached", so 0x6C118881 becomes 0x6C118980.
    QTest::newRow("flags edited, other bits kept")
        << 10 << 39 << (options | 0x40000000) << QVariantMap{}
        << QVariantMap{{"cbLogPIN", false}, {"cbCoinAttached", true}}
        << ((options | 0x40000000 | 0x100) & ~1u);
    // A word with both bits set cannot be shown as it is, because the two options exclude each
    // other. The page keeps 0x10000000, and storing drops 0x2 without any edit.
    QTest::newRow("extended PIN wins over validate PIN")
        << 10 << 39 << (options | 0x2 | 0x10000000)
        << QVariantMap{{"cbExtendedPIN", true}, {"cbValidatePIN", false}} << QVariantMap{}
        << (options | 0x10000000);
    QTest::newRow("formal word default")
        << 10 << 50 << quint32(0x11A)
        << QVariantMap{{"cbFormalOperatorEnabled", true}, {"cbFormalPrintEnabled", true},
                       {"cbFormalSubjectEnabled", true},  {"cbFormalEnter", false},
                       {"cbFormalPrintWitness", false},   {"cbFormalShowWarning", false}}
        << QVariantMap{} << quint32(0x11A);
    // Unticking the operator clears 0x2 and ticking the witness sets 0x20, so 0x11A becomes 0x138.
    // Bit 0x100 has no field and is carried over.
    QTest::newRow("formal word edited, bit 0x100 kept")
        << 10 << 50 << quint32(0x11A) << QVariantMap{}
        << QVariantMap{{"cbFormalPrintWitness", true}, {"cbFormalOperatorEnabled", false}}
        << quint32(0x138);
    // Unlike the option word, this one is built anew from its fields, so 0x20 is lost even without
    // an edit.
    QTest::newRow("photo word loses bits without a field") << 10 << 93 << quint32(0x40000026)
                                                           << QVariantMap{{"cbPhoto1Enable", false},
                                                                          {"cbPhoto2Enable", true},
                                                                          {"cbPhoto3Enable", true},
                                                                          {"cbPhotoResolution", 1}}
                                                           << QVariantMap{} << quint32(0x40000006);
    // The higher bit decides: 0x80000000 gives row 2 whatever 0x40000000 says, and storing writes
    // just the higher one.
    QTest::newRow("photo word with both resolution bits")
        << 10 << 93 << quint32(0xC0000001)
        << QVariantMap{{"cbPhotoResolution", 2}, {"cbPhoto1Enable", true}} << QVariantMap{}
        << quint32(0x80000001);
    // Row 0 stands for neither resolution bit, so 0x40000000 is cleared and the photo flags 0x6
    // remain.
    QTest::newRow("photo word edited to 160x128")
        << 10 << 93 << quint32(0x40000006) << QVariantMap{} << QVariantMap{{"cbPhotoResolution", 0}}
        << quint32(0x6);
    // Each decimal digit takes four bits, hours above minutes: 23:59 is 0x2359 and 7:05 is 0x0705,
    // not the number 705.
    QTest::newRow("BCD time") << 10 << 3 << quint32(0x2359)
                              << QVariantMap{{"teCalibrationTime", QTime(23, 59)}}
                              << QVariantMap{{"teCalibrationTime", QTime(7, 5)}} << quint32(0x0705);
    // The top byte is the seconds, 0x0A = 10. The low 16 bits are the setpoint in base units,
    // 0x0898 = 2200, and 44000 of them make 1 g/100ml, so the field shows 0.050. The flags lie
    // between, from bit 16 up.
    QTest::newRow("relay word default")
        << 0 << 53 << quint32(0x0A000898)
        << QVariantMap{{"cbRelayEnabled", false},       {"rbRelayTestResult", true},
                       {"rbRelayTestInitiated", false}, {"rbRelayDirectionGOE", true},
                       {"rbRelayDirectionLT", false},   {"rbRelayIndividual", true},
                       {"rbRelaySequential", false},    {"cbRelayToggle", false},
                       {"sbRelaySetpoint", 0.050},      {"sbRelaySeconds", 10}}
        << QVariantMap{} << quint32(0x0A000898);
    // 0x1F sets the five flags in bits 16 to 20, 0xFF is 255 seconds, and 0x01B8 = 440 base units
    // show as 0.010.
    QTest::newRow("relay word every flag")
        << 0 << 53 << quint32(0xFF1F01B8)
        << QVariantMap{{"cbRelayEnabled", true},     {"rbRelayTestInitiated", true},
                       {"rbRelayDirectionLT", true}, {"rbRelaySequential", true},
                       {"cbRelayToggle", true},      {"sbRelaySeconds", 255},
                       {"sbRelaySetpoint", 0.010}}
        << QVariantMap{} << quint32(0xFF1F01B8);
    QTest::newRow("relay word bits 21-23 written as 0")
        << 0 << 53 << quint32(0x0AE00898) << QVariantMap{} << QVariantMap{} << quint32(0x0A000898);
    // 20 seconds give 0x14 in the top byte, "cbRelayEnabled" and "rbRelayDirectionLT" give bits 16
    // and 17, and 0.1 x 44000 gives 4400.
    QTest::newRow("relay word edited") << 0 << 53 << quint32(0x0A000898) << QVariantMap{}
                                       << QVariantMap{{"cbRelayEnabled", true},
                                                      {"sbRelaySeconds", 20},
                                                      {"rbRelayDirectionLT", true},
                                                      {"sbRelaySetpoint", 0.1}}
                                       << quint32(0x14030000 | 4400);
    // An unedited field must leave the raw value alone. Converting the shown 0.09 back would give
    // 899, as the next row shows, and each refresh and store would wear the item down.
    QTest::newRow("mg/L held 900 shows 0.09 and stays")
        << 9 << 40 << quint32(900) << QVariantMap{{"sbRange1", 0.09}} << QVariantMap{}
        << quint32(900);
    // One mg/L is 10000 base units, so 0.09 stands for 900, but the product is cut to a whole
    // number and not rounded, and lands on 899.
    QTest::newRow("mg/L 0.09 entered over 800 truncates to 899")
        << 9 << 40 << quint32(800) << QVariantMap{{"sbRange1", 0.08}}
        << QVariantMap{{"sbRange1", 0.09}} << quint32(899);
    QTest::newRow("g/100ml default of range 1")
        << 0 << 40 << quint32(880) << QVariantMap{{"sbRange1", 0.020}} << QVariantMap{}
        << quint32(880);
    QTest::newRow("UUM shows base units")
        << 12 << 40 << quint32(1234) << QVariantMap{{"sbRange1", 1234.0}}
        << QVariantMap{{"sbRange1", 1500.0}} << quint32(1500);
    // One mg/100mL is 44 base units: 80 x 44 = 3520.
    QTest::newRow("mg/100mL entered")
        << 6 << 79 << quint32(0) << QVariantMap{{"sbPrintLimitNormal", 0.0}}
        << QVariantMap{{"sbPrintLimitNormal", 80.0}} << quint32(3520);
    QTest::newRow("decimal text") << 10 << 9 << quint32(12345)
                                  << QVariantMap{{"lePassword1", "12345"}}
                                  << QVariantMap{{"lePassword1", "777"}} << quint32(777);
    QTest::newRow("empty service password stores 0")
        << 10 << 88 << quint32(12345) << QVariantMap{{"lePasswordTwo", "12345"}}
        << QVariantMap{{"lePasswordTwo", ""}} << quint32(0);
    // The whole text has to be a number; the leading 12 is not used.
    QTest::newRow("service password not a number stores 0")
        << 10 << 88 << quint32(12345) << QVariantMap{} << QVariantMap{{"lePasswordTwo", "12a"}}
        << quint32(0);
    // Row -1 means that nothing is selected, and storing must then leave the raw 4 alone instead
    // of writing the row number.
    QTest::newRow("list without an entry for the value keeps it")
        << 10 << 66 << quint32(4) << QVariantMap{{"cbOutput", -1}} << QVariantMap{} << quint32(4);
    QTest::newRow("list selection stored")
        << 10 << 66 << quint32(4) << QVariantMap{} << QVariantMap{{"cbOutput", 2}} << quint32(2);
    // The row is written as it is: storing does not lift 0 to the item's minimum.
    QTest::newRow("baud list below the item minimum is stored as chosen")
        << 10 << 57 << quint32(6) << QVariantMap{{"cbCOMBaud1", 6}}
        << QVariantMap{{"cbCOMBaud1", 0}} << quint32(0);
    // The field cannot be edited by a user at any level, but a value set in code still goes into
    // the item set.
    QTest::newRow("gas time kept in the item set")
        << 10 << 2 << quint32(5) << QVariantMap{{"sbGasTime", 5}} << QVariantMap{{"sbGasTime", 7}}
        << quint32(7);
}

void TestSystemConfigForm::conversions()
{
    QFETCH(int, unit);
    QFETCH(int, item);
    QFETCH(quint32, value);
    QFETCH(QVariantMap, shown);
    QFETCH(QVariantMap, edits);
    QFETCH(quint32, stored);

    // The other items stay at their defaults, so the fields checked depend on the one item and the
    // unit.
    TConfigItems items;
    items.ItemRef(quint32(item)).SetRawValue(value);
    Show(items, unit);
    // The fields are checked before the edits, which may set off rules that change them.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        QWidget *widget = Field<QWidget>(qPrintable(it.key()));
        const QVariant actual = Read(widget);
        // Concentrations are compared with a tolerance because a spin box rounds to its decimals;
        // all other kinds must match exactly.
        if (it.value().type() == QVariant::Double)
            QVERIFY2(qAbs(actual.toDouble() - it.value().toDouble()) < 1e-9, qPrintable(it.key()));
        else
            QVERIFY2(actual == it.value(), qPrintable(it.key() + ": " + actual.toString()));
    }
    // QVariantMap runs in the order of its keys, so edits are applied alphabetically and not as
    // written in the row. A row whose result hangs on the order needs names that sort that way.
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        Write(Field<QWidget>(qPrintable(it.key())), it.value());
    form->UpdateItemsFromForm();
    // Just the item under test is compared; refreshAndStoreUneditedChangesNothing looks after the
    // others.
    QCOMPARE(form->ConfigItems().Value(quint32(item)), stored);
}

void TestSystemConfigForm::unitChangeOfTheKioskFollowsItemSix()
{
    // The spies are connected before the first item set arrives, so they count from the page's
    // starting unit, g/210L.
    QSignalSpy changed(form.get(), &TSystemConfigForm::UnitsOfMeasureChanged);
    QSignalSpy finished(form.get(), &TSystemConfigForm::CommsFinished);
    TConfigItems items;
    items.ItemRef(40).SetRawValue(880);
    Show(items, 0);
    // The unit in item 6 differs from the one in use, so the page takes it over, announces it once
    // and writes it to the settings.
    QCOMPARE(changed.count(), 1);
    QVERIFY(finished.count() >= 1);
    QCOMPARE(fixture->settings->UnitsOfMeasure().ToInt(), 0);
    QCOMPARE(Field<QComboBox>("cbUnitsOfMeasure")->currentIndex(), 0);
    // Three decimals go with g/100ml, in which the raw 880 is 880 / 44000 = 0.02.
    QCOMPARE(Field<QDoubleSpinBox>("sbRange1")->decimals(), 3);
    QCOMPARE(Field<QDoubleSpinBox>("sbRange1")->value(), 0.02);

    // The same unit again is no change, so the signal must not repeat on every refresh.
    Show(items, 0);
    QCOMPARE(changed.count(), 1);
}

void TestSystemConfigForm::refreshAndStoreUneditedChangesNothing_data()
{
    // One row for each unit, named by the unit's own text.
    QTest::addColumn<int>("unit");
    for (int unit = 0; unit <= 12; ++unit)
        QTest::addRow("%s", qPrintable(UnitName(uint8_t(unit)))) << unit;
}

// Every concentration item and relay setpoint, at values that no unit shows exactly, comes back
// unchanged from a refresh and a store without edits; so do the other items.
void TestSystemConfigForm::refreshAndStoreUneditedChangesNothing()
{
    QFETCH(int, unit);
    // Many sit next to a multiple of 44, the size of one mg/100mL: 43, 44 and 45, or 659 and 660 =
    // 15 x 44. There a conversion that rounds or cuts would slip by one.
    const quint32 values[]
        = {0, 1, 43, 44, 45, 333, 659, 660, 899, 900, 901, 1234, 4399, 4401, 9999, 13199, 13200};
    const int count = int(std::size(values));
    for (int round = 0; round < count; ++round) {
        TConfigItems items;
        // Each item takes the next value in the list and each round starts one further on, so over
        // the 17 rounds every concentration item meets all 17 values.
        int k = round;
        for (quint32 item : ConcentrationItems) {
            const quint32 v = values[k++ % count];
            // A value outside an item's own limits is moved to the nearer one, since the page is
            // only asked to keep values the item may hold.
            items.ItemRef(item).SetRawValue(std::clamp(v, Kestrova::ConfigItemMinimum(item),
                                                       Kestrova::ConfigItemMaximum(item)));
        }
        // Rounds 3, 7, 11 and 15 give all five relays 20000 + round, above the 13200 at which the
        // field ends. In the other rounds they go on in the list where the concentration items
        // stopped.
        for (quint32 item : RelayItems) {
            // Setpoints above the field's top as well.
            const quint32 setpoint = round % 4 == 3 ? 20000 + quint32(round) : values[k++ % count];
            // 0x0A100000 is 10 seconds and flag bit 20, so the setpoint is not the only part of
            // the word that must come back.
            items.ItemRef(item).SetRawValue(0x0A100000 | setpoint);
        }
        // "cbOutput" has no entry for 4, so this item has to survive a list with nothing selected.
        items.ItemRef(66).SetRawValue(4);
        items.ItemRef(6).SetRawValue(quint32(unit));
        TServerConfig server;
        server.SetHostname("server.example");
        server.SetSharedKey("sharedsecret");
        server.SetValidateSSL(true);
        // The record and the items are both handed over before the one UpdateConfigFields that
        // shows them.
        form->SetServerConfig(server);
        form->SetConfigItems(items);
        form->UpdateConfigFields();
        // Each relay is shown once, as a user looking through them would.
        for (int relay : {1, 2, 3, 4, 0})
            Field<QComboBox>("cbRelay")->setCurrentIndex(relay);
        // By now every relay but the last one has been stored by the change of selection; this
        // call stores relay 0, which is on show, along with the other fields.
        form->UpdateItemsFromForm();
        // Items without a concentration are compared as well, since any field could write to the
        // wrong item.
        for (quint32 i = 0; i < Kestrova::kConfigItemCount; ++i)
            QVERIFY2(form->ConfigItems().Value(i) == items.Value(i),
                     qPrintable(QString("round %1 item %2: %3 became %4")
                                    .arg(round)
                                    .arg(i)
                                    .arg(items.Value(i))
                                    .arg(form->ConfigItems().Value(i))));
        QCOMPARE(form->ServerConfig(), server);
    }
}

void TestSystemConfigForm::rangesFollowTheUnit_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    // The limits are those of the item, converted: 13200 base units / 44000 = 0.3. The step is one
    // in the last decimal shown.
    QTest::newRow("g/100ml range 1") << 0 << "sbRange1" << 0.0 << 0.3 << 0.001;
    // The lower limit is not zero here: 44 / 44000 = 0.001, and 660 / 44000 = 0.015.
    QTest::newRow("g/100ml zero threshold") << 0 << "sbZeroThreshold" << 0.001 << 0.015 << 0.001;
    QTest::newRow("g/100ml relay setpoint") << 0 << "sbRelaySetpoint" << 0.0 << 0.3 << 0.001;
    QTest::newRow("g/100ml formal print limit") << 0 << "sbFormalPrintLimit" << 0.0 << 0.3 << 0.001;
    // 13200 / 44 = 300, shown in whole numbers, so the step is 1.
    QTest::newRow("mg/100mL range 1") << 6 << "sbRange1" << 0.0 << 300.0 << 1.0;
    QTest::newRow("ug/L range 1") << 7 << "sbRange1" << 0.0 << 1320.0 << 1.0;
    // 13200 / 10000 = 1.32, with two decimals and a step of 0.01.
    QTest::newRow("mg/L max result") << 9 << "sbMaxResult" << 0.0 << 1.32 << 0.01;
    // In this unit the base units are shown as they are.
    QTest::newRow("UUM range 1") << 12 << "sbRange1" << 0.0 << 13200.0 << 1.0;
    QTest::newRow("UUM range zero") << 12 << "sbRange0" << 44.0 << 660.0 << 1.0;
}

void TestSystemConfigForm::rangesFollowTheUnit()
{
    QFETCH(int, unit);
    QFETCH(QString, field);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QSignalSpy changed(form.get(), &TSystemConfigForm::UnitsOfMeasureChanged);
    // Picks the unit in the list, whereas unitChangeOfTheKioskFollowsItemSix brings it in with the
    // items; both ways must reach the settings and send one signal.
    Field<QComboBox>("cbUnitsOfMeasure")->setCurrentIndex(unit);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(fixture->settings->UnitsOfMeasure().ToInt(), unit);
    // The page's own set follows at once, without a call of UpdateItemsFromForm.
    QCOMPARE(form->ConfigItems().Value(6), quint32(unit));
    const auto *box = Field<QDoubleSpinBox>(qPrintable(field));
    QCOMPARE(box->minimum(), minimum);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->singleStep(), step);
}

void TestSystemConfigForm::pickingAUnitDropsUnstoredEdits()
{
    // Edits made here live in the fields alone, as nothing stores them before the unit changes.
    Field<QSpinBox>("sbCoinMax")->setValue(55);
    Field<QDoubleSpinBox>("sbRange1")->setValue(0.5);
    // A new unit fills all fields again from the item set.
    Field<QComboBox>("cbUnitsOfMeasure")->setCurrentIndex(12);
    // This field has no unit, yet it falls back to its default of 100 too.
    QCOMPARE(Field<QSpinBox>("sbCoinMax")->value(), 100);
    // The raw default 880, not the edit converted into the new unit.
    QCOMPARE(Field<QDoubleSpinBox>("sbRange1")->value(), 880.0);
}

void TestSystemConfigForm::relaySelectionKeepsEachRelaysEdits()
{
    auto *relay = Field<QComboBox>("cbRelay");
    relay->setCurrentIndex(2);
    Field<QSpinBox>("sbRelaySeconds")->setValue(42);
    // Changing the selection stores the fields of the relay being left before it shows the next
    // one. The five relays share one set of fields, so without this the 42 seconds would be lost.
    relay->setCurrentIndex(3);
    QCOMPARE(form->ConfigItems().Value(11) >> 24, quint32(42));
    // The field now shows the seconds of item 12, so the 42 has not spilled over to the next
    // relay.
    QCOMPARE(Field<QSpinBox>("sbRelaySeconds")->value(), int(form->ConfigItems().Value(12) >> 24));
    relay->setCurrentIndex(2);
    QCOMPARE(Field<QSpinBox>("sbRelaySeconds")->value(), 42);
}

// Rules 1 to 5: coin mechanism, keypad, spare inputs, printer.
void TestSystemConfigForm::hardwareRules()
{
    auto *inputMode = Field<QComboBox>("cbInputMode");
    auto *coin = Field<QCheckBox>("cbCoinAttached");
    auto *keypad = Field<QCheckBox>("cbKeypadAttached");
    auto *printer = Field<QCheckBox>("cbPrinterAttached");

    TConfigItems items;
    // A contradictory state on purpose: a kiosk may report an input mode that its hardware flags
    // do not support.
    items.ItemRef(4).SetRawValue(1); // "Coin", without a coin mechanism
    Show(items, 10);
    // The mode the kiosk reported stays on show although its row is disabled.
    QCOMPARE(inputMode->currentText(), QString("Coin"));
    QVERIFY(!Field<QGroupBox>("gbCoins")->isEnabled());
    // "Coin" needs the coin mechanism and "Keypad" the keypad; the two other modes need no
    // hardware.
    QCOMPARE(EnabledEntries(inputMode), QStringList({"Free Test", "Command"}));
    QVERIFY(!Field<QCheckBox>("cbPrintEnabled")->isEnabled());
    QVERIFY(!Field<QLabel>("lPrintEnabled")->isEnabled());
    QVERIFY(!Field<QSpinBox>("sbPINLength")->isEnabled());
    QVERIFY(!Field<QLabel>("lPINLength")->isEnabled());
    for (const char *name : {"cbInput1", "cbInput2"})
        QCOMPARE(EnabledEntries(Field<QComboBox>(name)),
                 QStringList({"Off", "Normal Test", "Formal Test"}));

    // click() acts as a user would and runs the enabling rules, which setChecked() on these boxes
    // does not, as the end of this test shows.
    coin->click();
    keypad->click();
    printer->click();
    QVERIFY(Field<QGroupBox>("gbCoins")->isEnabled());
    QCOMPARE(EnabledEntries(inputMode), QStringList({"Free Test", "Coin", "Keypad", "Command"}));
    QVERIFY(Field<QCheckBox>("cbPrintEnabled")->isEnabled());
    QVERIFY(Field<QLabel>("lPrintEnabled")->isEnabled());
    QVERIFY(Field<QSpinBox>("sbPINLength")->isEnabled());
    QVERIFY(Field<QLabel>("lPINLength")->isEnabled());

    // With "Extended PIN" the length stays closed, its label follows the keypad alone.
    Field<QCheckBox>("cbExtendedPIN")->setChecked(true);
    // Runs the enabling rules directly, whatever has or has not set them off before.
    form->UpdateDynamicItems();
    QVERIFY(!Field<QSpinBox>("sbPINLength")->isEnabled());
    QVERIFY(Field<QLabel>("lPINLength")->isEnabled());

    // Setting a box in code waits for the next trigger.
    coin->setChecked(false);
    QVERIFY(Field<QGroupBox>("gbCoins")->isEnabled());
    // The rules run as one set, so a change in the camera's list also brings the coin group up to
    // date.
    Field<QComboBox>("cbPhotoResolution")->setCurrentIndex(0);
    QVERIFY(!Field<QGroupBox>("gbCoins")->isEnabled());
}

// Rules 6 to 8: the relay fields.
void TestSystemConfigForm::relayRules()
{
    auto *relay = Field<QComboBox>("cbRelay");
    auto *output = Field<QComboBox>("cbOutput");
    auto *enabled = Field<QCheckBox>("cbRelayEnabled");
    auto *individual = Field<QRadioButton>("rbRelayIndividual");
    auto *initiated = Field<QRadioButton>("rbRelayTestInitiated");
    auto *result = Field<QRadioButton>("rbRelayTestResult");

    // The relay rule for the spare output depends on this list, so its starting value is pinned
    // down first.
    QCOMPARE(output->currentText(), QString("Off"));
    // The spare output can be enabled as a relay only while "cbOutput" says it is used as one.
    relay->setCurrentIndex(1); // "Spare Output"
    QVERIFY(!enabled->isEnabled());
    QVERIFY(!Field<QLabel>("lRelayEnabled")->isEnabled());
    output->setCurrentIndex(1); // "Relay"
    QVERIFY(enabled->isEnabled());
    QVERIFY(Field<QLabel>("lRelayEnabled")->isEnabled());
    // Set back to "Off" before going to the beeper, to show that this list has no say over other
    // relays.
    output->setCurrentIndex(0);
    relay->setCurrentIndex(0); // "Beeper"
    QVERIFY(enabled->isEnabled());
    // The choice between individual and sequential is closed for the beeper and opens for the
    // relay board below.
    QVERIFY(!individual->isEnabled());

    relay->setCurrentIndex(3); // a relay board
    // Checked first, because the fields that follow are open only while the relay acts on a test
    // result.
    QVERIFY(result->isChecked());
    QVERIFY(individual->isEnabled());
    QVERIFY(Field<QRadioButton>("rbRelaySequential")->isEnabled());
    QVERIFY(Field<QDoubleSpinBox>("sbRelaySetpoint")->isEnabled());
    // A relay that acts when a test starts has no result to compare, so setpoint, direction and
    // the individual or sequential choice all close.
    initiated->click();
    QVERIFY(!individual->isEnabled());
    QVERIFY(!Field<QRadioButton>("rbRelaySequential")->isEnabled());
    QVERIFY(!Field<QDoubleSpinBox>("sbRelaySetpoint")->isEnabled());
    QVERIFY(!Field<QRadioButton>("rbRelayDirectionLT")->isEnabled());
    QVERIFY(!Field<QRadioButton>("rbRelayDirectionGOE")->isEnabled());
    // Going back opens them again, without a change of relay or a refresh.
    result->click();
    QVERIFY(individual->isEnabled());
    QVERIFY(Field<QRadioButton>("rbRelayDirectionGOE")->isEnabled());
}

// Rule 9.
void TestSystemConfigForm::cameraWarningOnlyForTheHighResolution()
{
    auto *resolution = Field<QComboBox>("cbPhotoResolution");
    const auto *warning = Field<QLabel>("lCameraResWarning");
    // Row 2 is the highest resolution, and the change of row alone brings the warning up, without
    // a refresh.
    resolution->setCurrentIndex(2);
    QVERIFY(warning->isVisibleTo(form.get()));
    QVERIFY(warning->text().contains(
        "640x480 will be slower to download and requires more space in the database"));
    resolution->setCurrentIndex(1);
    QVERIFY(!warning->isVisibleTo(form.get()));
}

void TestSystemConfigForm::accessLevelLocksWhatItCannotWrite_data()
{
    // A smaller number is a higher level: 1 is factory, 8 distributor, 64 service and 128 basic.
    // The last two columns say whether the factory fields and the distributor password must be
    // open.
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("granted");
    QTest::addColumn<bool>("factory");
    QTest::addColumn<bool>("distributor");
    const int none = Kestrova::kNoGrantedAccessLevel;
    QTest::newRow("no link, factory asked") << false << 1 << none << true << true;
    QTest::newRow("no link, distributor asked") << false << 8 << none << false << true;
    QTest::newRow("no link, basic asked") << false << 128 << none << false << false;
    // Before a login there is no granted level to limit the page, so the level asked for counts.
    QTest::newRow("factory asked, none logged in") << true << 1 << none << true << true;
    QTest::newRow("factory asked and granted") << true << 1 << 1 << true << true;
    // With both levels known the weaker one decides, whichever side it comes from: 1 with 8 gives
    // 8, and so does 8 with 1 in the next row.
    QTest::newRow("factory asked, distributor granted") << true << 1 << 8 << false << true;
    QTest::newRow("distributor asked, factory granted") << true << 8 << 1 << false << true;
    QTest::newRow("factory asked, service granted") << true << 1 << 64 << false << false;
    QTest::newRow("service asked, factory granted") << true << 64 << 1 << false << false;
}

void TestSystemConfigForm::accessLevelLocksWhatItCannotWrite()
{
    QFETCH(bool, link);
    QFETCH(int, asked);
    QFETCH(int, granted);
    QFETCH(bool, factory);
    QFETCH(bool, distributor);
    // Page first, then fixture, as in cleanup; the new page must find the settings of this row
    // when it is constructed.
    form.reset();
    fixture.reset();
    // Without a link the page takes its level from the settings. With one it comes from the link,
    // so that row runs on the fixture's plain settings.
    fixture = std::make_unique<SettingsFixture>(
        link ? QByteArray() : "[comms]\naccessLevel=" + QByteArray::number(asked) + "\n");
    form = std::make_unique<TSystemConfigForm>();
    auto api = std::make_shared<Kestrova::TCommsAPI>();
    if (link) {
        QVERIFY(api->SetConfig(Kestrova::TCommsManagerSettings(
            asked, QString(), Kestrova::TCommsManagerSettings::LinkEthernet)));
        api->SetGrantedAccessLevel(granted);
        // Handing over the link applies its level to the page; the configuration and the granted
        // level are set before that.
        form->SetComms({api});
    }
    // The granted level belongs to a link; without one the level asked for stands alone.
    const int level = link ? Kestrova::EffectiveAccessLevel(asked, granted) : asked;
    QCOMPARE(form->AccessLevel(), level);

    // Run after each step that could open a locked field. QVERIFY and QCOMPARE return from the
    // lambda only, so after a failure the remaining steps still run.
    const auto check = [&] {
        QCOMPARE(Field<QGroupBox>("gbFactory")->isEnabled(), factory);
        QCOMPARE(Field<QSpinBox>("sbPartitionRatio")->isEnabled(), factory);
        QCOMPARE(Field<QLineEdit>("lePassword3")->isEnabled(), distributor);
        // Never written to a kiosk or a file, so never editable.
        QVERIFY(!Field<QSpinBox>("sbGasTime")->isEnabled());
        QVERIFY(!Field<QLabel>("label_8")->isEnabled());
        QVERIFY(Field<QLineEdit>("lePassword1")->isEnabled());
        QVERIFY(Field<QCheckBox>("cbShowPIN")->isEnabled());
        // Whatever is editable reaches the kiosk at this level.
        QSet<quint32> sent;
        // The items written at this level, taken from the item set itself and not from a second
        // list kept here.
        for (const Kestrova::TConfigItem &item : TConfigItems().VisibleItems(quint32(level)))
            sent.insert(item.Index());
        const QList<QPair<const char *, quint32>> fields
            = {{"sbPartitionRatio", 74}, {"sbServiceDays", 49}, {"sbVolumeThreshold", 28},
               {"lePassword3", 10},      {"lePasswordTwo", 88}, {"sbPurgeTime", 89},
               {"teCalibrationTime", 3}};
        // Goes one way: an open field must belong to an item that is sent. A closed one is not
        // judged here; editableFieldsAreWhatTheLevelWrites covers both ways.
        for (const auto &field : fields) {
            auto *widget = Field<QWidget>(field.first);
            if (widget->isEnabled())
                QVERIFY2(sent.contains(field.second), field.first);
        }
    };
    check();
    // A refresh sets fields and runs the enabling rules, so the locks have to hold after it too.
    form->UpdateConfigFields();
    check();
    // The rules that enable fields never open a locked one.
    Field<QCheckBox>("cbValidatePIN")->setChecked(true);
    Field<QCheckBox>("cbValidatePIN")->setChecked(false);
    form->UpdateDynamicItems();
    check();

    // A higher level opens them again.
    if (link) {
        // Takes the grant away before asking for the factory level, since a weaker grant would go
        // on limiting it.
        api->SetGrantedAccessLevel(Kestrova::kNoGrantedAccessLevel);
        QVERIFY(api->SetConfig(Kestrova::TCommsManagerSettings(
            1, QString(), Kestrova::TCommsManagerSettings::LinkEthernet)));
        // The page is told to look at the level again; it then has to open what it had locked, not
        // just lock more.
        form->ApplyAccessLevel();
        QVERIFY(Field<QGroupBox>("gbFactory")->isEnabled());
        QVERIFY(Field<QSpinBox>("sbPartitionRatio")->isEnabled());
        QVERIFY(Field<QGroupBox>("gbDistributor")->isEnabled());
        QVERIFY(!Field<QSpinBox>("sbGasTime")->isEnabled());
    }
}

void TestSystemConfigForm::editableFieldsAreWhatTheLevelWrites_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("locked");
    // Gas Time is never written; the factory items (0, 24, 28, 49, 74) and item-39 bits
    // 0x8, 0x20 and 0x100 need the factory level, item 10 the distributor level, items 3, 5,
    // 47, 88, 89 and bits 0x200, 0x200000 and 0x2000000 the service level.
    const QStringList factory = {"sbGasTime"};
    // The lists build on each other: every lower level locks what the level above it locks, and
    // some fields more.
    const QStringList distributor
        = factory + QStringList{"sbPartitionRatio", "cbCoinAttached", "cbPrinterAttached",
                                "sbServiceDays",    "cbServiceStop",  "sbVolumeThreshold"};
    const QStringList service = distributor + QStringList{"lePassword3"};
    const QStringList basic
        = service + QStringList{"teCalibrationTime",      "sbMaxDays",     "sbZeroThreshold",
                                "cbKeypadAttached",       "lePasswordTwo", "sbPurgeTime",
                                "cbAnnualServiceMessage", "cbRelayBoard"};
    QTest::newRow("factory") << 1 << factory;
    QTest::newRow("distributor") << 8 << distributor;
    QTest::newRow("service") << 64 << service;
    QTest::newRow("basic") << 128 << basic;
}

void TestSystemConfigForm::editableFieldsAreWhatTheLevelWrites()
{
    QFETCH(int, level);
    QFETCH(QStringList, locked);
    form.reset();
    fixture.reset();
    // No link is used here, so the level in the settings is the one in force.
    fixture = std::make_unique<SettingsFixture>("[comms]\naccessLevel=" + QByteArray::number(level)
                                                + "\n");
    form = std::make_unique<TSystemConfigForm>();
    // Coin mech, keypad and printer attached: the enabling rules open every field they govern.
    TConfigItems items;
    // A field can be closed by its level or by an absent device. With all three devices attached,
    // the level is the only reason left.
    items.SetFlags39(0x100 | 0x200 | 0x8, true);
    Show(items, 10);

    // Every field of the groups the enabling rules of the relays and the server leave alone.
    QStringList fields;
    for (const char *group :
         {"gbGeneral", "gbPIN", "gbLog", "gbSpareInputs", "gbAlcohol", "gbCOMPorts", "gbFormalTest",
          "gbEthernet", "gbCoins", "gbCamera", "gbDistributor", "gbFactory"}) {
        for (QWidget *widget : Field<QGroupBox>(group)->findChildren<QWidget *>()) {
            // Captions are left out, and so are the inner parts that Qt itself creates, whose
            // names begin with "qt_", and widgets without a name.
            if (qobject_cast<QLabel *>(widget) || widget->objectName().startsWith("qt_")
                || widget->objectName().isEmpty())
                continue;
            fields << widget->objectName();
            // The two sides have to differ: a field is open exactly when it is not on the locked
            // list, so a field open by mistake fails as well as one closed by mistake.
            QVERIFY2(widget->isEnabled() != locked.contains(widget->objectName()),
                     qPrintable(widget->objectName()));
        }
    }
    // Every locked name must have turned up in the groups; a misspelt one would otherwise match
    // nothing and go unnoticed.
    for (const QString &name : locked)
        QVERIFY2(fields.contains(name), qPrintable(name));
    // A locked field's caption is greyed with it; a group keeps what its level may write open.
    QCOMPARE(Field<QLabel>("lPassword3")->isEnabled(), !locked.contains("lePassword3"));
    // The group holds fields that the service level may write, so it closes for the basic level
    // alone. The factory group has none for lower levels.
    QCOMPARE(Field<QGroupBox>("gbDistributor")->isEnabled(), level != 128);
    QCOMPARE(Field<QGroupBox>("gbFactory")->isEnabled(), level == 1);
}

void TestSystemConfigForm::portListsAfterConstruction_data()
{
    // All four ports stand at "Off", so these are the ports each device could take while none is
    // in use.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("RS232 Out") << "cbRS232Out"
                               << QStringList{"COM1", "COM2", "COM3", "COMUSB", "Off"};
    QTest::newRow("RS232 In") << "cbRS232In"
                              << QStringList{"COM1", "COM2", "COM3", "COMUSB", "Off"};
    QTest::newRow("iButton") << "cbIButton" << QStringList{"COM2", "COM3", "Off"};
    QTest::newRow("camera") << "cbCamera" << QStringList{"COM2", "Off"};
}

void TestSystemConfigForm::portListsAfterConstruction()
{
    QFETCH(QString, list);
    QFETCH(QStringList, enabled);
    const auto *box = Field<QComboBox>(qPrintable(list));
    // All seven rows stay in each list, and a port that is not allowed is disabled rather than
    // removed. That keeps the row equal to the port number the item stores.
    QCOMPARE(box->count(), 7);
    QCOMPARE(box->itemText(4), QString("COM5"));
    QCOMPARE(box->currentText(), QString("Off"));
    QCOMPARE(EnabledEntries(box), enabled);
}

void TestSystemConfigForm::aChosenPortLeavesTheOtherLists()
{
    // Row 2 is COM2.
    Field<QComboBox>("cbRS232Out")->setCurrentIndex(2);
    // The list that holds the port keeps it open, or its own choice could not be picked again.
    QCOMPARE(EnabledEntries(Field<QComboBox>("cbRS232Out")),
             QStringList({"COM1", "COM2", "COM3", "COMUSB", "Off"}));
    QCOMPARE(EnabledEntries(Field<QComboBox>("cbRS232In")),
             QStringList({"COM1", "COM3", "COMUSB", "Off"}));
    QCOMPARE(EnabledEntries(Field<QComboBox>("cbIButton")), QStringList({"COM3", "Off"}));
    // COM2 was the only port the camera could take, so nothing but "Off" remains.
    QCOMPARE(EnabledEntries(Field<QComboBox>("cbCamera")), QStringList({"Off"}));
    // These calls take the port number, which is the row in the lists.
    QVERIFY(!form->IsPortFree(2));
    QVERIFY(!form->PortAllowedForCamera(2));
    QVERIFY(form->PortAllowedForIButton(3));
    // Port 0 is refused although no device holds it.
    QVERIFY(!form->PortAllowedForRS232In(0));
}

void TestSystemConfigForm::heldCOM5IsShownButCannotBeChosenAgain()
{
    TConfigItems items;
    // Item 65 is the iButton port, and 4 is the row of COM5, which none of the lists offers.
    items.ItemRef(65).SetRawValue(4);
    Show(items, 10);
    auto *iButton = Field<QComboBox>("cbIButton");
    QCOMPARE(iButton->currentText(), QString("COM5"));
    QVERIFY(!RowEnabled(iButton, 4));
    QVERIFY(!RowEnabled(Field<QComboBox>("cbRS232Out"), 4));
    // Storing keeps the 4, since the row is still the current one even though it is disabled.
    form->UpdateItemsFromForm();
    QCOMPARE(form->ConfigItems().Value(65), quint32(4));

    // Once the iButton has moved to COM2, COM5 is free but still not on offer, so the way back is
    // closed. COM2 stays open in this list because the list holds it.
    iButton->setCurrentIndex(2);
    QVERIFY(!RowEnabled(iButton, 4));
    QCOMPARE(EnabledEntries(iButton), QStringList({"COM2", "COM3", "Off"}));
}

void TestSystemConfigForm::extendedPINNarrowsRS232InAtTheNextRun()
{
    auto *in = Field<QComboBox>("cbRS232In");
    in->setCurrentIndex(1); // COM1
    Field<QCheckBox>("cbExtendedPIN")->setChecked(true);
    // The tick alone does not rebuild the port lists, so COMUSB is still open here.
    QCOMPARE(EnabledEntries(in), QStringList({"COM1", "COM2", "COM3", "COMUSB", "Off"}));
    // Moving the camera to COM2 rebuilds them: COM2 goes because the camera holds it, and COMUSB
    // because of the extended PIN.
    Field<QComboBox>("cbCamera")->setCurrentIndex(2);
    QCOMPARE(EnabledEntries(in), QStringList({"COM1", "COM3", "Off"}));
}

void TestSystemConfigForm::pinOptionsExcludeEachOther()
{
    auto *validate = Field<QCheckBox>("cbValidatePIN");
    auto *extended = Field<QCheckBox>("cbExtendedPIN");
    auto *length = Field<QSpinBox>("sbPINLength");

    validate->setChecked(true);
    extended->setEnabled(true); // the rule must uncheck it again when checked anyway
    extended->setChecked(true);
    // The box checked last wins: the other one is unchecked and locked for as long as this one
    // stays on.
    QVERIFY(!validate->isChecked());
    QVERIFY(!validate->isEnabled());
    QVERIFY(!length->isEnabled());

    extended->setChecked(false);
    QVERIFY(validate->isEnabled());
    // Unlocking does not bring the old tick back.
    QVERIFY(!validate->isChecked());
    QVERIFY(!length->isEnabled()); // no keypad

    // Setting this box in code opens nothing yet; switching the extended PIN on and off below runs
    // the rule that looks at it.
    Field<QCheckBox>("cbKeypadAttached")->setChecked(true);
    extended->setChecked(true);
    extended->setChecked(false);
    // The length needs both a keypad and no extended PIN.
    QVERIFY(length->isEnabled());

    // The same exclusion from the other side, where the extended PIN is the one that gets locked.
    validate->setChecked(true);
    QVERIFY(!extended->isChecked());
    QVERIFY(!extended->isEnabled());
    validate->setChecked(false);
    QVERIFY(extended->isEnabled());
}

void TestSystemConfigForm::editMarkAppearsOnceOnAShownSource()
{
    // Nothing shown yet: edits leave the empty label empty.
    Field<QSpinBox>("sbCoinMax")->setValue(7);
    QCOMPARE(Label(), QString());

    // The serial alone does not change the label; the refresh that follows puts it there.
    form->SetSourceSerial("12345678");
    form->UpdateConfigFields();
    const QString source = "Config Downloaded from Kestrova 12345678";
    QCOMPARE(Label(), source);

    // The time field is not tracked, even when typed into.
    auto *time = Field<QTimeEdit>("teCalibrationTime");
    // Three ways to change the time: an arrow key, typed digits and a call in code. None of them
    // may set the mark.
    QTest::keyClick(time, Qt::Key_Up);
    QTest::keyClicks(time, "0415");
    time->setTime(QTime(4, 30));
    QCOMPARE(Label(), source);

    QTest::keyClicks(Field<QLineEdit>("leServerHostname"), "x");
    // A single typed character is enough, and the server fields count as edits like the kiosk's
    // own.
    QCOMPARE(Label(), source + "*");
    // One more edit for each kind of field: spin box, list, radio button and check box. The mark
    // is there already and must not be added a second time.
    Field<QDoubleSpinBox>("sbRange1")->setValue(0.1);
    Field<QComboBox>("cbOutput")->setCurrentIndex(3);
    Field<QRadioButton>("rbRelayDirectionLT")->setChecked(true);
    Field<QCheckBox>("cbLogPIN")->toggle();
    QCOMPARE(Label(), source + "*");

    // A refresh sets the label anew; a file path shows when there is no serial.
    form->UpdateConfigFields();
    QCOMPARE(Label(), source);
    // The serial has to be cleared first, since it goes before a file path when both are set.
    form->SetSourceSerial(QString());
    form->SetSourceFile("/tmp/kiosk.qzf");
    form->UpdateConfigFields();
    QCOMPARE(Label(), QString("/tmp/kiosk.qzf"));
    // The page's own slot for an edit adds the mark directly, without any field having changed.
    form->ConfigItemsEditedNoParameter();
    QCOMPARE(Label(), QString("/tmp/kiosk.qzf*"));
}

void TestSystemConfigForm::serverFieldsGoThroughTheRecord()
{
    TServerConfig server;
    server.SetHostname("server.example");
    server.SetPort(26005);
    server.SetSharedKey("abcdef");
    server.SetEnabled(true);
    server.SetEncrypted(true);
    // The record stays apart from the kiosk's items but reaches its fields through the same
    // refresh.
    form->SetServerConfig(server);
    form->UpdateConfigFields();
    auto *host = Field<QLineEdit>("leServerHostname");
    auto *key = Field<QLineEdit>("leServerSharedKey");
    QCOMPARE(host->text(), QString("server.example"));
    QCOMPARE(key->text(), QString("abcdef"));
    // The same 20 characters above which the record ignores a key, so nothing typed here is
    // dropped when it is stored.
    QCOMPARE(key->maxLength(), 20);
    QCOMPARE(key->echoMode(), QLineEdit::PasswordEchoOnEdit);
    // Matches the record's minimum, where four characters are too few and five are enough.
    QCOMPARE(key->placeholderText(), QString("5 characters minimum"));
    QVERIFY(Field<QCheckBox>("cbServerEncrypted")->isChecked());

    // The field takes the text as typed. The record's host rule is applied on storing, which drops
    // the zeros and the ":99".
    host->setText("010.001.002.003:99");
    Field<QSpinBox>("sbServerPortNo")->setValue(70);
    Field<QCheckBox>("cbServerValidateSSL")->setChecked(true);
    form->UpdateItemsFromForm();
    QCOMPARE(form->ServerConfig().Hostname(), QString("10.1.2.3"));
    // The port comes from its own field, not from the 99 in the host text.
    QCOMPARE(form->ServerConfig().Port(), quint16(70));
    QVERIFY(form->ServerConfig().ValidateSSL());
    // Not edited, so it comes back as it was set.
    QCOMPARE(form->ServerConfig().SharedKey(), QString("abcdef"));
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestSystemConfigForm)
#include "tst_systemconfigform.moc"
