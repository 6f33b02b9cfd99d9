/*
 * Lists, adds, copies, changes and deletes saved database connections directly in the caller's
 * list. BuildFields must run first, as it creates the widgets. LoadItems then gives each
 * connection its list position as id, ShowConnection copies one record into the widgets, and
 * SaveItem builds a record back from them. Because ids are positions, a sort or removal makes ids
 * handed out earlier out of date until LoadItems runs again. Errors are returned as text, an empty
 * string meaning none.
 */
#include "dbadmin/TDBConnectionForm.h"

#include "dbadmin/combodata.h"
#include "foundation/TKVSettingsBase.h"
#include "foundation/dialogs.h"
#include "sql/TNVXSQLMS.h"

#include "ui_TDBConnectionForm.h"

#include <QDir>
#include <QStandardPaths>

namespace Kestrova {

TDBConnectionForm::TDBConnectionForm(QWidget *parent, TNVXSQLSettingsList *connections,
                                     const QString &defaultFolder)
    : TEditorBaseForm(parent),
      connections(connections),
      defaultFolder(defaultFolder),
      odbcDriver(QString::fromLatin1(TKVSettingsBase::DefaultOdbcDriver))
{
    connections->SortByName(true);
}

TDBConnectionForm::~TDBConnectionForm() = default;

// The connection is remembered even when it is not added, because InitialItem and SaveItem compare
// its name later. An entry already in the list under that name is left as it is.
void TDBConnectionForm::SetApplicationConnection(const TNVXSQLSettings &connection)
{
    applicationConnection = connection;
    if (connection.IsValid() && connections->IndexOf(connection.ConnectionName()) < 0)
        connections->append(connection);
    connections->SortByName(true);
}

void TDBConnectionForm::SetOdbcDriver(const QString &driver)
{
    odbcDriver = driver;
    // Before BuildFields there is no label to update; storing the driver is enough, since
    // BuildFields writes the note from it.
    if (ui)
        ui->lEncryptionNote->setText(TNVXSQLMS::EncryptionNote(odbcDriver));
}

void TDBConnectionForm::BuildFields(QGridLayout *layout)
{
    auto *fields = new QWidget(this);
    ui = std::make_unique<Ui::TDBConnectionForm>();
    ui->setupUi(fields);
    AppendFields(layout, fields);

    // Both text lists are indexed by type value. ShowConnection uses the type value as the combo
    // row too, so the types must be added in the order of their values, from 0 without a gap.
    const QStringList texts = TNVXSQLSettings::TypeDisplayTexts();
    const QStringList keys = TNVXSQLSettings::TypeKeyTexts();
    for (int type : {TNVXSQLSettings::TypeSQLite, TNVXSQLSettings::TypeMSSqlServer})
        ui->cbType->addItem(texts.at(type), keys.at(type));
    // The driver's own default first: Driver 18 encrypts and verifies the certificate.
    ui->cbEncrypt->addItem(QStringLiteral("Driver default"), QString());
    for (const char *value : {"yes", "no", "strict"})
        ui->cbEncrypt->addItem(QString::fromLatin1(value), QString::fromLatin1(value));
    // Said for the driver the connection is made with: not every driver takes both settings.
    ui->lEncryptionNote->setText(TNVXSQLMS::EncryptionNote(odbcDriver));
    // Connected after the combo is filled, because adding the first row to an empty combo box
    // changes its current index and would already run TypeChanged.
    connect(ui->cbType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TDBConnectionForm::TypeChanged);
    connect(ui->pbSelect, &QPushButton::clicked, this, &TDBConnectionForm::SelectFileClicked);
}

QList<TEditorItem> TDBConnectionForm::LoadItems()
{
    QList<TEditorItem> items;
    for (int i = 0; i < connections->size(); ++i)
        items.append({connections->at(i).DisplayName(), QVariant(i)});
    return items;
}

// With three connections, ids 0 to 2 pass, while 3, -1 and an empty id give -1. Only the range is
// tested, so the id must come from the list's current order.
int TDBConnectionForm::IndexOf(const TEditorItem &item) const
{
    bool isNumber = false;
    const int index = item.id.toInt(&isNumber);
    return isNumber && index >= 0 && index < connections->size() ? index : -1;
}

void TDBConnectionForm::LoadItem(const TEditorItem &item)
{
    const int index = IndexOf(item);
    ShowConnection(index >= 0 ? connections->at(index) : TNVXSQLSettings());
}

void TDBConnectionForm::NewItem()
{
    TNVXSQLSettings connection;
    connection.SetType(TNVXSQLSettings::TypeSQLite);
    ShowConnection(connection);
}

// Fills the fields only; the list changes when the item is saved. "Lab" becomes "Lab_Copy", and
// SaveItem refuses a new item if that name is taken as well.
void TDBConnectionForm::DuplicateItem(const TEditorItem &item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return;
    TNVXSQLSettings copy = connections->at(index);
    copy.SetConnectionName(copy.ConnectionName() + QStringLiteral("_Copy"));
    ShowConnection(copy);
}

void TDBConnectionForm::ShowConnection(const TNVXSQLSettings &connection)
{
    if (!ui)
        return;
    ui->leName->setText(connection.ConnectionName());
    const bool offered = connection.Type() == TNVXSQLSettings::TypeSQLite
                         || connection.Type() == TNVXSQLSettings::TypeMSSqlServer;
    ui->cbType->setCurrentIndex(offered ? connection.Type() : -1);
    // The server fields are emptied for SQLite so that values of the connection shown before do
    // not stay visible in them.
    if (connection.Type() == TNVXSQLSettings::TypeSQLite) {
        ui->leDatabase->setText(QDir::toNativeSeparators(connection.DatabaseName()));
        ui->leAddress->clear();
        ui->sbPort->setValue(0);
        ui->leUserName->clear();
        ui->lePassword->clear();
        ui->cbEncrypt->setCurrentIndex(0);
        ui->cbTrustCertificate->setChecked(false);
    } else {
        ui->leDatabase->setText(connection.DatabaseName());
        ui->leAddress->setText(connection.Address());
        ui->sbPort->setValue(connection.Port());
        ui->leUserName->setText(connection.UserName());
        ui->lePassword->setText(connection.Password());
        // A value typed into the settings file by hand is shown as it is.
        int encrypt = ui->cbEncrypt->findData(connection.Encrypt());
        if (encrypt < 0) {
            ui->cbEncrypt->addItem(connection.Encrypt(), connection.Encrypt());
            encrypt = ui->cbEncrypt->count() - 1;
        }
        ui->cbEncrypt->setCurrentIndex(encrypt);
        ui->cbTrustCertificate->setChecked(connection.TrustServerCertificate());
    }
    // A stored password that could not be read stays stored until a new one is typed.
    ui->lePassword->setPlaceholderText(connection.PasswordError().isEmpty()
                                           ? QString()
                                           : QStringLiteral("Unreadable - type a new password"));
    ui->lePassword->setToolTip(connection.PasswordError());
    // A saved connection keeps its name: it can be duplicated under a new one.
    ui->leName->setEnabled(IsNewItem());
    // Called directly because setCurrentIndex sends no signal when the row stays the same, as
    // between two SQLite connections.
    TypeChanged(ui->cbType->currentIndex());
}

// Only labels and enabled states change here. Text already typed stays, so switching the type and
// back loses nothing; SaveItem drops the server values if SQLite is chosen.
void TDBConnectionForm::TypeChanged(int index)
{
    const QString key = index < 0 ? QString() : ui->cbType->itemData(index).toString();
    const bool sqlite = TNVXSQLSettings::TypeFromText(key) == TNVXSQLSettings::TypeSQLite;
    ui->lDatabase->setText(sqlite ? QStringLiteral("DB Path") : QStringLiteral("DB Name"));
    ui->pbSelect->setEnabled(sqlite);
    ui->leAddress->setEnabled(!sqlite);
    ui->sbPort->setEnabled(!sqlite);
    ui->leUserName->setEnabled(!sqlite);
    ui->lePassword->setEnabled(!sqlite);
    ui->cbEncrypt->setEnabled(!sqlite);
    ui->cbTrustCertificate->setEnabled(!sqlite);
    ui->lEncryptionNote->setEnabled(!sqlite);
}

QString TDBConnectionForm::StartFolder() const
{
    if (!defaultFolder.isEmpty())
        return defaultFolder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void TDBConnectionForm::SelectFileClicked()
{
    QString start = QDir::fromNativeSeparators(ui->leDatabase->text());
    if (start.isEmpty())
        start = StartFolder();
    const QString chosen = ChooseSaveFileName(this, QStringLiteral("Open SQLite File"), start,
                                              QStringLiteral("SQLite Files (*.db)"));
    if (!chosen.isEmpty())
        ui->leDatabase->setText(QDir::toNativeSeparators(chosen));
}

// The record is built and checked as a local copy, and the list is touched only after the last
// check, so a refused save leaves it unchanged.
QString TDBConnectionForm::SaveItem(TEditorItem &item)
{
    // An edited connection starts from its saved record, so that a stored password that could
    // not be read (a lost key) is written back as it was unless a new one was typed.
    const int savedIndex = IsNewItem() ? -1 : IndexOf(item);
    TNVXSQLSettings connection = savedIndex >= 0 ? connections->at(savedIndex) : TNVXSQLSettings();
    connection.SetConnectionName(ui->leName->text());
    connection.SetTypeFromText(ComboCurrentData(ui->cbType).toString());
    if (connection.ConnectionName().isEmpty())
        return QStringLiteral("Connection requires a name");
    if (connection.Type() == TNVXSQLSettings::TypeSQLite) {
        connection.SetDatabaseName(QDir::fromNativeSeparators(ui->leDatabase->text()));
        connection.SetAddress(QString());
        connection.SetPort(0);
        connection.SetUserName(QString());
        connection.SetPassword(QString());
        connection.SetEncrypt(QString());
        connection.SetTrustServerCertificate(false);
    } else {
        connection.SetDatabaseName(ui->leDatabase->text());
        connection.SetAddress(ui->leAddress->text());
        connection.SetPort(static_cast<quint16>(ui->sbPort->value()));
        connection.SetUserName(ui->leUserName->text());
        // With a password error and an empty field the stored password is kept. Without an error,
        // an empty field is saved as an empty password.
        if (connection.PasswordError().isEmpty() || !ui->lePassword->text().isEmpty())
            connection.SetPassword(ui->lePassword->text());
        connection.SetEncrypt(ComboCurrentData(ui->cbEncrypt).toString());
        connection.SetTrustServerCertificate(ui->cbTrustCertificate->isChecked());
    }

    if (IsNewItem()) {
        if (connections->IndexOf(connection.ConnectionName()) >= 0)
            return QStringLiteral("Connection name already exists");
        connections->append(connection);
        connections->SortByName(true);
        // The sort may have put the new entry anywhere and its index is not looked up. IndexOf
        // rejects -1, so the id cannot be mistaken for another connection's.
        item = TEditorItem{connection.DisplayName(), QVariant(-1)};
        return QString();
    }

    const int index = IndexOf(item);
    // Without a valid index the record above started from default settings, so it must not be
    // written over an entry.
    if (index < 0)
        return QStringLiteral("Can't write, bad index");
    (*connections)[index] = connection;
    connections->SortByName(true);
    // applicationConnection is a separate copy, so an edit to the entry of the same name has to be
    // carried over.
    if (applicationConnection.ConnectionName() == connection.ConnectionName())
        applicationConnection = connection;
    return QString();
}

// An id that matches nothing is not an error. Removing entry 1 of 0 to 3 moves entries 2 and 3
// down by one.
QString TDBConnectionForm::DeleteItem(const TEditorItem &item)
{
    const int index = IndexOf(item);
    if (index >= 0)
        connections->removeAt(index);
    return QString();
}

QString TDBConnectionForm::WindowTitle() const
{
    return QStringLiteral("DB Connection Config");
}

// The position is looked up by name on each call because sorting moves entries. If no application
// connection was set, or its entry was deleted, the item is empty.
TEditorItem TDBConnectionForm::InitialItem() const
{
    const int index = connections->IndexOf(applicationConnection.ConnectionName());
    if (applicationConnection.ConnectionName().isEmpty() || index < 0)
        return TEditorItem();
    return TEditorItem{connections->at(index).DisplayName(), QVariant(index)};
}

} // namespace Kestrova
