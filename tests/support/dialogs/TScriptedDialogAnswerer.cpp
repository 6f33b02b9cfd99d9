/*
 * Stands in for the user in tests by answering modal dialogs from queues filled beforehand. The
 * program hands each box, file dialog or dialog to one of the Answer...Dialog or AnswerMessageBox
 * methods, which takes the next scripted answer and records the call. With an empty queue the
 * request is cancelled and noted as unexpected, unless a default button is set for boxes.
 */
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include "foundation/dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// What a user pressing Escape would get.
QMessageBox::StandardButton EscapeAnswer(QMessageBox &box)
{
    if (QAbstractButton *escape = box.escapeButton())
        return box.standardButton(escape);
    const QMessageBox::StandardButtons buttons = box.standardButtons();
    // The order decides when several buttons are present: Yes and No give No, while Save, Discard
    // and Cancel give Cancel. A box with Yes alone gives NoButton.
    for (QMessageBox::StandardButton button :
         {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Close, QMessageBox::Abort,
          QMessageBox::Ok})
        if (buttons.testFlag(button))
            return button;
    return QMessageBox::NoButton;
}

} // namespace

TScriptedDialogAnswerer::TScriptedDialogAnswerer() : previous(Kestrova::DialogAnswerer())
{
    // The earlier answerer was saved in the initializer before this call replaces it. Nested
    // objects must go in reverse order of construction, so that each puts back one that is still
    // alive.
    Kestrova::SetDialogAnswerer(this);
}

TScriptedDialogAnswerer::~TScriptedDialogAnswerer()
{
    Kestrova::SetDialogAnswerer(previous);
}

void TScriptedDialogAnswerer::AnswerNextBox(QMessageBox::StandardButton button)
{
    boxAnswers.enqueue(button);
}

void TScriptedDialogAnswerer::AnswerNextFile(const QString &path)
{
    fileAnswers.enqueue(path);
}

void TScriptedDialogAnswerer::AnswerNextDialog(std::function<int(QDialog &)> answer)
{
    dialogAnswers.enqueue(std::move(answer));
}

void TScriptedDialogAnswerer::RunNextDialog(std::function<void(QDialog &)> drive)
{
    // Shares its queue with AnswerNextDialog, so both kinds of script are used in the order in
    // which they were added.
    dialogAnswers.enqueue([drive = std::move(drive)](QDialog &dialog) {
        // Waits for the dialog to be shown and enabled, as a user would: one that stays disabled
        // while it prepares itself on screen (a connection attempt) is driven once it is ready.
        QPointer<QTimer> poll = new QTimer(&dialog);
        poll->setInterval(0);
        QObject::connect(poll, &QTimer::timeout, &dialog, [poll, &dialog, &drive] {
            if (!dialog.isVisible() || !dialog.isEnabled())
                return;
            // Stopped before drive runs, because drive may open a nested event loop in which the
            // timer would fire again and start it a second time.
            poll->stop();
            poll->deleteLater();
            drive(dialog);
            // A dialog that drive has ended is hidden by now; one still visible would keep exec()
            // from returning.
            if (dialog.isVisible())
                dialog.reject();
        });
        poll->start();
        const int result = dialog.exec();
        // Deletes the timer if the dialog ended before it was driven or before deleteLater took
        // effect. Otherwise the QPointer is null and nothing happens.
        delete poll;
        return result;
    });
}

void TScriptedDialogAnswerer::SetDefaultBoxAnswer(QMessageBox::StandardButton button)
{
    defaultBoxAnswer = button;
}

void TScriptedDialogAnswerer::Clear()
{
    // The default box answer is a setting, not part of the script, and survives Clear.
    boxAnswers.clear();
    fileAnswers.clear();
    dialogAnswers.clear();
    boxes.clear();
    fileDialogs.clear();
    dialogCount = 0;
    unexpected.clear();
}

QMessageBox::StandardButton TScriptedDialogAnswerer::AnswerMessageBox(QMessageBox &box)
{
    TBox record;
    record.icon = box.icon();
    record.title = box.windowTitle();
    record.text = box.text();
    record.format = box.textFormat();
    record.buttons = box.standardButtons();
    if (QPushButton *button = box.defaultButton())
        record.defaultButton = box.standardButton(button);
    if (!boxAnswers.isEmpty()) {
        record.clicked = boxAnswers.dequeue();
    } else if (defaultBoxAnswer != QMessageBox::NoButton) {
        record.clicked = defaultBoxAnswer;
    } else {
        record.clicked = EscapeAnswer(box);
        unexpected << QStringLiteral("message box \"%1\": %2").arg(record.title, record.text);
    }
    boxes << record;
    return record.clicked;
}

QString TScriptedDialogAnswerer::AnswerFileDialog(Kestrova::TFileDialogRequest &request)
{
    TFileDialog record{request, QString()};
    // An empty path that was scripted also means cancelled, but only a missing script counts as
    // unexpected.
    if (!fileAnswers.isEmpty())
        record.answer = fileAnswers.dequeue();
    else
        unexpected
            << QStringLiteral("file dialog \"%1\" in %2").arg(request.caption, request.directory);
    fileDialogs << record;
    return record.answer;
}

int TScriptedDialogAnswerer::AnswerDialog(QDialog &dialog)
{
    ++dialogCount;
    if (dialogAnswers.isEmpty()) {
        unexpected
            << QStringLiteral("dialog \"%1\" (%2)").arg(dialog.windowTitle(), dialog.objectName());
        return QDialog::Rejected;
    }
    // The entry leaves the queue before it runs, so a dialog opened from within it gets the next
    // one.
    return dialogAnswers.dequeue()(dialog);
}
