/*
 * Moves the kiosk's display and print messages between the page's fields, the kiosk link and
 * message files. A TMessageList enters the fields through UpdateMessageFields and leaves them
 * through ReadMessageFields, which gives back the original text of a field that was not touched.
 * sourceSerial and sourceFile record where the messages came from; a kiosk read and a file open
 * set them first, because UpdateMessageFields builds the source label from them, and they later
 * steer the file dialogs. Kiosk transfers are bracketed by CommsStarted and CommsFinished.
 */
#include "config/TMessagesForm.h"

#include "ui_TMessagesForm.h"

#include "comms/TCommsAPI.h"
#include "comms/outcometexts.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/filesandhosts.h"
#include "foundation/guiutils.h"

#include <QDebug>

namespace Kestrova::Utility {

namespace {

// What the kiosk puts in front of scrolling message 1, and what the start-text field shows
// until a message carrying it is read.
const QString StartText = QStringLiteral("-- Kestrova -- ");
const QString StartTextShown = QStringLiteral("-- Kestrova --");
// The index of "Scrolling 1" in MessageNames and in TMessageList; it is the one message shown in
// two fields.
constexpr int ScrollingMessage1 = 10;
const QString FileFilter = QStringLiteral("Message Files (*.qzm)");

// The messages as the page labels them, in the kiosk's order.
const char *const MessageNames[]
    = {"Result Range Zero",   "Result Range 1",   "Result Range 2",    "Result Range 3",
       "Result Range 4",      "Result Range 5",   "Input Instruction", "Print Header",
       "Formal Print Header", "Periodic Service", "Scrolling 1",       "Scrolling 2",
       "Scrolling 3",         "Scrolling 4",      "Scrolling 5"};

// The range is half open: (0, 2) gives "Result Range Zero, Result Range 1".
QString MessageNamesFrom(int first, int end)
{
    QStringList names;
    for (int number = first; number < end; ++number)
        names << QLatin1String(MessageNames[number]);
    return names.join(QStringLiteral(", "));
}

// The messages are written one by one: what of them the kiosk took before the write ended.
QString MessagesFailureText(const TCommsManagerResult &failure, int written)
{
    // The count of accepted messages is also the index of the one that failed, so it must be below
    // the number of messages. With 3 written, "Result Range 3" failed, the three before it are
    // listed as written and those from "Result Range 4" on as unsent. With 14 written nothing is
    // left to list as unsent.
    TPartWrite steps;
    steps.failed = QStringLiteral("the message ") + QLatin1String(MessageNames[written]);
    if (written > 0)
        steps.written << MessageNamesFrom(0, written);
    if (written + 1 < TMessageList::Count())
        steps.unsent << MessageNamesFrom(written + 1, TMessageList::Count());
    steps.mix = QStringLiteral("The kiosk may hold a mix of new and old messages until the next "
                               "write. Write Messages to Unit again.");
    steps.check = SeeWhatItHolds(QStringLiteral("use Read Messages from Unit"));
    return PartWriteFailureText(failure, steps);
}

} // namespace

TMessagesForm::TMessagesForm(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::messagesform>())
{
    ui->setupUi(this);
    // The file dialogs list only "*.qzm", so a message file with the "ini" extension would not
    // show up there.
    RenameFileExtensions(MessagesFolder(), QStringLiteral("ini"), QStringLiteral("qzm"));

    ui->lMessagesSource->clear();
    ui->leScrolling1StartText->setText(StartTextShown);
    // Line fields report only typing (textEdited), while a multi-line field also reports text set
    // by the program (textChanged). Filling the page therefore marks the source label, and the
    // functions that fill it set the label last.
    for (int index = 0; index < TMessageList::Count(); ++index) {
        if (QLineEdit *field = LineField(index)) {
            field->setMaxLength(TMessageList::kMaxMessageLength);
            connect(field, &QLineEdit::textEdited, this, &TMessagesForm::MessagesEdited);
        } else if (QPlainTextEdit *text = TextField(index)) {
            connect(text, &QPlainTextEdit::textChanged, this,
                    &TMessagesForm::MessagesEditedNoParameter);
        }
    }

    connect(ui->pbReadMessages, &QPushButton::clicked, this, &TMessagesForm::ReadMessagesClicked);
    connect(ui->pbWriteMessages, &QPushButton::clicked, this, &TMessagesForm::WriteMessagesClicked);
    connect(ui->pbDefaultMessages, &QPushButton::clicked, this,
            &TMessagesForm::DefaultMessagesClicked);
    connect(ui->pbOpenMessages, &QPushButton::clicked, this,
            &TMessagesForm::OpenMessagesFileClicked);
    connect(ui->pbSaveMessages, &QPushButton::clicked, this,
            &TMessagesForm::SaveMessagesFileClicked);
}

TMessagesForm::~TMessagesForm() = default;

void TMessagesForm::SetComms(TKioskContext context)
{
    kiosk = std::move(context);
}

// The case numbers are message indexes in the order of MessageNames. Index 10 gives only the part
// after the start text, so code that needs the whole message has to use FieldText. Indexes 7 and 8
// belong to TextField, and one outside the list gives null.
QLineEdit *TMessagesForm::LineField(int index) const
{
    switch (index) {
    case 0:
        return ui->leResultMessage0;
    case 1:
        return ui->leResultMessage1;
    case 2:
        return ui->leResultMessage2;
    case 3:
        return ui->leResultMessage3;
    case 4:
        return ui->leResultMessage4;
    case 5:
        return ui->leResultMessage5;
    case 6:
        return ui->leInputInstructionMessage;
    case 9:
        return ui->leAnnualServiceMessage;
    case 10:
        return ui->leScrollingMessage1;
    case 11:
        return ui->leScrollingMessage2;
    case 12:
        return ui->leScrollingMessage3;
    case 13:
        return ui->leScrollingMessage4;
    case 14:
        return ui->leScrollingMessage5;
    default:
        return nullptr;
    }
}

QPlainTextEdit *TMessagesForm::TextField(int index) const
{
    if (index == 7)
        return ui->lePrintHeaderMessage;
    if (index == 8)
        return ui->leFormalPrintHeaderMessage;
    return nullptr;
}

QString TMessagesForm::FieldText(int index) const
{
    // Must be tested before LineField, which also answers for this index but without the start
    // text.
    if (index == ScrollingMessage1)
        return ui->leScrolling1StartText->text() + ui->leScrollingMessage1->text();
    if (const QLineEdit *field = LineField(index))
        return field->text();
    if (const QPlainTextEdit *field = TextField(index))
        return field->toPlainText();
    return QString();
}

// The start text of scrolling message 1 is not counted, so a page where only that is filled is
// still empty.
bool TMessagesForm::AllFieldsEmpty() const
{
    for (int index = 0; index < TMessageList::Count(); ++index) {
        if (const QLineEdit *field = LineField(index)) {
            if (!field->text().isEmpty())
                return false;
        } else if (const QPlainTextEdit *text = TextField(index)) {
            if (!text->toPlainText().isEmpty())
                return false;
        }
    }
    return true;
}

std::shared_ptr<TCommsAPI> TMessagesForm::Comms() const
{
    return kiosk.comms;
}

QString TMessagesForm::KioskSerial() const
{
    return kiosk.Status().Serial();
}

QString TMessagesForm::MessagesFolder() const
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return settings ? settings->MessagesPath() : QString();
}

void TMessagesForm::ShowCommsError(const TCommsManagerResult &result)
{
    ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Comms Error"),
                   result.ErrorString());
}

void TMessagesForm::ReadMessagesClicked()
{
    qDebug().noquote() << QStringLiteral("ReadMessagesClicked()");
    TMessageList messages;
    emit CommsStarted();
    TCommsManagerResult result;
    // Without a link the result is filled in by hand, so both cases share the error path below and
    // CommsFinished still follows CommsStarted.
    if (const std::shared_ptr<TCommsAPI> link = Comms())
        result = link->ReadMessages(messages);
    else
        result.SetResult(false, QStringLiteral("Device not connected"));
    if (result.Success()) {
        // Set before the fields are filled, as the label is built from the serial. A failed read
        // leaves the fields and the recorded source as they were.
        sourceSerial = KioskSerial();
        sourceFile.clear();
        UpdateMessageFields(messages);
    } else {
        ShowCommsError(result);
    }
    emit CommsFinished();
}

void TMessagesForm::UpdateMessageFields(const TMessageList &messages)
{
    for (int index = 0; index < TMessageList::Count(); ++index) {
        QString text = messages.Message(index);
        // "-- Kestrova -- Welcome" puts its first 15 characters in the start field and "Welcome"
        // in the other. A message without the start text goes whole into the second field, and the
        // start field keeps what it shows.
        if (index == ScrollingMessage1 && text.startsWith(StartText)) {
            ui->leScrolling1StartText->setText(StartText);
            ui->leScrolling1StartText->setCursorPosition(0);
            text = text.mid(StartText.size());
        }
        if (QLineEdit *field = LineField(index)) {
            field->setText(text);
            field->setCursorPosition(0);
        } else if (QPlainTextEdit *field = TextField(index)) {
            field->setPlainText(text);
        }
    }
    // Records what the widgets made of each message rather than what they were given. A header
    // with "\r\n" line ends, for example, reads back with "\n", and a line field cuts a text
    // beyond its maximum length. Both arrays have to be refreshed together, since
    // ReadMessageFields uses them as pairs.
    for (int index = 0; index < TMessageList::Count(); ++index) {
        filledMessages[size_t(index)] = messages.Message(index);
        shownMessages[size_t(index)] = FieldText(index);
    }
    filled = true;
    // Comes after the fields, which wipes an edited mark the multi-line fields set while being
    // filled. A serial takes precedence over a file name.
    ui->lMessagesSource->setText(sourceSerial.isEmpty()
                                     ? sourceFile
                                     : QStringLiteral("Messages Downloaded from Kestrova ")
                                           + sourceSerial);
}

// If scrolling message 1 came as "Welcome" without a start text, an untouched page returns exactly
// "Welcome"; once its field is edited, the start field's text is joined in front. Before the first
// fill the fields are taken as they stand.
TMessageList TMessagesForm::ReadMessageFields() const
{
    TMessageList messages;
    for (int index = 0; index < TMessageList::Count(); ++index) {
        const QString shown = FieldText(index);
        messages.SetMessage(index, filled && shown == shownMessages[size_t(index)]
                                       ? filledMessages[size_t(index)]
                                       : shown);
    }
    return messages;
}

void TMessagesForm::WriteMessagesClicked()
{
    qDebug().noquote() << QStringLiteral("WriteMessagesClicked()");
    // The list is taken before the question and the transfer, so what is sent is what the page
    // showed at the click.
    const TMessageList messages = ReadMessageFields();
    // Cancel is the default answer. Leaving here happens before CommsStarted, so no unmatched
    // signal goes out.
    if (AllFieldsEmpty()
        && ShowMessageBox(
               this, QMessageBox::Question, QStringLiteral("Messages"),
               QStringLiteral(
                   "The message list is empty.\nAre you sure you want to upload into unit?"),
               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
               != QMessageBox::Ok)
        return;

    emit CommsStarted();
    TCommsManagerResult result;
    // WriteMessages gets a pointer to this count, which tells the failure text where the sequence
    // stopped; without a link it stays 0.
    int written = 0;
    if (const std::shared_ptr<TCommsAPI> link = Comms())
        result = link->WriteMessages(messages, &written);
    else
        result.SetResult(false, QStringLiteral("Device not connected"));
    emit CommsFinished();

    if (result.Success()) {
        sourceSerial = KioskSerial();
        sourceFile.clear();
        ui->lMessagesSource->setText(QStringLiteral("Messages Uploaded to Kestrova ")
                                     + sourceSerial);
    } else {
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Comms Error"),
                       MessagesFailureText(result, written));
    }
}

void TMessagesForm::DefaultMessagesClicked()
{
    UpdateMessageFields(TMessageList::DefaultMessages());
    // The defaults have neither kiosk nor file as source, so the label built by
    // UpdateMessageFields is emptied again.
    ui->lMessagesSource->clear();
}

void TMessagesForm::OpenMessagesFileClicked()
{
    const QString start = sourceFile.isEmpty() ? MessagesFolder() + QLatin1Char('/') : sourceFile;
    const QString path
        = ChooseOpenFileName(this, QStringLiteral("Open Messages File"), start, FileFilter);
    if (path.isEmpty())
        return;
    // Loaded into a local list, so a file that cannot be read leaves the page and its source
    // unchanged.
    TMessageList messages;
    if (!messages.LoadFromFile(path))
        return;
    // The serial has to go before the fields are filled, because the label prefers it to the file
    // name.
    sourceSerial.clear();
    sourceFile = path;
    UpdateMessageFields(messages);
    ui->lMessagesSource->setText(path);
}

void TMessagesForm::SaveMessagesFileClicked()
{
    // A kiosk's messages are proposed under its serial in the messages folder; messages opened
    // from a file are proposed as that file.
    QString start = MessagesFolder() + QLatin1Char('/');
    // The serial becomes part of a file name, so it is used only when IsFileSerial accepts it.
    if (IsFileSerial(sourceSerial))
        start += sourceSerial + QStringLiteral("_Messages.qzm");
    else if (!sourceFile.isEmpty())
        start = sourceFile;
    const QString path
        = ChooseSaveFileName(this, QStringLiteral("Save Messages File"), start, FileFilter);
    if (path.isEmpty())
        return;
    if (!ReadMessageFields().SaveToFile(path)) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Error"),
                       QStringLiteral("Problem saving file"));
        return;
    }
    ui->lMessagesSource->setText(path);
}

void TMessagesForm::MessagesEdited(const QString &newValue)
{
    Q_UNUSED(newValue)
    MessagesEditedNoParameter();
}

void TMessagesForm::MessagesEditedNoParameter()
{
    ui->lMessagesSource->setText(AddEditedMark(ui->lMessagesSource->text()));
}

} // namespace Kestrova::Utility
