/*
 * Edits the texts a kiosk uses for its results and moves them between the form, a kiosk and files.
 * A working copy in the setup folder lies in the middle: a read from the kiosk fills it and then
 * the fields, while a save or an upload first stores the fields in it, validates it and passes its
 * bytes on. Opening a file fills the fields directly and empties the working copy. Values are
 * percent-encoded in the file and decoded in the fields. SetComms supplies the link; without one,
 * requests end as "Device not connected".
 */
#include "config/TCustomDataForm.h"

#include "ui_TCustomDataForm.h"

#include "comms/TCommsAPI.h"
#include "comms/outcometexts.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/filesandhosts.h"
#include "foundation/guiutils.h"
#include "foundation/privatefiles.h"
#include "records/TKioskIniFile.h"
#include "records/TStatus.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSpacerItem>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

using Kestrova::TCommsAPI;
using Kestrova::TCommsManagerResult;

namespace {

// Limits both what can be typed and the percent-encoded text that is stored. A space is stored as
// "%20", so 85 spaces just fit, while 86 make 258 characters and fail in ValidateCustomData.
constexpr int MaxStoredLength = 255;
// The outcomes the kiosk lets a custom string replace.
constexpr int OutcomeNumbers[] = {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15};
const QString FileFilter = QStringLiteral("Custom Data Files (*.qzd)");

QString KioskFilePath()
{
    return TCommsAPI::SDCardRoot() + QStringLiteral("\\CSTMDATA.TXT");
}

// Serves both as the key in the file and as the object name of the input in the form; Fields()
// relies on the two being alike.
QString OutcomeKey(int number)
{
    return QStringLiteral("outcome") + QString::number(number);
}

QString Encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString Decode(const QString &stored)
{
    return QUrl::fromPercentEncoding(stored.toUtf8());
}

// The outcome name of an "outcome<N>" key with N from 0 to 15, else the key itself.
QString KeyName(const QString &key)
{
    const QString prefix = QStringLiteral("outcome");
    if (key.startsWith(prefix) && key.size() > prefix.size()) {
        const QString digits = key.mid(prefix.size());
        // toInt also accepts a sign, so "outcome+5" would pass for number 5 without this test.
        // "outcomeDefault" fails it and keeps its key as name.
        const bool decimal = std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        bool ok = false;
        const int number = digits.toInt(&ok, 10);
        const QStringList names = Kestrova::TStatus::OutcomeNames();
        if (decimal && ok && number >= 0 && number <= 15 && number < names.size())
            return names.at(number);
    }
    return key;
}

} // namespace

// Gives one problem a line, or empty text when there is none. It measures the keys found in the
// file, not just those with a field, and stops at the first text that is too long, so one such
// text is named at a time.
QString ValidateCustomData(const Kestrova::TKioskIniFile *settings)
{
    QStringList lines;
    const QStringList keys = settings->Keys();
    for (const QString &key : keys) {
        if (settings->Value(key).size() > MaxStoredLength) {
            lines << KeyName(key) + QStringLiteral(" string is too long");
            break;
        }
    }
    if (settings->Value(QStringLiteral("valid")).isEmpty())
        lines << QStringLiteral("A \"Valid\" result string is required.");
    return lines.join(QLatin1Char('\n'));
}

TCustomDataForm::TCustomDataForm(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::customData>())
{
    ui->setupUi(this);
    ui->lSource->clear();

    const std::shared_ptr<Kestrova::TKVUSettings> settings = Kestrova::GetSettings();
    const QString setup
        = settings ? settings->SetupPath() : Kestrova::TKVUSettings::StandardSetupPath();
    temporaryPath = QDir(setup).filePath(QStringLiteral("tempCustomData"));
    // The working copy is the setup folder's like every file there: its owner's alone.
    static_cast<void>(Kestrova::CreatePrivateFile(temporaryPath));
    temporary = std::make_unique<Kestrova::TKioskIniFile>(temporaryPath);
    // The empty fields go with nothing of what an earlier run read from a kiosk.
    ClearTemporary();

    for (QLineEdit *field : {ui->leValid, ui->leError, ui->leDefaultOutcome}) {
        field->setMaxLength(MaxStoredLength);
        // textEdited is sent for the user's typing but not for setText, so filling the form from a
        // kiosk or a file does not mark its source as edited.
        connect(field, &QLineEdit::textEdited, this, &TCustomDataForm::StringsEdited);
    }
    AddOutcomeRows();

    connect(ui->pbRead, &QPushButton::clicked, this, &TCustomDataForm::ReadFromUnit);
    connect(ui->pbWrite, &QPushButton::clicked, this, &TCustomDataForm::WriteToUnit);
    connect(ui->pbDefault, &QPushButton::clicked, this, &TCustomDataForm::DefaultFileClicked);
    connect(ui->pbOpen, &QPushButton::clicked, this, &TCustomDataForm::OpenFileClicked);
    connect(ui->pbSave, &QPushButton::clicked, this, &TCustomDataForm::SaveFileClicked);
    connect(ui->pbTestValid, &QPushButton::clicked, this, &TCustomDataForm::TestValidClicked);
    connect(ui->pbTestError, &QPushButton::clicked, this, &TCustomDataForm::TestErrorClicked);
}

TCustomDataForm::~TCustomDataForm() = default;

// Adds a label and an input for each replaceable outcome below the designed rows. It must run
// before Fields() is first used, which finds these inputs by the object names set here and would
// get null pointers without them.
void TCustomDataForm::AddOutcomeRows()
{
    const QStringList names = Kestrova::TStatus::OutcomeNames();
    QWidget *contents = ui->scrollAreaWidgetContents;
    QWidget *previous = ui->leDefaultOutcome;
    int row = ui->gridLayout->rowCount();
    for (const int number : OutcomeNumbers) {
        auto *label = new QLabel(names.value(number), contents);
        auto *field = new QLineEdit(contents);
        field->setObjectName(OutcomeKey(number));
        field->setMaxLength(MaxStoredLength);
        connect(field, &QLineEdit::textEdited, this, &TCustomDataForm::StringsEdited);
        ui->gridLayout->addWidget(label, row, 0);
        ui->gridLayout->addWidget(field, row, 1);
        // Chains each input after the one before, so that Tab walks down the rows from the default
        // outcome.
        setTabOrder(previous, field);
        previous = field;
        ++row;
    }
    ui->gridLayout->addItem(new QSpacerItem(0, 40, QSizePolicy::Expanding, QSizePolicy::Expanding),
                            row, 1);
}

// Pairs each key with its input in one list, so that filling the form and storing it cover the
// same fields.
QList<QPair<QString, QLineEdit *>> TCustomDataForm::Fields() const
{
    QList<QPair<QString, QLineEdit *>> fields
        = {{QStringLiteral("valid"), ui->leValid},
           {QStringLiteral("error"), ui->leError},
           {QStringLiteral("outcomeDefault"), ui->leDefaultOutcome}};
    for (const int number : OutcomeNumbers) {
        const QString key = OutcomeKey(number);
        fields.append({key, ui->scrollAreaWidgetContents->findChild<QLineEdit *>(key)});
    }
    return fields;
}

void TCustomDataForm::SetComms(Kestrova::TKioskContext context)
{
    kiosk = std::move(context);
}

// Returned by value, so the caller's copy keeps the link object alive through its request even if
// SetComms puts another in place.
std::shared_ptr<TCommsAPI> TCustomDataForm::Comms() const
{
    return kiosk.comms;
}

QString TCustomDataForm::KioskSerial() const
{
    return kiosk.Status().Serial();
}

QString TCustomDataForm::ConfigsFolder() const
{
    const std::shared_ptr<Kestrova::TKVUSettings> settings = Kestrova::GetSettings();
    return settings ? settings->ConfigsPath() : QString();
}

// Takes the place of a reply when there is no link, so callers handle that case in their ordinary
// failure branch.
TCommsManagerResult TCustomDataForm::NotConnected() const
{
    TCommsManagerResult result;
    result.SetResult(false, QStringLiteral("Device not connected"));
    return result;
}

void TCustomDataForm::ShowCommsError(const QString &text)
{
    Kestrova::ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Comms Error"), text);
}

void TCustomDataForm::ReadFromUnit()
{
    qDebug().noquote() << QStringLiteral("TCustomDataForm::ReadFromUnit()");
    emit CommsStarted();
    const std::shared_ptr<TCommsAPI> link = Comms();
    const TCommsManagerResult result = link ? link->FileRead(KioskFilePath(), 0) : NotConnected();

    bool stored = false;
    if (result.Success()) {
        QFile file(temporaryPath);
        if (file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            stored = file.write(result.Data()) == result.Data().size();
            // Closing writes out buffered bytes before the file is read again. The reload stands
            // first in the condition below so that it runs even after a short write, which keeps
            // the object in step with the file.
            file.close();
            // Fields filled from anything but what was written would show another file.
            stored = temporary->Reload() && stored;
        }
    }
    emit CommsFinished();

    if (stored) {
        // Noted before the fields are filled, because UpdateFormFromSettings builds the source
        // line from it.
        sourceSerial = KioskSerial();
        UpdateFormFromSettings(temporary.get());
        return;
    }
    // A successful reply that gets here failed at the local file, not at the link. The fields and
    // the source line still show what they did before the read.
    const QString error
        = result.Success() ? QStringLiteral("Error writing temporary file") : result.ErrorString();
    qDebug().noquote() << QStringLiteral("Failed to download custom data: ") + error;
    ShowCommsError(error);
}

void TCustomDataForm::UpdateFormFromSettings(const Kestrova::TKioskIniFile *settingsPtr)
{
    for (const auto &field : Fields())
        field.second->setText(Decode(settingsPtr->Value(field.first)));
    ui->lSource->setText(sourceSerial.isEmpty()
                             ? QString()
                             : QStringLiteral("Custom Data Downloaded from Kestrova ")
                                   + sourceSerial);
}

// Reads the file back first, then sets only keys that are missing or whose decoded text differs
// from the field. Keys without a field are not touched, and an unchanged value keeps its spelling:
// "%7E" shows as "~" and is not rewritten as a bare "~".
bool TCustomDataForm::UpdateFormToSettings(Kestrova::TKioskIniFile *settingsPtr)
{
    if (!settingsPtr->Reload())
        return false;
    for (const auto &field : Fields()) {
        const QString text = field.second->text();
        // Contains is asked as well, so that a field left empty still gets its key.
        if (!settingsPtr->Contains(field.first) || Decode(settingsPtr->Value(field.first)) != text)
            settingsPtr->SetValue(field.first, Encode(text));
    }
    return settingsPtr->Save();
}

// The common first step of save and upload. The check runs on the stored values, not the fields,
// since lengths count after encoding. Both failures show their own message, so callers simply
// return on false.
bool TCustomDataForm::StoreAndValidate()
{
    // The upload and the saved copy are the file: one not written whole would send or save
    // other data than the fields show.
    if (!UpdateFormToSettings(temporary.get())) {
        ShowCommsError(QStringLiteral("Error writing temporary file"));
        return false;
    }
    const QString problems = ValidateCustomData(temporary.get());
    if (problems.isEmpty())
        return true;
    Kestrova::ShowMessageBox(this, QMessageBox::Information,
                             QStringLiteral("Custom Data Validation"), problems);
    return false;
}

void TCustomDataForm::OpenFileClicked()
{
    const QString path = Kestrova::ChooseOpenFileName(
        this, QStringLiteral("Open File"), ConfigsFolder() + QLatin1Char('/'), FileFilter);
    if (path.isEmpty())
        return;
    const Kestrova::TKioskIniFile file(path);
    UpdateFormFromSettings(&file);
    // Set after the fill, which writes its own source line from the last kiosk's serial.
    ui->lSource->setText(path);
    // The strings now come from the file: the keys of the last kiosk read do not go with them.
    ClearTemporary();
}

void TCustomDataForm::ClearTemporary()
{
    // A file that cannot be written is reported by the next store, which reads it back first.
    temporary->Clear();
    static_cast<void>(temporary->Save());
}

void TCustomDataForm::SaveFileClicked()
{
    if (!StoreAndValidate())
        return;
    // The serial goes into the proposed name only if it passes as part of a file name; otherwise
    // the dialog gets the folder alone.
    const QString proposed = Kestrova::Utility::IsFileSerial(sourceSerial)
                                 ? sourceSerial + QStringLiteral("_CustomData.qzd")
                                 : QString();
    const QString path
        = Kestrova::ChooseSaveFileName(this, QStringLiteral("Save File"),
                                       ConfigsFolder() + QLatin1Char('/') + proposed, FileFilter);
    if (path.isEmpty())
        return;
    if (CopyFileContents(temporaryPath, path))
        ui->lSource->setText(path);
}

void TCustomDataForm::WriteToUnit()
{
    if (!StoreAndValidate())
        return;
    qDebug().noquote() << QStringLiteral("TCustomDataForm::WriteToUnit()");

    TCommsManagerResult result;
    // Set beforehand as the failure for both a file that does not open and one that is read short;
    // the upload's own result replaces it.
    result.SetResult(false, QStringLiteral("Error reading temporary file"));
    QFile file(temporaryPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // readAll returns what it got without reporting an error, so its length is compared with
        // the file's; otherwise a part could be uploaded as the whole.
        const bool whole = bytes.size() == file.size();
        file.close();
        if (whole) {
            emit CommsStarted();
            const std::shared_ptr<TCommsAPI> link = Comms();
            result = link ? link->FileWrite(KioskFilePath(), bytes, false) : NotConnected();
            emit CommsFinished();
        }
    }

    if (result.Success()) {
        sourceSerial = KioskSerial();
        ui->lSource->setText(QStringLiteral("Custom Data Uploaded to Kestrova ") + sourceSerial);
        return;
    }
    qDebug().noquote() << QStringLiteral("Upload Custom Data Error: ") + result.ErrorString();
    // The file travels in pieces: the kiosk may hold the first of them in place of its file.
    Kestrova::TPartWrite steps;
    steps.failed = QStringLiteral("the custom data file");
    // With two pieces accepted the message lists "the first 2 pieces of the file" as written. With
    // none and a known outcome, PartWriteFailureText gives the plain failure text and leaves mix
    // out.
    const int pieces = result.PiecesAccepted();
    if (pieces > 0)
        steps.written << (pieces == 1
                              ? QStringLiteral("the first piece of the file")
                              : QStringLiteral("the first %1 pieces of the file").arg(pieces));
    steps.mix = QStringLiteral("The kiosk may hold part of the new file in place of its old one "
                               "until the next write. Write to Unit again.");
    steps.check = Kestrova::SeeWhatItHolds(QStringLiteral("use Read from Unit"));
    ShowCommsError(Kestrova::PartWriteFailureText(result, steps));
}

void TCustomDataForm::DefaultFileClicked()
{
    emit CommsStarted();
    const std::shared_ptr<TCommsAPI> link = Comms();
    const TCommsManagerResult result = link ? link->CustomDataDefault() : NotConnected();
    if (!result.Success())
        ShowCommsError(Kestrova::WriteFailureText(result));
    emit CommsFinished();
}

void TCustomDataForm::StringsEdited(const QString &newValue)
{
    // The slot only marks the source line; the text itself is read from the fields at the next
    // store.
    Q_UNUSED(newValue)
    ui->lSource->setText(AddEditedMark(ui->lSource->text()));
}

void TCustomDataForm::TestValidClicked()
{
    RunTest(true);
}

void TCustomDataForm::TestErrorClicked()
{
    RunTest(false);
}

void TCustomDataForm::RunTest(bool valid)
{
    emit CommsStarted();
    const std::shared_ptr<TCommsAPI> link = Comms();
    TCommsManagerResult result = NotConnected();
    if (link)
        result = valid ? link->CustomDataTestValid() : link->CustomDataTestError();
    // Success here means only that the request was answered: a reply in which ParseTestReply finds
    // no result gives empty text, which is shown as an error.
    if (result.Success())
        TestShowResult(ParseTestReply(result.Data()));
    else
        ShowCommsError(result.ErrorString());
    emit CommsFinished();
}

void TCustomDataForm::TestShowResult(const QString &resultString)
{
    if (!resultString.isEmpty())
        Kestrova::ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Result"),
                                 resultString);
    else
        Kestrova::ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Error"),
                                 QStringLiteral("Error processing Results"));
    emit CommsFinished();
}

// The XML reader checks the reply and whether it holds a result. For a well-formed reply the value
// is then cut from the raw bytes, so an XML entity in it stays as written.
QString TCustomDataForm::ParseTestReply(const QByteArray &reply) const
{
    QString text;
    bool found = false;
    QXmlStreamReader reader(reply);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("result")
            && reader.attributes().hasAttribute(QStringLiteral("value"))) {
            text = reader.attributes().value(QStringLiteral("value")).toString();
            found = true;
        }
    }
    // A reply that breaks off after its result still gives the value read so far, while a
    // well-formed one without a result gives empty text.
    if (reader.hasError() || !found)
        return reader.hasError() ? text : QString();

    // The kiosk's own bytes of the value, as the link delivered them.
    const int quote = reply.indexOf('"', reply.indexOf("result"));
    if (quote < 0)
        return QStringLiteral("Unknown Reply");
    // For value="Pass" the scan starts behind the first quote and stops at the next, which gives
    // the 4 characters between them. A ">", a zero byte or the end of the reply stops it too.
    int end = quote + 1;
    while (end < reply.size() && reply.at(end) != '"' && reply.at(end) != '>'
           && reply.at(end) != '\0')
        ++end;
    return QString::fromUtf8(reply.mid(quote + 1, end - quote - 1));
}
