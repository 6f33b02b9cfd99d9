/*
 * Fills a mail's subject, sender, message and addressee widgets from an INI file and writes them
 * back. LoadFromSettings keeps the message both as stored and as shown, and SaveToSettings
 * compares against that pair to decide whether the stored text may stay. The free functions hold
 * the rules for message encoding and addressee keys that both directions share. Edits by hand and
 * changes to the address list end in EditedNoParameter, which marks the source label and signals
 * Changed.
 */
#include "config/TEmailDetailsForm.h"

#include "ui_TEmailDetailsForm.h"

#include "foundation/guiutils.h"
#include "foundation/sharedfunctions.h"
#include "records/TKioskIniFile.h"

#include <QLabel>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace Kestrova::Utility {

// Line ends and outer spaces become "%0A" and "%20", so a message of several lines fits one INI
// value; "é" becomes "%C3%A9". The result is plain ASCII, so Latin-1 loses nothing.
QString EncodeEmailMessage(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString DecodeEmailMessage(const QString &stored)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(stored.toUtf8()));
}

bool HasBlankEnds(const QString &value)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // The empty test has to come first, because front() and back() need a character. " a" and "a "
    // are caught, "a b" is not.
    return !value.isEmpty() && (blank(value.front()) || blank(value.back()));
}

bool IsAddresseeKey(const QString &key)
{
    return key.contains(QLatin1String("to"), Qt::CaseSensitive);
}

quint64 AddresseeNumber(const QString &key)
{
    // The digit test keeps out what toULongLong alone would accept, such as blanks around a
    // number. "to10" gives 10; "to", "ccto1" and a number too large for 64 bits all give the
    // maximum.
    const QString digits = key.mid(2);
    const bool numbered = key.startsWith(QLatin1String("to")) && !digits.isEmpty()
                          && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                                 return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                             });
    bool ok = false;
    const quint64 number = numbered ? digits.toULongLong(&ok, 10) : 0;
    return ok && number < std::numeric_limits<quint64>::max() ? number
                                                              : std::numeric_limits<quint64>::max();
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
    // Unlike textEdited, textChanged also fires when the program sets the text, so
    // LoadFromSettings marks the label and emits Changed as well.
    connect(ui->teMessage, &QTextEdit::textChanged, this, &TEmailDetailsForm::EditedNoParameter);
}

// Defined here because the unique_ptr needs the complete Ui class to delete it.
TEmailDetailsForm::~TEmailDetailsForm() = default;

void TEmailDetailsForm::LoadFromSettings(const TKioskIniFile *settings)
{
    ui->leSubject->setText(settings->Value(QStringLiteral("subject")));
    ui->leFrom->setText(settings->Value(QStringLiteral("from")));
    ui->teMessage->clear();
    loadedMessage = settings->Value(QStringLiteral("message"));
    ui->teMessage->setPlainText(DecodeEmailMessage(loadedMessage));
    // Read back from the widget, since QTextEdit can return another text than it was given, for
    // instance a plain space for a no-break space.
    shownMessage = ui->teMessage->toPlainText();
    // Every addressee as stored, "to1" to "toN" by their number; other keys naming one after
    // them, in key order.
    ui->lwTo->clear();
    QStringList keys;
    for (const QString &key : settings->Keys()) {
        if (IsAddresseeKey(key))
            keys << key;
    }
    // In text order "to10" would come before "to2". The stable sort leaves keys of equal number,
    // such as "to1" and "to01", in the order Keys() gave.
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        return AddresseeNumber(a) < AddresseeNumber(b);
    });
    for (const QString &key : qAsConst(keys))
        ui->lwTo->addItem(settings->Value(key));
}

void TEmailDetailsForm::SaveToSettings(TKioskIniFile *settings)
{
    settings->SetValue(QStringLiteral("subject"), ui->leSubject->text());
    settings->SetValue(QStringLiteral("from"), ui->leFrom->text());
    const QString message = ui->teMessage->toPlainText();
    const QString stored = settings->Value(QStringLiteral("message"));
    // Rewriting could alter a message nobody edited: a stored "%2f" decodes to "/" but would be
    // encoded again as "%2F". An absent key is written even when the message is empty.
    const bool unchanged = settings->Contains(QStringLiteral("message"))
                           && ((stored == loadedMessage && message == shownMessage)
                               || DecodeEmailMessage(stored) == message);
    if (!unchanged)
        settings->SetValue(QStringLiteral("message"), EncodeEmailMessage(message));
    // The addressees as to1 to toN in list order, and no other key naming one.
    QStringList written;
    for (int row = 0; row < ui->lwTo->count(); ++row) {
        written << QStringLiteral("to") + QString::number(row + 1);
        settings->SetValue(written.last(), ui->lwTo->item(row)->text());
    }
    // Fetched after the writes as a separate list, so removing keys does not disturb the loop.
    // With two rows left, a leftover "to3" or "to01" goes.
    const QStringList keys = settings->Keys();
    for (const QString &key : keys) {
        if (IsAddresseeKey(key) && !written.contains(key))
            settings->Remove(key);
    }
}

void TEmailDetailsForm::SetFromEnabled(bool enabled, bool clear)
{
    if (clear)
        ui->leFrom->clear();
    ui->leFrom->setEnabled(enabled);
}

QString TEmailDetailsForm::FieldWithBlankEnds() const
{
    // The addressees need no check: an address with a blank is refused when it is added, and
    // one read from a file has none.
    if (HasBlankEnds(ui->leSubject->text()))
        return QStringLiteral("Subject");
    if (HasBlankEnds(ui->leFrom->text()))
        return QStringLiteral("From address");
    return QString();
}

void TEmailDetailsForm::AddAddressClicked()
{
    const QString address = ui->leAddToAddress->text();
    // A refused address stays in its field. The limit applies only here: a file with twelve
    // addressees shows them all.
    if (!IsValidEmailAddress(address) || ui->lwTo->count() >= MaxAddresses)
        return;
    ui->lwTo->addItem(address);
    ui->leAddToAddress->clear();
    EditedNoParameter();
}

void TEmailDetailsForm::RemoveAddressClicked()
{
    // Runs from the last row up, because takeItem moves the later rows down by one. It also hands
    // over ownership of the item, hence the delete.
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
    emit Changed();
}

} // namespace Kestrova::Utility
