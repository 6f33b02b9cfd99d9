#pragma once

#include "foundation/TDialogAnswerer.h"

#include <QList>
#include <QMessageBox>
#include <QQueue>
#include <QStringList>

#include <functional>

// Answers the program's modal dialogs from a script while it is alive (it installs itself on
// construction and removes itself on destruction). Every box and file dialog is recorded. A box,
// file dialog or dialog that nothing was scripted for is answered as escaped or cancelled and
// noted in Unexpected(), so a test fails instead of hanging on a modal loop.
class TScriptedDialogAnswerer : public Kestrova::TDialogAnswerer
{
public:
    struct TBox
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMessageBox::StandardButton clicked = QMessageBox::NoButton;
    };
    struct TFileDialog
    {
        Kestrova::TFileDialogRequest request;
        QString answer;
    };

    TScriptedDialogAnswerer();
    ~TScriptedDialogAnswerer() override;

    // Answers used in the order given.
    void AnswerNextBox(QMessageBox::StandardButton button);
    void AnswerNextFile(const QString &path); // empty: cancelled
    // The dialog is handed over as built; the function returns its result code without running it.
    void AnswerNextDialog(std::function<int(QDialog &)> answer);
    // The dialog runs for real; `drive` is called once it is shown and enabled and its modal loop
    // runs, and works its widgets (it must end the dialog, or the answerer rejects it after `drive`
    // returns).
    void RunNextDialog(std::function<void(QDialog &)> drive);
    // Boxes that nothing was scripted for are clicked with this button and not counted as
    // unexpected (NoButton: back to escaping them).
    void SetDefaultBoxAnswer(QMessageBox::StandardButton button);

    const QList<TBox> &Boxes() const { return boxes; }
    const QList<TFileDialog> &FileDialogs() const { return fileDialogs; }
    int DialogCount() const { return dialogCount; }
    QStringList Unexpected() const { return unexpected; }
    // Forgets what was recorded and scripted.
    void Clear();

    QMessageBox::StandardButton AnswerMessageBox(QMessageBox &box) override;
    QString AnswerFileDialog(Kestrova::TFileDialogRequest &request) override;
    int AnswerDialog(QDialog &dialog) override;

private:
    QQueue<QMessageBox::StandardButton> boxAnswers;
    QQueue<QString> fileAnswers;
    QQueue<std::function<int(QDialog &)>> dialogAnswers;
    QMessageBox::StandardButton defaultBoxAnswer = QMessageBox::NoButton;
    QList<TBox> boxes;
    QList<TFileDialog> fileDialogs;
    int dialogCount = 0;
    QStringList unexpected;
    Kestrova::TDialogAnswerer *previous = nullptr;
};
