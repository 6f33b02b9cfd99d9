/*
 * Edits named HTTP notifications: where to send, how, with which headers and message, and from
 * which result on. ShowConfig copies a record into the widgets and SaveItem builds one from them,
 * so both must treat each field alike, above all the method and the result limit. The header list
 * widget is itself the store of the headers while editing; they are kept there as text and parsed
 * again when needed. LoadItems keeps the stored names for the duplicate check, and BuildFields
 * must come before the other steps that touch the widgets.
 */
#include "dbadmin/TDBHTTPConfigForm.h"

#include "database/TKVDatabase.h"
#include "database/TNotificationConfigTable.h"
#include "dbadmin/tablerows.h"
#include "foundation/dialogs.h"

#include "ui_TDBHTTPConfigForm.h"

namespace Kestrova {

using Database::TNotificationConfig;

TDBHTTPConfigForm::TDBHTTPConfigForm(QWidget *parent, Database::TKVDatabase *database,
                                     TUnitsOfMeasure unitOfMeasure)
    : TEditorBaseForm(parent), database(database), unitOfMeasure(unitOfMeasure)
{
}

TDBHTTPConfigForm::~TDBHTTPConfigForm() = default;

void TDBHTTPConfigForm::BuildFields(QGridLayout *layout)
{
    auto *fields = new QWidget(this);
    ui = std::make_unique<Ui::TDBHTTPConfigForm>();
    ui->setupUi(fields);
    AppendFields(layout, fields);

    // ShowConfig and SaveItem use the row index itself as the method, not the data attached to the
    // entry. The order here must therefore match the constants: Post has to be 0, Put 1 and Get 2,
    // or a configuration would show and store another method.
    for (int method :
         {TNotificationConfig::Post, TNotificationConfig::Put, TNotificationConfig::Get})
        ui->cbMethod->addItem(TNotificationConfig::MethodName(method), method);
    ui->lResultLimit->setText(QStringLiteral("Result Limit (") + unitOfMeasure.Name()
                              + QStringLiteral(") >="));
    // The decimals are set before the range because the spin box rounds its bounds to the decimals
    // in force.
    ui->dsbResultLimit->setDecimals(unitOfMeasure.Decimals());
    ui->dsbResultLimit->setSingleStep(unitOfMeasure.Resolution());
    ui->dsbResultLimit->setMinimum(unitOfMeasure.Minimum());
    ui->dsbResultLimit->setMaximum(unitOfMeasure.Maximum());

    connect(ui->pbAddHeader, &QPushButton::clicked, this, &TDBHTTPConfigForm::AddHeaderClicked);
    connect(ui->pbRemoveHeader, &QPushButton::clicked, this,
            &TDBHTTPConfigForm::RemoveHeaderClicked);
    connect(ui->lwHeaders, &QListWidget::itemDoubleClicked, this,
            &TDBHTTPConfigForm::HeaderDoubleClicked);
}

QList<TEditorItem> TDBHTTPConfigForm::LoadItems()
{
    // SaveItem compares a new name with this list, so it knows the names as of the last load.
    itemNames = database->NotificationConfigTable().GetIdNameList();
    QList<TEditorItem> items;
    for (const auto &idName : itemNames)
        items.append({idName.second, QVariant(idName.first)});
    return items;
}

TNotificationConfig TDBHTTPConfigForm::ReadConfig(const TEditorItem &item) const
{
    // A row found but without a URL yet is still that row: shown and saved in place.
    TNotificationConfig config;
    database->NotificationConfigTable().GetById(config, ItemKey(item.id));
    return config;
}

void TDBHTTPConfigForm::ShowConfig(const TNotificationConfig &config)
{
    // Being public, this can be called while the widgets do not exist yet; there is nothing to
    // fill then.
    if (!ui)
        return;
    ui->leName->setText(config.Name());
    ui->leUrl->setText(config.Url());
    // setText leaves the cursor at the end, which would scroll a long URL to its tail. Moving it
    // to 0 shows the beginning.
    ui->leUrl->setCursorPosition(0);
    ui->cbMethod->setCurrentIndex(config.Method());
    // The rows of the item shown before must go first, or SaveItem would store them with this one.
    ui->lwHeaders->clear();
    for (const TNotificationConfig::THeader &header : config.Headers())
        ui->lwHeaders->addItem(TNotificationConfig::HeaderText(header));
    ui->lwHeaders->sortItems(Qt::AscendingOrder);
    // Plain text: a message that looks like HTML is sent as written, markup included.
    ui->teMessage->setPlainText(config.Message());
    ui->dsbResultLimit->setValue(config.ResultLimit().ValueIn(unitOfMeasure.Get()));
    ui->cbAlwaysSend->setChecked(config.AlwaysSend());
}

void TDBHTTPConfigForm::LoadItem(const TEditorItem &item)
{
    ShowConfig(ReadConfig(item));
}

void TDBHTTPConfigForm::NewItem()
{
    ShowConfig(TNotificationConfig());
}

void TDBHTTPConfigForm::DuplicateItem(const TEditorItem &item)
{
    // The key of the original does not travel with the copy: only the widgets are filled, and
    // SaveItem begins a new item with an empty record.
    TNotificationConfig copy = ReadConfig(item);
    copy.SetName(copy.Name() + QStringLiteral("_Copy"));
    ShowConfig(copy);
}

void TDBHTTPConfigForm::AddHeaderClicked()
{
    // Trimming comes before the test for empty text, so a name or value made of blanks is refused
    // too.
    const QString name = ui->leHeaderName->text().trimmed();
    const QString value = ui->leHeaderValue->text().trimmed();
    if (name.isEmpty() || value.isEmpty()) {
        ShowMessageBox(
            nullptr, QMessageBox::Warning, QStringLiteral("Error"),
            QStringLiteral("Must provide both a header \"Name\" and a header \"Value\""));
        return;
    }
    // The stored list is "name: value" joined by ",": neither may appear inside a header, or
    // it would not read back as written.
    const auto separator
        = [](const QString &text) { return text.contains(':') || text.contains(','); };
    // For example, the value "text/html,text/plain" is refused because of its comma, and the entry
    // fields keep it for changing.
    if (separator(name) || separator(value)) {
        ShowMessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Error"),
                       QStringLiteral("Header names and values cannot contain \":\" or \",\""));
        return;
    }
    // The row advances only when nothing was removed, because takeItem moves the later rows up by
    // one. With "Accept" in row 0 and "Host" in row 1, adding "accept" removes row 0; "Host" is
    // now row 0 and is tested next. takeItem also hands the item over to the caller, so it must be
    // deleted here.
    for (int row = 0; row < ui->lwHeaders->count();) {
        const TNotificationConfig::THeader header
            = TNotificationConfig::ParseHeader(ui->lwHeaders->item(row)->text());
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            delete ui->lwHeaders->takeItem(row);
        else
            ++row;
    }
    ui->lwHeaders->addItem(TNotificationConfig::FormatHeader(name, value));
    ui->lwHeaders->sortItems(Qt::AscendingOrder);
    ui->leHeaderName->clear();
    ui->leHeaderValue->clear();
}

void TDBHTTPConfigForm::RemoveHeaderClicked()
{
    // The destructor of each item removes it from the widget, so no separate takeItem is needed.
    qDeleteAll(ui->lwHeaders->selectedItems());
}

void TDBHTTPConfigForm::HeaderDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // The row stays in the list while its text is edited. Adding it again under the same name
    // replaces the row; under a changed name it becomes a further header and the old row remains.
    const TNotificationConfig::THeader header = TNotificationConfig::ParseHeader(item->text());
    ui->leHeaderName->setText(header.first);
    ui->leHeaderValue->setText(header.second);
}

QString TDBHTTPConfigForm::SaveItem(TEditorItem &item)
{
    const QString name = ui->leName->text();
    // A stored row keeps its key; one deleted elsewhere meanwhile is stored anew.
    TNotificationConfig config;
    if (IsNewItem()) {
        // Names are compared exactly here, unlike header names, where letter case is ignored.
        for (const auto &idName : itemNames)
            if (idName.second == name)
                return QStringLiteral("A configuration with this name already exists");
    } else {
        config = ReadConfig(item);
    }
    if (name.isEmpty())
        return QStringLiteral("Config name cannot be empty");

    config.SetName(name);
    config.SetUrl(ui->leUrl->text());
    // The index is the method value, which relies on the order of entries made in BuildFields.
    config.SetMethod(ui->cbMethod->currentIndex());
    TNotificationConfig::THeaders headers;
    // Rows without text are skipped, so they do not become headers with an empty name. The headers
    // are stored in the sorted order of the list.
    for (int row = 0; row < ui->lwHeaders->count(); ++row)
        if (!ui->lwHeaders->item(row)->text().isEmpty())
            headers.append(TNotificationConfig::ParseHeader(ui->lwHeaders->item(row)->text()));
    config.SetHeaders(headers);
    config.SetMessage(ui->teMessage->toPlainText());
    TConcentration limit;
    // Converts from the display unit, the reverse of ValueIn in ShowConfig.
    limit.SetInUnits(ui->dsbResultLimit->value(), unitOfMeasure);
    config.SetResultLimit(limit);
    config.SetAlwaysSend(ui->cbAlwaysSend->isChecked());
    // Refused whole, the fields as typed: cut, an address or a limit would mean another.
    const QString tooLong = database->NotificationConfigTable().TextLimitError(
        config, {{QStringLiteral("name"), QStringLiteral("Name")},
                 {QStringLiteral("url"), QStringLiteral("URL")},
                 {QStringLiteral("method"), QStringLiteral("Method")},
                 {QStringLiteral("resultLimit"), QStringLiteral("Result Limit")}});
    if (!tooLong.isEmpty())
        return tooLong;
    const QString error = database->NotificationConfigTable().Save(config).ErrorText();
    // The id is set to -1 whatever Save reported, so only the name identifies the row from here
    // on.
    item = TEditorItem{config.Name(), QVariant(qint64(-1))};
    return error;
}

QString TDBHTTPConfigForm::DeleteItem(const TEditorItem &item)
{
    return DeleteTableRow(database->SQL(), database->NotificationConfigTable(), ItemKey(item.id));
}

QString TDBHTTPConfigForm::WindowTitle() const
{
    return QStringLiteral("DB HTTP Notification Config");
}

} // namespace Kestrova
