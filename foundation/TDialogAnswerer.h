#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

class QDialog;

namespace Kestrova {

// One file dialog as a form asks for it.
struct TFileDialogRequest
{
    enum Kind { OpenFile, SaveFile, ExistingDirectory };

    Kind kind = OpenFile;
    QString caption;
    QString directory;
    QString filter;
    // The filter chosen; the answer may change it.
    QString selectedFilter;
    // The on-screen keyboard is brought up first (touch panels).
    bool keyboard = false;
    QFileDialog::Options options;
};

// Answers the program's modal dialogs in place of a user. Only tests install one; without it
// every box and dialog is shown and run as usual.
class TDialogAnswerer
{
public:
    TDialogAnswerer() = default;
    virtual ~TDialogAnswerer();
    TDialogAnswerer(const TDialogAnswerer &) = delete;
    TDialogAnswerer &operator=(const TDialogAnswerer &) = delete;

    // The message box as built, not shown; returns the button that was clicked.
    virtual QMessageBox::StandardButton AnswerMessageBox(QMessageBox &box) = 0;
    // The chosen path, or an empty text for a cancelled dialog.
    virtual QString AnswerFileDialog(TFileDialogRequest &request) = 0;
    // Any other modal dialog (print dialog, editors): its result code.
    virtual int AnswerDialog(QDialog &dialog) = 0;
};

} // namespace Kestrova
