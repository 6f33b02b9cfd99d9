/*
 * Tests the functions through which message boxes, file choosers and dialogs are opened. While a
 * scripted answerer exists, it receives these requests, records them and returns the queued
 * answers; a request without one gets a cancelling answer and is noted as unexpected. Answers must
 * be queued before the call they are meant for, because the call returns the result itself. The
 * last test runs with no answerer and works a real box.
 */
#include "foundation/dialogs.h"
#include "foundation/guiutils.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace Kestrova;

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void messageBoxIsPlainTextAndAnsweredFromScript();
    void unscriptedBoxIsEscapedAndNoted_data();
    void unscriptedBoxIsEscapedAndNoted();
    void fileDialogsCarryTheirRequest();
    void dialogsRunForRealOrAreRejected();
    void withoutAnswererTheBoxIsShown();
};

void TestDialogs::messageBoxIsPlainTextAndAnsweredFromScript()
{
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::No);
    const auto clicked
        = ShowMessageBox(nullptr, QMessageBox::Question, "Comms Error", "<b>SDCard Missing</b>",
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // The default button was Yes, so No can only have come from the script.
    QCOMPARE(clicked, QMessageBox::No);
    QCOMPARE(answerer.Boxes().size(), 1);
    const auto &box = answerer.Boxes().first();
    QCOMPARE(box.title, QString("Comms Error"));
    QCOMPARE(box.text, QString("<b>SDCard Missing</b>"));
    // The tags must reach the user as typed characters, so text from elsewhere can't change how
    // the box looks.
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(answerer.Unexpected().isEmpty());
}

// The expected button is the one Escape would choose: Cancel or No where there is one, and the
// single button when nothing else is offered.
void TestDialogs::unscriptedBoxIsEscapedAndNoted_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("expected");
    QTest::newRow("ok only") << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("yes no") << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No);
    QTest::newRow("ok cancel") << int(QMessageBox::Ok | QMessageBox::Cancel)
                               << int(QMessageBox::Cancel);
}

void TestDialogs::unscriptedBoxIsEscapedAndNoted()
{
    QFETCH(int, buttons);
    QFETCH(int, expected);
    TScriptedDialogAnswerer answerer;
    const auto clicked
        = ShowMessageBox(nullptr, QMessageBox::Warning, "Error", "Problem saving file",
                         QMessageBox::StandardButtons(buttons));
    QCOMPARE(int(clicked), expected);
    QCOMPARE(answerer.Unexpected().size(), 1);
    QVERIFY(answerer.Unexpected().first().contains("Problem saving file"));

    // With a default answer set, a box that was not scripted is no longer unexpected, so the count
    // stays at 1 after the next call.
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    ShowMessageBox(nullptr, QMessageBox::Information, "Result", "Done");
    QCOMPARE(answerer.Unexpected().size(), 1);
}

void TestDialogs::fileDialogsCarryTheirRequest()
{
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextFile("/tmp/a.qzm");
    // An empty name is a scripted answer too and stands for a cancelled chooser. It is not noted,
    // unlike the third call below, which returns the same empty text.
    answerer.AnswerNextFile(QString());
    SetKeyboardForcedFlag(true);
    QString selected = "Messages (*.qzm)";
    QCOMPARE(ChooseOpenFileName(nullptr, "Open", "/tmp", "Messages (*.qzm);;All (*)", &selected),
             QString("/tmp/a.qzm"));
    // The flag is shared state, read when a request is made: the first request carries it as true,
    // the second as false.
    SetKeyboardForcedFlag(false);
    QCOMPARE(ChooseSaveFileName(nullptr, "Save", "/tmp/x", "CSV (*.csv)"), QString());
    QCOMPARE(ChooseExistingDirectory(nullptr, "Folder", "/tmp"), QString());

    QCOMPARE(answerer.FileDialogs().size(), 3);
    const auto &open = answerer.FileDialogs().at(0).request;
    QCOMPARE(open.kind, TFileDialogRequest::OpenFile);
    QCOMPARE(open.caption, QString("Open"));
    QCOMPARE(open.filter, QString("Messages (*.qzm);;All (*)"));
    QCOMPARE(open.selectedFilter, QString("Messages (*.qzm)"));
    QVERIFY(open.keyboard);
    QCOMPARE(answerer.FileDialogs().at(1).request.kind, TFileDialogRequest::SaveFile);
    QVERIFY(!answerer.FileDialogs().at(1).request.keyboard);
    QCOMPARE(answerer.FileDialogs().at(2).request.kind, TFileDialogRequest::ExistingDirectory);
    // The third was not scripted.
    QCOMPARE(answerer.Unexpected().size(), 1);
}

void TestDialogs::dialogsRunForRealOrAreRejected()
{
    TScriptedDialogAnswerer answerer;
    QDialog dialog;
    auto *accept = new QPushButton("OK", &dialog);
    connect(accept, &QPushButton::clicked, &dialog, &QDialog::accept);
    bool ranModal = false;
    // The dialog is really shown here, and the function runs while it is modal. The click ends it,
    // and ExecDialog returns the result of accept.
    answerer.RunNextDialog([&](QDialog &shown) {
        ranModal = shown.isVisible() && QApplication::activeModalWidget() == &shown;
        accept->click();
    });
    QCOMPARE(ExecDialog(dialog), int(QDialog::Accepted));
    QVERIFY(ranModal);

    // Driven without ending it: rejected rather than left open.
    answerer.RunNextDialog([](QDialog &) {});
    QCOMPARE(ExecDialog(dialog), int(QDialog::Rejected));

    // This form supplies the result directly, and a value other than Accepted or Rejected comes
    // through unchanged.
    answerer.AnswerNextDialog([](QDialog &) { return 7; });
    QCOMPARE(ExecDialog(dialog), 7);
    QVERIFY(answerer.Unexpected().isEmpty());

    QCOMPARE(ExecDialog(dialog), int(QDialog::Rejected));
    QCOMPARE(answerer.Unexpected().size(), 1);
    // The count covers both dialogs that ran, the one answered directly and the unscripted one.
    QCOMPARE(answerer.DialogCount(), 4);
}

void TestDialogs::withoutAnswererTheBoxIsShown()
{
    // Holds because the answerers of the earlier tests were local and ended with them.
    QVERIFY(!DialogAnswerer());
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    // Has to be queued first, because ShowMessageBox blocks until a button is pressed. The timer
    // fires inside the box's own event loop, and the format and text are copied out while the box
    // still exists.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        text = box->text();
        box->button(QMessageBox::Retry)->click();
    });
    const auto clicked = ShowMessageBox(nullptr, QMessageBox::Critical, "Database Error",
                                        "a & <i>b</i>", QMessageBox::Retry | QMessageBox::Cancel);
    QCOMPARE(clicked, QMessageBox::Retry);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(text, QString("a & <i>b</i>"));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
