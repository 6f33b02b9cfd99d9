// The System page in the main window against the kiosk emulator, logged in at a lower access
// level than factory: the fields the level cannot write are locked, the kiosk write sends the
// level's items and a saved file holds them; without a kiosk the level asked for rules.

#include "app/MainWindow.h"
#include "app/startup.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/loginconstants.h"
#include "comms/singletonregistry.h"
#include "config/TSystemConfigForm.h"
#include "records/TConfigItems.h"
#include "records/configitemlimits.h"
#include "tests/foundation/configparser.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/settingsfixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// Given to the emulator, and expected again in the text the page shows after a write.
const QString Serial = QStringLiteral("00012345");

// The items a write at the level sends, in their order.
QStringList LevelItems(int level)
{
    // The expected items come from the program's own item table instead of a fixed list, so the
    // test follows the table when items are added. The order is kept because the write is compared
    // with it item by item.
    QStringList items;
    for (const TConfigItem &item : TConfigItems().VisibleItems(quint32(level)))
        items << QString::number(item.Index());
    return items;
}

QStringList Sorted(QStringList list)
{
    // Sorts its own copy, as text, so "10" comes before "6". That is enough because both sides of
    // a comparison go through here; it is needed because the keys of a JSON object do not keep the
    // order of the file.
    list.sort();
    return list;
}

} // namespace

class TestSystemAccessLevels : public QObject
{
    Q_OBJECT

private:
    // Created in the test from top to bottom, except that the page comes from the window, and
    // released in the opposite order by cleanup(). The state and the card work on the emulator
    // they are given, so it must outlive them.
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedSDCard> card;
    std::unique_ptr<TScriptedDialogAnswerer> answerer;
    std::unique_ptr<MainWindow> window;
    // Borrowed from the window, which owns it, and looked up again after each new window. It must
    // not be used once the window is gone.
    TSystemConfigForm *page = nullptr;

    template <typename T>
    T *Child(const char *name) const
    {
        // Ends the run with the name of the missing widget instead of crashing on a null pointer
        // somewhere in a test.
        T *child = window->findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("no child %s", name);
        return child;
    }
    // A widget of the System page (other pages use some of the same names).
    template <typename T>
    T *Field(const char *name) const
    {
        T *child = page->findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("no field %s", name);
        return child;
    }
    // A widget also counts as disabled when a parent is, so locking a group box locks the fields
    // inside it.
    bool Editable(const char *name) const { return Field<QWidget>(name)->isEnabled(); }
    // The item keys of a saved configuration file, read with Python.
    QStringList SavedItems(const QString &path) const
    {
        // Each key has four characters in front of the item number; cutting them off leaves the
        // same numbers that LevelItems() gives.
        QStringList items;
        const QJsonObject keys
            = ReadWithConfigParser(path).value(QStringLiteral("General")).toObject();
        for (const QString &key : keys.keys())
            items << key.mid(4);
        return items;
    }
    QString SaveConfig(const QString &name)
    {
        const QString path = settings->Path(name);
        // Queued before the click, because the file dialog opens and is answered while the click
        // is still running.
        answerer->AnswerNextFile(path);
        Field<QPushButton>("pbSaveConfig")->click();
        return path;
    }
    void CheckGroups(int level)
    {
        // The level is tested as bits, and each flag includes the levels above it. For
        // kAccessService just the last flag is true: the distributor group and the purge time are
        // open, while lePassword3 and the factory fields are locked. For kAccessDistributor
        // lePassword3 opens too. A failed comparison leaves this helper alone, so callers ask
        // currentTestFailed() before going on.
        const bool factory = level & kAccessFactory;
        const bool distributor = level & (kAccessFactory | kAccessDistributor);
        const bool service = level & (kAccessFactory | kAccessDistributor | kAccessService);
        QCOMPARE(page->AccessLevel(), level);
        QCOMPARE(Editable("gbFactory"), factory);
        QCOMPARE(Editable("sbPartitionRatio"), factory);
        QCOMPARE(Editable("cbCoinAttached"), factory);
        QCOMPARE(Editable("gbDistributor"), service);
        QCOMPARE(Editable("sbPurgeTime"), service);
        QCOMPARE(Editable("lePassword3"), distributor);
        QVERIFY(Editable("lePassword1"));
    }

private slots:
    void initTestCase()
    {
        QFile::remove(TKVUSettings::StandardIniFile());
        CreateSingletons();
        TCommsManagerSettings link = GetCommsManager()->Settings();
        link.SetLinkType(TCommsManagerSettings::LinkEthernet);
        QVERIFY(GetCommsManager()->SetConfig(link));
    }

    void cleanup()
    {
        // The link is closed first, while the window and the emulator at its two ends still exist.
        // This runs after each data row, also after one that stopped early, when some pointers may
        // still be null.
        GetCommsManager()->CloseConnectionBlocking();
        window.reset();
        answerer.reset();
        card.reset();
        state.reset();
        kiosk.reset();
        settings.reset();
    }

    void cleanupTestCase()
    {
        GetCommsThread()->Stop();
        ReleaseSingletons();
    }

    void pageFollowsTheLevelOfTheLogin_data()
    {
        // "asked" is the level in the settings, "granted" the one the emulator gives the user, and
        // "level" the one the page must follow while logged in. The second row is the one where
        // asked and level differ, so it tells a page that follows the login from one that stays
        // with the settings.
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("granted");
        QTest::addColumn<int>("level");
        QTest::newRow("distributor")
            << int(kAccessDistributor) << "distributor" << int(kAccessDistributor);
        QTest::newRow("service granted to a distributor's ask")
            << int(kAccessDistributor) << "service" << int(kAccessService);
        QTest::newRow("service") << int(kAccessService) << "service" << int(kAccessService);
    }

    void pageFollowsTheLevelOfTheLogin()
    {
        QFETCH(int, asked);
        QFETCH(QString, granted);
        QFETCH(int, level);

        // Comes before the window is built, because the page takes the level asked for from these
        // settings before any login.
        settings = std::make_unique<SettingsFixture>(
            "[comms]\naccessLevel=" + QByteArray::number(asked) + "\n[misc]\ndbEnabled=false\n");
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        card = std::make_unique<TEmulatedSDCard>(*kiosk);
        // The emulator gets the same login constants as the program, so both sides work out the
        // same answer to the challenge.
        state->SetLoginConstants(KioskLoginConstants());
        state->SetChallenge(QStringLiteral("5555"));
        state->SetSerial(Serial);
        answerer = std::make_unique<TScriptedDialogAnswerer>();
        window = std::make_unique<MainWindow>(nullptr);
        QVERIFY(window->IsInitialised());
        page = window->findChild<TSystemConfigForm *>();
        QVERIFY(page);
        // Uses the PIN the link is set to send, so the login succeeds, and ties it to the granted
        // level.
        state->SetUser(GetCommsManager()->Settings().UserPin(), granted);

        // Before any login the level asked for rules.
        CheckGroups(asked);
        if (QTest::currentTestFailed())
            return;

        // The enum value serves as the index, so the entries of the box must stay in the order of
        // the link types.
        Child<QComboBox>("cbConnectionMethod")
            ->setCurrentIndex(TCommsManagerSettings::LinkEthernet);
        Child<QComboBox>("cbComPort")
            ->setCurrentText(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        Child<QPushButton>("pbConnect")->click();
        // The window takes the login after it is counted; only then does Disconnect work.
        QTRY_VERIFY_WITH_TIMEOUT(GetCommsManager()->IsLoggedIn()
                                     && Child<QPushButton>("pbConnect")->text() == "Disconnect",
                                 10000);
        // Retried, as the page may take over the granted level a little after the window shows the
        // login.
        QTRY_COMPARE(page->AccessLevel(), level);
        CheckGroups(level);
        if (QTest::currentTestFailed())
            return;

        // Reading the configuration fills the fields, but must neither raise a box nor change
        // which of them are locked.
        Field<QPushButton>("pbReadConfig")->click();
        QCOMPARE(answerer->Boxes().size(), 0);
        CheckGroups(level);
        if (QTest::currentTestFailed())
            return;
        Field<QLineEdit>("leServerSharedKey")->setText(QStringLiteral("secret1"));
        Field<QSpinBox>("sbPINLength")->setValue(6);
        // Drops the requests of the login and the read, so that those counted below belong to the
        // write.
        kiosk->ClearRequests();
        Field<QPushButton>("pbWriteConfig")->click();
        // The message is built from value(0), which gives an empty entry when the list has none,
        // as is the case when all goes well.
        QVERIFY2(answerer->Boxes().isEmpty(), qPrintable(answerer->Boxes().value(0).text));
        QStringList sent;
        for (const TEmulatorRequest &request : kiosk->Requests()) {
            // Requests that set no item are skipped. The rest must match the items of the level in
            // number and order, so a locked item that is sent, or an open one left out, fails the
            // test.
            if (request.HasArgument(QStringLiteral("setItem")))
                sent << request.Argument(QStringLiteral("setItem"));
        }
        QCOMPARE(sent, LevelItems(level));
        // Item 37 must hold the PIN length of 6 entered above, which shows that the kiosk
        // committed the write and did not just receive it.
        QCOMPARE(state->CommittedConfigValue(37), 6u);
        QCOMPARE(Field<QLabel>("lSource")->text(),
                 QStringLiteral("Config Uploaded to Kestrova ") + Serial);

        // While logged in, the file holds the items of the granted level.
        QCOMPARE(Sorted(SavedItems(SaveConfig(QStringLiteral("online.qzf")))),
                 Sorted(LevelItems(level)));

        // The same button now disconnects, and its text goes back to "Connect" once the link is
        // down.
        Child<QPushButton>("pbConnect")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Child<QPushButton>("pbConnect")->text(), QString("Connect"),
                                  10000);
        // Without a login the level asked for rules again. In the second row the page goes from
        // service back to distributor, so lePassword3 becomes editable again.
        QTRY_COMPARE(page->AccessLevel(), asked);
        CheckGroups(asked);
        if (QTest::currentTestFailed())
            return;
        // The second row shows the difference here: the file saved online follows the service
        // level, this one the distributor level.
        QCOMPARE(Sorted(SavedItems(SaveConfig(QStringLiteral("offline.qzf")))),
                 Sorted(LevelItems(asked)));
        QVERIFY(answerer->Unexpected().isEmpty());
    }
};

QTEST_MAIN(TestSystemAccessLevels)
#include "tst_systemaccesslevels.moc"
