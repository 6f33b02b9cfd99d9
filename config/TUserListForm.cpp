/*
 * Keeps a list of kiosk users in a table and moves it to and from the kiosk and CSV files. The
 * table is the working copy: loads and downloads parse into a list that UpdateTable shows, while
 * saves and uploads gather the rows with TableToList and sort them by ID. Adding and editing share
 * AskForUser, which repeats the dialog until ValidateUser agrees or it is cancelled.
 * downloadSerial and filePath remember where a list came from; UpdateTable builds the source line
 * from them, so they and the edited mark depend on the order of calls. CommsStarted and
 * CommsFinished bracket each kiosk transfer.
 */
#include "config/TUserListForm.h"

#include "comms/TCommsAPI.h"
#include "comms/outcometexts.h"
#include "comms/singletonregistry.h"
#include "config/TUserDetailsForm.h"
#include "config/registrycomms.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/guiutils.h"

#include "ui_TUserListForm.h"

#include <QDebug>
#include <QHeaderView>
#include <QProgressDialog>
#include <QTableWidgetItem>

#include <algorithm>

namespace Kestrova::Utility {

namespace {

// The values are the table's column indexes, so their order must match the header labels in
// UpdateTable. ColumnCount comes last and so equals the number of columns, 4.
enum Column { IdColumn, FirstNameColumn, LastNameColumn, TypeColumn, ColumnCount };

const char *const DownloadedPrefix = "User List Downloaded from Kestrova ";
const char *const UploadedPrefix = "User List Uploaded to Kestrova ";

QString KioskListPath()
{
    return TCommsAPI::SDCardRoot() + QStringLiteral("\\userlist.txt");
}

QString UserListFilter()
{
    return QStringLiteral("User Lists (*.csv)");
}

QString UserListsFolder()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return settings ? settings->UserListsPath() : QString();
}

// A character that no user's line holds: what a garbled stretch of the file gives.
bool IsControlCharacter(QChar c)
{
    return (c < QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r'))
           || c == QChar(0x7F);
}

// The kiosk's list: users in file order, up to the zero padding that may follow its end. The
// link has no checksum and a changed byte garbles a whole enciphered block, so the list counts
// only when it reads whole: nothing but zero bytes after its end, and every line that is not
// blank a user. Otherwise error says why and the list is not to be used.
TUserList ParseKioskList(const QByteArray &data, QString &error)
{
    const QString unread
        = QStringLiteral("The user list on the Kestrova could not be read whole: ");
    // The index is -1 when there is no zero byte, and then the whole data is text. For "A\nB\n"
    // followed by two zero bytes it is 4, and the first four bytes are parsed.
    const int zero = data.indexOf('\0');
    // A stray zero byte in a garbled block would otherwise drop every user after it.
    if (zero >= 0 && std::any_of(data.begin() + zero, data.end(), [](char c) { return c != 0; })) {
        error = unread + QStringLiteral("data follows its end.");
        return TUserList();
    }
    error.clear();
    TUserList list;
    const QStringList lines
        = QString::fromUtf8(zero < 0 ? data : data.left(zero)).split(QLatin1Char('\n'));
    for (int number = 0; number < lines.size(); ++number) {
        const QString &line = lines.at(number);
        // The newline after the last user leaves an empty piece at the end of the split, which
        // must not count as a bad line. Skipped lines still count in the line number that an error
        // gives.
        if (line.trimmed().isEmpty())
            continue;
        TUser user;
        // Control characters are ruled out before the line is parsed. Parsing goes on after a bad
        // line, but the error keeps naming the first one.
        if (std::none_of(line.begin(), line.end(), IsControlCharacter) && user.FromCsvLine(line))
            list.Append(user);
        else if (error.isEmpty())
            error = unread + QStringLiteral("line %1 holds no user.").arg(number + 1);
    }
    // A file without a single user is an error too, and this text replaces one about a particular
    // line.
    if (list.IsEmpty())
        error = QStringLiteral("Failed to parse user list");
    return list;
}

bool AskOkCancel(QWidget *parent, const QString &title, const QString &text)
{
    // Any answer but Ok counts as a refusal.
    return ShowMessageBox(parent, QMessageBox::Question, title, text,
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
           == QMessageBox::Ok;
}

void ShowInformation(QWidget *parent, const QString &title, const QString &text)
{
    ShowMessageBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

} // namespace

TUserListForm::TUserListForm(QWidget *parent) : QWidget(parent), ui(new Ui::userListForm)
{
    ui->setupUi(this);
    ui->lSource->clear();

    connect(ui->pbDownload, &QPushButton::clicked, this, &TUserListForm::Download);
    connect(ui->pbUpload, &QPushButton::clicked, this, &TUserListForm::UploadClicked);
    connect(ui->pbOpenFile, &QPushButton::clicked, this, &TUserListForm::LoadFromFile);
    connect(ui->pbSaveToFile, &QPushButton::clicked, this, &TUserListForm::SaveToFile);
    connect(ui->pbAddUser, &QPushButton::clicked, this, &TUserListForm::AddUser);
    connect(ui->pbEditUser, &QPushButton::clicked, this, &TUserListForm::EditUser);
    connect(ui->pbRemoveUser, &QPushButton::clicked, this, &TUserListForm::RemoveUser);
    connect(ui->pbClearList, &QPushButton::clicked, this, &TUserListForm::ClearList);

    // An empty list gives the table its columns and headers before the first user arrives.
    UpdateTable(TUserList());
}

TUserListForm::~TUserListForm()
{
    delete ui;
}

// Changing the kiosk leaves the table and its source line as they are; later transfers use the new
// link.
void TUserListForm::SetComms(TKioskContext context)
{
    kiosk = std::move(context);
}

std::shared_ptr<TCommsAPI> TUserListForm::Comms() const
{
    return kiosk.comms;
}

QString TUserListForm::KioskSerial() const
{
    return kiosk.Status().Serial();
}

// The comparison goes by character code, so "B" comes before "a". Users with equal IDs keep their
// order.
void TUserListForm::SortById(TUserList &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const TUser &a, const TUser &b) { return a.ID() < b.ID(); });
}

// Returns false only for an invalid user, which tells UpdateTable to use the row again for the
// next one. A row outside the table changes nothing and still returns true.
bool TUserListForm::SetRow(int row, const TUser &user)
{
    if (!user.IsValid())
        return false;
    QTableWidget *table = ui->mainContents;
    if (row < 0 || row >= table->rowCount())
        return true;
    // Sorting must be off here: with it on, setting the cell of the sorted column can move the
    // row, and the remaining cells would land in another user's row. The table owns the new items
    // and deletes those they replace.
    table->setItem(row, IdColumn, new QTableWidgetItem(user.ID()));
    table->setItem(row, FirstNameColumn, new QTableWidgetItem(user.FirstName()));
    table->setItem(row, LastNameColumn, new QTableWidgetItem(user.LastName()));
    table->setItem(row, TypeColumn, new QTableWidgetItem(user.TypeName()));
    return true;
}

TUser TUserListForm::UserFromRow(int row) const
{
    const QTableWidget *table = ui->mainContents;
    if (row < 0 || row >= table->rowCount() || table->columnCount() < ColumnCount)
        return TUser();
    // A cell that was never set has no item and reads as empty text.
    const auto cell = [table, row](int column) {
        const QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    };
    // The type is recovered from the displayed text. The match is case-sensitive, and a cell
    // without the word gives a subject.
    const int type
        = cell(TypeColumn).contains(QLatin1String("operator")) ? TUser::Operator : TUser::Subject;
    return TUser(cell(IdColumn), cell(FirstNameColumn), cell(LastNameColumn), type);
}

// Users come in the order the table shows them, which depends on the column it is sorted by;
// callers that need ID order sort the result.
TUserList TUserListForm::TableToList() const
{
    TUserList list;
    if (ui->mainContents->columnCount() < ColumnCount)
        return list;
    for (int row = 0; row < ui->mainContents->rowCount(); ++row) {
        const TUser user = UserFromRow(row);
        if (user.IsValid())
            list.Append(user);
    }
    return list;
}

// The row being edited is passed as excludedRow so that its own ID does not count as a duplicate;
// -1 excludes no row. The reason pointer may be null, and a valid user clears the text.
bool TUserListForm::ValidateUser(const TUser &user, int excludedRow, QString *reason) const
{
    const auto refuse = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    // A refused ID or name leaves a default user: its own reason comes first.
    if (!user.InputError().isEmpty())
        return refuse(user.InputError());
    if (user.ID().isEmpty())
        return refuse(QStringLiteral("ID is empty"));
    if (user.FirstName().isEmpty() && user.LastName().isEmpty())
        return refuse(QStringLiteral("Either First or Last name must be completed"));
    // IDs are compared without regard to case or outer spaces, so "ab1" is refused when the table
    // holds "AB1".
    const QString id = user.ID().trimmed().toUpper();
    const QTableWidget *table = ui->mainContents;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (row == excludedRow)
            continue;
        const QTableWidgetItem *item = table->item(row, IdColumn);
        if (item && item->text().trimmed().toUpper() == id)
            return refuse(QStringLiteral("ID already exists"));
    }
    if (reason)
        reason->clear();
    return true;
}

// Works without a file dialog and leaves filePath and downloadSerial alone. When the load fails,
// the table stays as it was.
bool TUserListForm::LoadListFile(const QString &path)
{
    TUserList list;
    if (!list.LoadFromFile(path))
        return false;
    UpdateTable(list);
    return true;
}

void TUserListForm::UpdateTable(TUserList userList)
{
    QTableWidget *table = ui->mainContents;
    // This removes the header labels along with the cells, so they have to be set again below.
    table->clear();
    table->setColumnCount(ColumnCount);
    table->setRowCount(0);
    table->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("First Name"),
                                      QStringLiteral("Last Name"), QStringLiteral("Type")});

    // Rows must stay where they are put while they are filled by index.
    table->setSortingEnabled(false);
    table->setRowCount(userList.Size());
    int row = 0;
    for (const TUser &user : userList) {
        if (SetRow(row, user))
            ++row;
    }
    // Rows were allotted for the whole list, and skipped users leave spare ones at the end. With
    // three users of which the second is invalid, rows 0 and 1 are filled and the third is cut
    // off.
    table->setRowCount(row);
    table->setSortingEnabled(true);
    table->sortItems(IdColumn, Qt::AscendingOrder);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // A download serial takes precedence over a file path. Setting the text anew drops an edited
    // mark, so callers that need one add it after UpdateTable.
    ui->lSource->setText(
        downloadSerial.isEmpty() ? filePath : QLatin1String(DownloadedPrefix) + downloadSerial);
}

void TUserListForm::MarkEdited()
{
    ui->lSource->setText(AddEditedMark(ui->lSource->text()));
}

bool TUserListForm::AskForUser(const TUser &shown, int excludedRow, TUser *user)
{
    // One dialog serves all attempts, so a refused entry is still in its fields when it opens
    // again. The output user is written only when the function returns true.
    TUserDetailsForm dialog(shown, this);
    while (ExecDialog(dialog) == QDialog::Accepted) {
        QString reason;
        if (ValidateUser(dialog.User(), excludedRow, &reason)) {
            *user = dialog.User();
            return true;
        }
        ShowInformation(this, QStringLiteral("Invalid User Data"), reason);
    }
    return false;
}

void TUserListForm::AddUser()
{
    QTableWidget *table = ui->mainContents;
    // Sorting stays off until the new row has all its cells.
    table->setSortingEnabled(false);
    TUser user;
    if (AskForUser(TUser(), -1, &user)) {
        const int row = table->rowCount();
        table->insertRow(row);
        SetRow(row, user);
        MarkEdited();
    }
    // Turning sorting on sorts the table at once, which moves the appended row to its place.
    table->setSortingEnabled(true);
}

void TUserListForm::EditUser()
{
    QTableWidget *table = ui->mainContents;
    table->setSortingEnabled(false);
    // The row number is used again after the dialog closes, so sorting is switched off before it
    // is taken.
    const int row = table->currentRow();
    if (!table->selectedItems().isEmpty()) {
        const TUser shown = UserFromRow(row);
        TUser user;
        if (shown.IsValid() && AskForUser(shown, row, &user)) {
            SetRow(row, user);
            MarkEdited();
        }
    }
    table->setSortingEnabled(true);
}

void TUserListForm::RemoveUser()
{
    QTableWidget *table = ui->mainContents;
    // A current row can remain after the selection is gone; without this test a row that is not
    // highlighted could be deleted.
    if (table->selectedItems().isEmpty())
        return;
    const int row = table->currentRow();
    const QTableWidgetItem *first = table->item(row, FirstNameColumn);
    const QTableWidgetItem *last = table->item(row, LastNameColumn);
    const QString name = (first ? first->text() : QString()) + QLatin1Char(' ')
                         + (last ? last->text() : QString());
    if (!AskOkCancel(this, QStringLiteral("Delete User"),
                     QStringLiteral("Are you sure you want to delete %1?").arg(name)))
        return;
    table->removeRow(row);
    MarkEdited();
}

void TUserListForm::ClearList()
{
    if (ui->mainContents->rowCount() == 0)
        return;
    if (!AskOkCancel(this, QStringLiteral("Clear User List"),
                     QStringLiteral("Are you sure you want to remove all users from the list?")))
        return;
    // This comes before MarkEdited because it rewrites the source line and would wipe the mark.
    UpdateTable(TUserList());
    MarkEdited();
}

void TUserListForm::LoadFromFile()
{
    const QString start = filePath.isEmpty() ? UserListsFolder() + QLatin1Char('/') : filePath;
    const QString path
        = ChooseOpenFileName(this, QStringLiteral("Open User List"), start, UserListFilter());
    if (path.isEmpty())
        return;
    TUserList list;
    if (!list.LoadFromFile(path))
        return;
    // Cleared before UpdateTable, which would otherwise label the opened file as a download. Until
    // this point a cancelled choice or failed load has changed nothing.
    downloadSerial.clear();
    UpdateTable(list);
    filePath = path;
    ui->lSource->setText(filePath);
}

void TUserListForm::SaveToFile()
{
    QString proposed = filePath;
    if (proposed.isEmpty()) {
        proposed = UserListsFolder() + QLatin1Char('/');
        // With no path known yet, the kiosk's serial names the file: a usable serial 1234 proposes
        // "1234_UserList.csv" in the user list folder. Otherwise only the folder is proposed.
        if (IsFileSerial(downloadSerial))
            proposed += downloadSerial + QStringLiteral("_UserList.csv");
    }
    const QString path
        = ChooseSaveFileName(this, QStringLiteral("Save User List"), proposed, UserListFilter());
    if (path.isEmpty())
        return;
    // The list is taken from the table, so edits are included, and it is written in ID order
    // however the table is sorted.
    TUserList list = TableToList();
    SortById(list);
    if (!list.SaveToFile(path))
        return;
    filePath = path;
    ui->lSource->setText(filePath);
}

void TUserListForm::Download()
{
    qDebug() << "TUserListForm::Download()";
    emit CommsStarted();

    // The local pointer keeps the link alive for the whole transfer, even if SetComms replaces the
    // kiosk meanwhile.
    const std::shared_ptr<TCommsAPI> link = Comms();
    TCommsManagerResult result
        = link ? link->FileRead(KioskListPath(), 0)
               : TCommsManagerResult(false, QStringLiteral("Device not connected"));
    TUserList list;
    if (result.Success()) {
        QString error;
        list = ParseKioskList(result.Data(), error);
        // A list that cannot be used turns the successful read into a failure, so both kinds of
        // error reach the same message and leave the table untouched.
        if (!error.isEmpty())
            result.SetResult(false, error);
    }
    if (result.Success()) {
        // Set before UpdateTable, which builds the source line from it.
        downloadSerial = KioskSerial();
        UpdateTable(list);
    } else {
        ShowInformation(this, QStringLiteral("Download Error"), result.ErrorString());
    }

    emit CommsFinished();
}

void TUserListForm::UploadClicked()
{
    TUserList list = TableToList();
    // Asked before CommsStarted is emitted, so backing out leaves no transfer open for the
    // listeners.
    if (list.IsEmpty()
        && !AskOkCancel(
            this, QStringLiteral("User List"),
            QStringLiteral(
                "This will clear the user list in the unit.\nAre you sure you want to continue?")))
        return;
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    // Without settings the list is sent enciphered.
    const bool encipher = settings ? settings->UserListEncryption() : true;

    emit CommsStarted();

    // The range 0 to 0 shows a busy bar without a percentage, and the null button text leaves out
    // the cancel button.
    auto *progress
        = new QProgressDialog(QStringLiteral("Uploading Userlist..."), QString(), 0, 0, this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setWindowFlags((progress->windowFlags() | Qt::CustomizeWindowHint)
                             & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
    progress->show();

    SortById(list);
    QString text;
    for (const TUser &user : list)
        text += user.ToCsv() + QLatin1Char('\n');
    // The kiosk's list is read back as UTF-8, so it goes as UTF-8 (the local 8-bit code page
    // here).
    const std::shared_ptr<TCommsAPI> link = Comms();
    const TCommsManagerResult result
        = link ? link->FileWrite(KioskListPath(), text.toUtf8(), encipher)
               : TCommsManagerResult(false, QStringLiteral("Device not connected"));

    progress->close();
    // The form is the dialog's parent and would otherwise keep each closed dialog until it is
    // destroyed itself.
    progress->deleteLater();

    if (result.Success()) {
        // The new text also drops an edited mark, as the kiosk now holds what the table shows.
        ui->lSource->setText(QLatin1String(UploadedPrefix) + KioskSerial());
    } else {
        qDebug() << "Failed to upload userlist file";
        // The list travels in pieces: the kiosk may hold the first of them in place of its list.
        TPartWrite steps;
        steps.failed = QStringLiteral("the user list");
        // With 0 pieces accepted nothing is listed as written; 3 gives "the first 3 pieces of the
        // list".
        const int pieces = result.PiecesAccepted();
        if (pieces > 0)
            steps.written << (pieces == 1
                                  ? QStringLiteral("the first piece of the list")
                                  : QStringLiteral("the first %1 pieces of the list").arg(pieces));
        steps.mix = QStringLiteral("The kiosk may hold part of the new list in place of its old "
                                   "one until the next upload. Upload the list again.");
        steps.check = SeeWhatItHolds(QStringLiteral("use Download User List"));
        ShowInformation(this, QStringLiteral("User List Error"),
                        PartWriteFailureText(result, steps));
    }

    emit CommsFinished();
}

} // namespace Kestrova::Utility
