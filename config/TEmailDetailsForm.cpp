#include "config/TEmailDetailsForm.h"

#include "ui_TEmailDetailsForm.h"

#include "foundation/guiutils.h"
#include "foundation/sharedfunctions.h"

#include <QLabel>
#include <QSettings>
#include <QUrl>

namespace Kestrova::Utility {

QString EncodeEmailMessage(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString DecodeEmailMessage(const QString &stored)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(stored.toUtf8()));
}

bool IsAddresseeKey(const QString &key)
{
    return key.contains(QLatin1String("to"), Qt::CaseSensitive);
}

TEmailDetailsForm::TEmailDetailsForm(QLabel *sourceLabel, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::emaildetailsform>()), source(sourceLabel)
{
    ui->setupUi(this);
    connect(ui->pbAddToAddress, &QPushButton::clicked, this, &TEmailDetailsForm::AddAddressClicked);
    connect(ui->pbRemoveToAddress, &QPushButton::clicked, this,
            &TEmailDetailsForm::RemoveAddressClicked);
    connect(ui->leSubject, &QLineEdit::textEdited, this, &TEmailDetailsForm::Edited);
    connect(ui->leFrom, &QLineEdit::textEdited, this, &TEmailDetailsForm::Edited);
    connect(ui->teMessage, &QTextEdit::textChanged, this, &TEmailDetailsForm::EditedNoParameter);
}

TEmailDetailsForm::~TEmailDetailsForm() = default;

void TEmailDetailsForm::LoadFromSettings(QSettings *settings)
{
    ui->leSubject->setText(settings->value(QStringLiteral("subject")).toString());
    ui->leFrom->setText(settings->value(QStringLiteral("from")).toString());
    ui->teMessage->clear();
    ui->teMessage->setPlainText(
        DecodeEmailMessage(settings->value(QStringLiteral("message")).toString()));
    // Every addressee as stored, in key order (to10 comes before to2).
    ui->lwTo->clear();
    const QStringList keys = settings->allKeys();
    for (const QString &key : keys) {
        if (IsAddresseeKey(key))
            ui->lwTo->addItem(settings->value(key).toString());
    }
}

void TEmailDetailsForm::SaveToSettings(QSettings *settings)
{
    settings->setValue(QStringLiteral("subject"), ui->leSubject->text());
    settings->setValue(QStringLiteral("from"), ui->leFrom->text());
    settings->setValue(QStringLiteral("message"), EncodeEmailMessage(ui->teMessage->toPlainText()));
    const QStringList keys = settings->allKeys();
    for (const QString &key : keys) {
        if (IsAddresseeKey(key))
            settings->remove(key);
    }
    for (int row = 0; row < ui->lwTo->count(); ++row)
        settings->setValue(QStringLiteral("to") + QString::number(row + 1),
                           ui->lwTo->item(row)->text());
}

void TEmailDetailsForm::SetFromEnabled(bool enabled, bool clear)
{
    if (clear)
        ui->leFrom->clear();
    ui->leFrom->setEnabled(enabled);
}

void TEmailDetailsForm::AddAddressClicked()
{
    const QString address = ui->leAddToAddress->text();
    if (!IsValidEmailAddress(address) || ui->lwTo->count() >= MaxAddresses)
        return;
    ui->lwTo->addItem(address);
    ui->leAddToAddress->clear();
    EditedNoParameter();
}

void TEmailDetailsForm::RemoveAddressClicked()
{
    for (int row = ui->lwTo->count() - 1; row >= 0; --row) {
        if (ui->lwTo->item(row)->isSelected()) {
            delete ui->lwTo->takeItem(row);
            EditedNoParameter();
        }
    }
}

void TEmailDetailsForm::Edited(const QString &newValue)
{
    Q_UNUSED(newValue)
    EditedNoParameter();
}

void TEmailDetailsForm::EditedNoParameter()
{
    if (source)
        source->setText(AddEditedMark(source->text()));
}

} // namespace Kestrova::Utility
