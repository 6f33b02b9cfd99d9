/*
 * Opens the program's message boxes, file choosers and other modal dialogs, or lets a registered
 * answerer reply in their place. Each function that opens one looks up the answerer at the time of
 * the call: with one set, nothing is shown and its answer is returned; with none, the real dialog
 * runs. The three file choosers share ChooseFile, which also passes on whether the on-screen
 * keyboard is forced.
 */
#include "foundation/dialogs.h"

#include "foundation/guiutils.h"

#include <QAtomicPointer>
#include <QDialog>

namespace Kestrova {
namespace {

QAtomicPointer<TDialogAnswerer> &Answerer()
{
    // A static inside the function is ready at its first use, even during the start-up of other
    // static objects. It begins as null, which means real dialogs.
    static QAtomicPointer<TDialogAnswerer> answerer;
    return answerer;
}

QString ChooseFile(QWidget *parent, TFileDialogRequest request, QString *selectedFilter)
{
    // Replaces the false that the callers put in the request, so the flag is read when the dialog
    // is asked for.
    request.keyboard = KeyboardForcedFlag().forced;
    // selectedFilter works both ways: its value on entry is the filter to start with, and the
    // chosen one is written back. It may be null.
    if (selectedFilter)
        request.selectedFilter = *selectedFilter;
    QString chosen;
    if (TDialogAnswerer *answerer = Answerer().loadAcquire()) {
        chosen = answerer->AnswerFileDialog(request);
        if (selectedFilter)
            *selectedFilter = request.selectedFilter;
        return chosen;
    }
    switch (request.kind) {
    case TFileDialogRequest::OpenFile:
        return GetOpenFileNameWithKeyboard(request.keyboard, parent, request.caption,
                                           request.directory, request.filter, selectedFilter,
                                           request.options);
    case TFileDialogRequest::SaveFile:
        return GetSaveFileNameWithKeyboard(request.keyboard, parent, request.caption,
                                           request.directory, request.filter, selectedFilter,
                                           request.options);
    case TFileDialogRequest::ExistingDirectory:
        return GetExistingDirectoryWithKeyboard(request.keyboard, parent, request.caption,
                                                request.directory, request.options);
    }
    return QString();
}

} // namespace

void SetDialogAnswerer(TDialogAnswerer *answerer)
{
    // Only the pointer is kept, so the answerer must outlive its registration; passing null brings
    // back the real dialogs. The release here pairs with the acquire in the readers, which
    // therefore see a fully built object.
    Answerer().storeRelease(answerer);
}

TDialogAnswerer *DialogAnswerer()
{
    return Answerer().loadAcquire();
}

QMessageBox::StandardButton ShowMessageBox(QWidget *parent, QMessageBox::Icon icon,
                                           const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    // The box is complete before the answerer is asked, so the answerer can inspect its texts and
    // buttons. It lives on the stack and must not be kept after the call.
    QMessageBox box(icon, title, text, buttons, parent);
    // By default Qt guesses the format, and a text containing something like <b> could be shown as
    // markup instead of as written.
    box.setTextFormat(Qt::PlainText);
    // With NoButton the choice of the default is left to Qt.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    if (TDialogAnswerer *answerer = Answerer().loadAcquire())
        return answerer->AnswerMessageBox(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString ChooseOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                           const QString &filter, QString *selectedFilter)
{
    return ChooseFile(
        parent, {TFileDialogRequest::OpenFile, caption, directory, filter, QString(), false, {}},
        selectedFilter);
}

QString ChooseSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                           const QString &filter, QString *selectedFilter)
{
    return ChooseFile(
        parent, {TFileDialogRequest::SaveFile, caption, directory, filter, QString(), false, {}},
        selectedFilter);
}

QString ChooseExistingDirectory(QWidget *parent, const QString &caption, const QString &directory,
                                QFileDialog::Options options)
{
    return ChooseFile(parent,
                      {TFileDialogRequest::ExistingDirectory, caption, directory, QString(),
                       QString(), false, options},
                      nullptr);
}

void ShowAboutQt(QWidget *parent)
{
    const QString title = QStringLiteral("About Qt");
    // QMessageBox::aboutQt builds and runs its own box, which leaves nothing to hand to an
    // answerer. A simple box with the same title is made for it instead, and its answer is ignored
    // because there is nothing to choose.
    if (TDialogAnswerer *answerer = Answerer().loadAcquire()) {
        QMessageBox box(
            QMessageBox::Information, title,
            QStringLiteral("This program uses Qt version %1.").arg(QLatin1String(qVersion())),
            QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        answerer->AnswerMessageBox(box);
        return;
    }
    QMessageBox::aboutQt(parent, title);
}

// The dialog stays the caller's in both cases, so its fields can be read after the return. An
// answerer's result takes the place of the exec code.
int ExecDialog(QDialog &dialog)
{
    if (TDialogAnswerer *answerer = Answerer().loadAcquire())
        return answerer->AnswerDialog(dialog);
    return dialog.exec();
}

} // namespace Kestrova
