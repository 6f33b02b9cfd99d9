// The Database Manager on settings whose file no write reaches, even root's: a new connection
// saved and made the utility's own is said once not to be saved, naming the file, and no
// restart is offered for a change that a restart would not keep.

#include "dbadmin/TDBManagerForm.h"
#include "editorfixture.h"
#include "foundation/TKVUSettings.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

using namespace Kestrova;
using Kestrova::Database::TDBManagerForm;

class TestManagerSettings : public QObject
{
    Q_OBJECT

private slots:
    void newConnectionThatCannotBeSavedIsSaidOnce()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("setup/KestrovaUtility.ini"));
        const auto settings = std::make_shared<TKVUSettings>(
            ini, dir.filePath(QStringLiteral("setup/")), dir.filePath(QStringLiteral("docs")));
        const QString site = dir.filePath(QStringLiteral("site.db"));
        QVERIFY(CopyCurrentSchema(site));
        // The settings' own update of the file is done while it still stands: once a folder
        // stands in its place, a re-read finds nothing.
        QCoreApplication::processEvents();
        QVERIFY(QFile::remove(ini));
        QVERIFY(QDir().mkdir(ini));

        TDBManagerForm manager(nullptr, settings);
        TScriptedDialogAnswerer answerer;
        answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
        const TDrive connectionEditor = [&](QDialog &editor) {
            Click(&editor, "pbNew");
            Type(&editor, "leName", QStringLiteral("Site"));
            Type(&editor, "leDatabase", site);
            Click(&editor, "pbSave");
        };
        RunModal(answerer, manager,
                 [&](QDialog &) {
                     Click(&manager, "pbManageConnections");
                     Child<QComboBox>(&manager, "cbConnections")
                         ->setCurrentText(QStringLiteral("Site (SQLite)"));
                     auto *use = Child<QPushButton>(&manager, "pbUseSelected");
                     QVERIFY(use->isEnabled());
                     use->click();
                 },
                 {connectionEditor});

        QCOMPARE(answerer.Boxes().size(), 1);
        QCOMPARE(answerer.Boxes().first().title, QString("Settings Error"));
        QCOMPARE(answerer.Boxes().first().text,
                 QStringLiteral("The settings could not be saved to \"%1\": the file cannot be "
                                "written.\n\nThe change lasts only until the program ends.")
                     .arg(ini));
        QVERIFY(!manager.ApplicationConnectionChanged());
    }
};

QTEST_MAIN(TestManagerSettings)
#include "tst_managersettings.moc"
