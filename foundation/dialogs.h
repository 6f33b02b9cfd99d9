#pragma once

#include "foundation/TDialogAnswerer.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// The one way the program asks the user something modally: message boxes, the keyboard file
// dialogs and any other modal dialog go through here, so that tests can answer them.
namespace Kestrova {

// Installs the answerer used from now on (nullptr: show dialogs to the user again). Not owned.
void SetDialogAnswerer(TDialogAnswerer *answerer);
TDialogAnswerer *DialogAnswerer();

// Builds and runs a modal message box. Its text is always plain text: texts from a kiosk, a
// file or a driver are never read as markup.
QMessageBox::StandardButton
ShowMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The keyboard file dialogs: the on-screen keyboard comes up first when it is forced. An empty
// result means cancelled.
QString ChooseOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                           const QString &filter, QString *selectedFilter = nullptr);
QString ChooseSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                           const QString &filter, QString *selectedFilter = nullptr);
QString ChooseExistingDirectory(QWidget *parent, const QString &caption, const QString &directory,
                                QFileDialog::Options options = QFileDialog::ShowDirsOnly);

// Qt's own About box, titled "About Qt". An answerer is handed a box of that title that names
// the Qt version.
void ShowAboutQt(QWidget *parent);

// Runs a modal dialog (the print dialog, an editor) and returns its result code.
int ExecDialog(QDialog &dialog);

} // namespace Kestrova
