#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

namespace Kestrova {
class TKioskIniFile;
}

namespace Ui {
class emaildetailsform;
}

namespace Kestrova::Utility {

// The part every notification mail of the kiosk shares: subject, sender, message and up to ten
// addressees, kept in the mail's INI file ("subject", "from", "message" percent-encoded as
// UTF-8, "to1" to "toN"). Every edit marks the editor's source label. The tab's "Send Sample
// Email" button (pbSendSampleEmail) sits here; the editor finds and connects it.
class TEmailDetailsForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxAddresses = 10;

    // The label may be null; then nothing is marked.
    TEmailDetailsForm(QLabel *sourceLabel, QWidget *parent = nullptr);
    ~TEmailDetailsForm() override;

    void LoadFromSettings(const TKioskIniFile *settings);
    // A field that still shows what the file holds leaves its value as the file has it.
    void SaveToSettings(TKioskIniFile *settings);

    // The editor empties and disables the sender while the kiosk's own relay sends.
    void SetFromEnabled(bool enabled, bool clear);

    // The name of the first field whose text the mail's file would not keep as typed
    // ("Subject", "From address"); empty when the file keeps them all.
    QString FieldWithBlankEnds() const;

signals:
    // Any edit of the mail's fields or addressees, as the source label is marked.
    void Changed();

public slots:
    void AddAddressClicked();
    void RemoveAddressClicked();
    void Edited(const QString &newValue);
    void EditedNoParameter();

private:
    std::unique_ptr<Ui::emaildetailsform> ui;
    QLabel *source = nullptr;
    // The message as last loaded: as stored, and as the text field shows it.
    QString loadedMessage;
    QString shownMessage;
};

// The message as the kiosk keeps it: UTF-8, every byte but letters, digits and "-._~" as "%XX"
// with upper-case digits; and back.
QString EncodeEmailMessage(const QString &text);
QString DecodeEmailMessage(const QString &stored);
// A value the kiosk's e-mail files cannot hold as typed: one that starts or ends with a space or
// tab, which they drop when the value is read.
bool HasBlankEnds(const QString &value);
// Whether an INI key names an addressee: it contains "to" anywhere (letter case counts).
bool IsAddresseeKey(const QString &key);
// The number of an addressee key "to<digits>"; the largest number for any other key, so that
// such keys come after the numbered ones.
quint64 AddresseeNumber(const QString &key);

} // namespace Kestrova::Utility
