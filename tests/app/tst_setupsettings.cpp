// The Setup page on settings that cannot all be kept: a device password whose protection key is
// refused still logs in with the password shown, and a settings file that no write reaches is
// said once, by name.

#include "app/MainWindow.h"
#include "app/startup.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/accesslevel.h"
#include "comms/loginconstants.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/TProtectedValue.h"
#include "records/TConfigItems.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/settingsfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

QString StoredPassword(const QString &ini)
{
    return QSettings(ini, QSettings::IniFormat).value(QStringLiteral("misc/password")).toString();
}

} // namespace

class TestSetupSettings : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<TScriptedDialogAnswerer> answerer;
    std::unique_ptr<MainWindow> window;

    template <typename T>
    T *Child(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    QString IniFile() const { return settings->Path(QStringLiteral("setup/KestrovaUtility.ini")); }
    void Open()
    {
        window = std::make_unique<MainWindow>(nullptr);
        QVERIFY(window->IsInitialised());
    }
    // The kiosk set up to log the service user in with the PIN, then connected to over TCP
    // through the Setup page's controls.
    void ConnectOverTcp(TKioskEmulator &kiosk, TEmulatedKiosk &emulated, const QString &pin)
    {
        emulated.SetLoginConstants(KioskLoginConstants());
        emulated.SetChallenge(QStringLiteral("5555"));
        emulated.SetUser(pin, QStringLiteral("service"));
        emulated.SetSerial(QStringLiteral("00012345"));
        Child<QComboBox>(QStringLiteral("cbConnectionMethod"))
            ->setCurrentIndex(TCommsManagerSettings::LinkEthernet);
        Child<QComboBox>(QStringLiteral("cbComPort"))
            ->setCurrentText(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
        Child<QPushButton>(QStringLiteral("pbConnect"))->click();
    }
    // The Setup page shown, then left: leaving it saves its settings.
    void VisitSetup()
    {
        auto *tabs = Child<QTabWidget>(QStringLiteral("tabWidget"));
        tabs->setCurrentIndex(tabs->count() - 1);
        tabs->setCurrentIndex(0);
    }

private slots:
    void initTestCase()
    {
        QFile::remove(TKVUSettings::StandardIniFile());
        CreateSingletons();
    }

    void init()
    {
        settings = std::make_unique<SettingsFixture>("[comms]\naccessLevel="
                                                     + QByteArray::number(kAccessService)
                                                     + "\n[misc]\ndbEnabled=false\n");
        answerer = std::make_unique<TScriptedDialogAnswerer>();
        answerer->SetDefaultBoxAnswer(QMessageBox::Ok);
    }

    void cleanup()
    {
        GetCommsManager()->CloseConnectionBlocking();
        window.reset();
        answerer.reset();
        settings.reset();
    }

    // The touch layout switched on and off by clicks on its box, as a user does: switching
    // kinetic scrolling off under the click that asks for it crashed the program (it hung on a
    // real screen). Each switch reaches the settings and the window goes on.
    void touchLayoutSwitchedByItsBox()
    {
        Open();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), KestrovaTest::Patient(5000)));
        auto *tabs = Child<QTabWidget>(QStringLiteral("tabWidget"));
        tabs->setCurrentIndex(tabs->count() - 1);
        auto *touch = Child<QCheckBox>(QStringLiteral("cbTouchGUI"));
        for (const bool on : {true, false, true, false}) {
            QTest::mouseClick(touch, Qt::LeftButton, {}, QPoint(8, touch->height() / 2));
            QCOMPARE(touch->isChecked(), on);
            QTRY_COMPARE(GetSettings()->TouchStyle(), on);
        }
        QVERIFY(answerer->Boxes().isEmpty());
    }

    void cleanupTestCase()
    {
        GetCommsThread()->Stop();
        ReleaseSingletons();
    }

    // The key file open to others (as after a copy through a stick): the stored password cannot
    // be read nor a new one stored. The page says so with the reason and shows no 0, the stored
    // value stays as it was and never in the clear, and the service login uses what is shown.
    void devicePasswordWithTheKeyRefused()
    {
        const QString key = TProtectedValue::ForSettings(QSettings(IniFile(), QSettings::IniFormat))
                                .KeyFilePath();
        QVERIFY(QFile::exists(key));
        const QString stored = StoredPassword(IniFile());
        QVERIFY(TProtectedValue::IsProtected(stored));
        QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                               | QFile::ReadOther));

        Open();
        auto *password = Child<QSpinBox>(QStringLiteral("sbKVLoginPassword"));
        auto *state = Child<QLabel>(QStringLiteral("lPasswordState"));
        QCOMPARE(password->value(), 46813);
        QVERIFY(!state->isHidden());
        QVERIFY2(state->text().startsWith(
                     QStringLiteral("The device access password cannot be read: The key file \"")
                     + key + QStringLiteral("\" is open to other users (mode 644)")),
                 qPrintable(state->text()));

        Child<QTabWidget>(QStringLiteral("tabWidget"))->setCurrentIndex(4);
        password->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(password, "73519");
        password->interpretText();
        VisitSetup();
        QVERIFY2(state->text().startsWith(
                     QStringLiteral("The device access password cannot be saved: The key file")),
                 qPrintable(state->text()));
        QVERIFY(state->text().endsWith(QStringLiteral("Kestrova logins use the password shown.")));
        QCOMPARE(StoredPassword(IniFile()), stored);

        TKioskEmulator kiosk;
        QVERIFY2(kiosk.IsReady(), qPrintable(kiosk.ErrorString()));
        TEmulatedKiosk emulated(kiosk);
        ConnectOverTcp(kiosk, emulated, QStringLiteral("73519"));
        QTRY_VERIFY_WITH_TIMEOUT(GetCommsManager()->IsLoggedIn(), 10000);
        QVERIFY2(answerer->Boxes().isEmpty(), qPrintable(answerer->Boxes().value(0).text));
        QFile ini(IniFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains("73519"));
    }

    // The service password written to the kiosk, as the System page does, while logged in with
    // it: the Setup page says so below its password, which it leaves as it was (stored and
    // shown), until the technician enters one.
    void passwordWrittenToTheKioskIsSaidNotStored()
    {
        Open();
        auto *password = Child<QSpinBox>(QStringLiteral("sbKVLoginPassword"));
        auto *state = Child<QLabel>(QStringLiteral("lPasswordState"));
        const int shown = password->value();
        TKioskEmulator kiosk;
        QVERIFY2(kiosk.IsReady(), qPrintable(kiosk.ErrorString()));
        TEmulatedKiosk emulated(kiosk);
        ConnectOverTcp(kiosk, emulated, QString::number(shown));
        QTRY_VERIFY_WITH_TIMEOUT(GetCommsManager()->IsLoggedIn(), 10000);
        QVERIFY(state->isHidden());

        QVERIFY(GetCommsManager()->WriteConfigItems({TConfigItem(88, 5678)}).Success());
        QTRY_VERIFY(!state->isHidden());
        QCOMPARE(state->text(),
                 QStringLiteral("The kiosk's password for this login was changed from this "
                                "program.\nEnter the new one here to connect with it next time."));
        VisitSetup();
        QCOMPARE(password->value(), shown);
        int stored = 0;
        QVERIFY(GetSettings()->Password(stored));
        QCOMPARE(stored, shown);
        QVERIFY(GetCommsManager()->IsLoggedIn());

        password->setValue(5678);
        QVERIFY(state->isHidden());
        QVERIFY2(answerer->Boxes().isEmpty(), qPrintable(answerer->Boxes().value(0).text));
    }

    // A settings file that no write reaches, even root's: the first write the Setup page asks
    // for says so once, naming the file; later ones do not say it again.
    void settingsThatCannotBeSavedAreSaidOnce()
    {
        Open();
        // The settings' own update of the file is done while it still stands.
        QCoreApplication::processEvents();
        QVERIFY(QFile::remove(IniFile()));
        QVERIFY(QDir().mkdir(IniFile()));

        Child<QCheckBox>(QStringLiteral("cbEncryption"))->click();
        QCOMPARE(answerer->Boxes().size(), 1);
        QCOMPARE(answerer->Boxes().first().title, QString("Settings Error"));
        QCOMPARE(answerer->Boxes().first().text,
                 QStringLiteral("The settings could not be saved to \"%1\": the file cannot be "
                                "written.\n\nSettings changed now last only until the program "
                                "ends.")
                     .arg(IniFile()));
        Child<QCheckBox>(QStringLiteral("cbTouchGUI"))->click();
        VisitSetup();
        window->close();
        QCOMPARE(answerer->Boxes().size(), 1);
    }
};

QTEST_MAIN(TestSetupSettings)
#include "tst_setupsettings.moc"
