// The main window's Setup page and About box.

#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "comms/singletonregistry.h"
#include "dbadmin/TDBManagerForm.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/guiutils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QTimer>

namespace Kestrova::Utility {

namespace {

// The address must contain "http": that is how LabelLinkOnClicked() tells a web link from a
// manual's keyword.
const QString kProjectPage = QStringLiteral("https://www.kestrova.example/utility");

} // namespace

void MainWindow::FullscreenToggled()
{
    if (ui->cbFullscreen->isChecked())
        showFullScreen();
    else
        showNormal();
}

void MainWindow::TouchGUIToggled()
{
    const auto settings = GetSettings();
    if (!settings)
        return;
    ReportSettingsWrite(settings->SetTouchStyle(ui->cbTouchGUI->isChecked()));
    // Loaded after the touch style is stored and before StyleSheet() is read, so the sheet applied
    // to the whole application reflects the style just chosen.
    settings->LoadFontsAndStyleSheet();
    qApp->setStyleSheet(settings->StyleSheet());
    // After the click: taking the scroll areas' kinetic scrolling away under the click that the
    // page's own scroller is still delivering crashes Qt's gesture handling.
    const bool touch = settings->TouchStyle();
    // Using this as the context drops the call if the window is destroyed first; touch is captured
    // by value because the function has returned by the time the lambda runs.
    QTimer::singleShot(0, this, [this, touch] { SetKineticScrolling(this, touch); });
}

void MainWindow::OnScreenKeyboardToggled()
{
    const auto settings = GetSettings();
    if (!settings)
        return;
    ReportSettingsWrite(settings->SetOnScreenKeyboard(ui->cbOnScreenKeyboard->isChecked()));
    // The value is read back from the settings, not the checkbox, so the keyboard follows what the
    // settings object now holds.
    SetOnScreenKeyboardEnabled(this, settings->OnScreenKeyboard());
}

void MainWindow::UserlistEncryptionToggled()
{
    if (const auto settings = GetSettings())
        ReportSettingsWrite(settings->SetUserListEncryption(ui->cbEncryption->isChecked()));
}

void MainWindow::UseDatabaseToggled()
{
    const auto settings = GetSettings();
    if (!settings)
        return;
    ReportSettingsWrite(settings->SetDatabaseEnabled(ui->cbUseDatabase->isChecked()));
    // The button follows the stored setting, so it is disabled whenever the settings report the
    // database as off.
    ui->pbDBConnections->setEnabled(settings->DatabaseEnabled());
    ShowDatabaseState();
}

void MainWindow::ManageDatabaseClicked()
{
    // A click arriving while the manager dialog is still open must not build a second manager on
    // the same settings.
    if (managingDatabase)
        return;
    // Puts the flag back on each way out, including the early return below when the application's
    // connection is unchanged.
    const QScopedValueRollback<bool> running(managingDatabase, true);
    Database::TDBManagerForm manager(this, GetSettings());
    ExecDialog(manager);
    if (!manager.ApplicationConnectionChanged())
        return;
    const QMessageBox::StandardButton answer = ShowMessageBox(
        this, QMessageBox::Question, QStringLiteral("Restart Required"),
        QStringLiteral(
            "The utility database connection has changed.\nWould you like to restart now?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        Restart();
}

void MainWindow::UpdateAboutText()
{
    // Apart from the web address filled in for %1, the href values are keywords, not addresses.
    // LabelLinkOnClicked() and OpenManual() compare them literally, so renaming one here means
    // renaming it there.
    const QString text
        = QStringLiteral(
              "<html><head/><body>"
              "<p>Kestrova Utility is the property of Kestrova. All rights reserved.</p>"
              "<p>For servicing Kestrova VR7 breath-alcohol test kiosks by authorised staff.</p>"
              "<p>Developed with Qt using the GNU LGPL Version 3. Click <a href='aboutQt'>here</a> "
              "for more information or "
              "to download Qt source code.</p>"
              "<p>The VR7 User Manual can be found <a href='userManual'>here</a>.<br>"
              "The VR7 Quick Start Guide can be found <a href='quickStart'>here</a>.<br>"
              "The VR7 Data Sheet can be found <a href='dataSheet'>here</a>.<br>"
              "The latest software and firmware can be found <a href='%1'>here</a>.</p>"
              "</body></html>")
              .arg(kProjectPage);
    ui->tbAbout->setHtml(text);
}

// Sorts a click by its text: exactly "aboutQt" opens the Qt box, text containing "http" in any
// case goes to the desktop's browser, and the rest is tried as a manual keyword, which
// OpenManual() ignores if unknown.
void MainWindow::LabelLinkOnClicked(QUrl url)
{
    const QString link = url.toString();
    if (link == QLatin1String("aboutQt"))
        ShowAboutQt(this);
    else if (link.contains(QLatin1String("http"), Qt::CaseInsensitive))
        QDesktopServices::openUrl(url);
    else
        OpenManual(QCoreApplication::applicationDirPath() + QStringLiteral("/manuals"), link);
    // Set again while the browser handles the click, so it never navigates away.
    UpdateAboutText();
}

void MainWindow::OpenManual(const QString &folder, const QString &link)
{
    // The asterisk stands for the version and extension, so "userManual" finds, say, "Kestrova VR7
    // User Manual V2.pdf" and a new edition needs no code change.
    QString pattern;
    if (link == QLatin1String("userManual"))
        pattern = QStringLiteral("Kestrova VR7 User Manual V*");
    else if (link == QLatin1String("quickStart"))
        pattern = QStringLiteral("Kestrova VR7 Quick Start Guide V*");
    else if (link == QLatin1String("dataSheet"))
        pattern = QStringLiteral("Kestrova VR7 Datasheet V*");
    else
        return;
    QDir dir(folder);
    dir.setNameFilters({pattern});
    dir.setFilter(QDir::Files | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    const QStringList entries = dir.entryList();
    if (entries.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Couldn't find file in ") + folder
                                  + QStringLiteral(" matching: ") + pattern;
        return;
    }
    // entryList() gives bare file names, so filePath() puts the folder back in front.
    QDesktopServices::openUrl(QUrl::fromLocalFile(dir.filePath(entries.first())));
}

} // namespace Kestrova::Utility
