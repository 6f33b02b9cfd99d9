#pragma once

#include "comms/TKioskContext.h"
#include "config/registrycomms.h"
#include "records/TMessageList.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QLineEdit;
class QPlainTextEdit;

namespace Ui {
class messagesform;
}

namespace Kestrova {
class TCommsAPI;
class TCommsManagerResult;
} // namespace Kestrova

namespace Kestrova::Utility {

// The "Messages" page of the configuration tab: the kiosk's 15 display and print messages, one
// field each, read from and written to the kiosk, filled with the built-in defaults, and opened
// from and saved to message files (".qzm") of the messages folder. Scrolling message 1 is
// shown as its fixed start text beside the rest of the message.
class TMessagesForm : public QWidget
{
    Q_OBJECT

public:
    explicit TMessagesForm(QWidget *parent = nullptr);
    ~TMessagesForm() override;

    // The kiosk the transfers reach and its latest polled status (for its serial). Without a
    // link, kiosk transfers do nothing.
    void SetComms(TKioskContext kiosk);
    const TKioskContext &Kiosk() const { return kiosk; }

    QString SourceSerial() const { return sourceSerial; }
    QString SourceFile() const { return sourceFile; }

signals:
    void CommsStarted();
    void CommsFinished();

public slots:
    void ReadMessagesClicked();
    void UpdateMessageFields(const Kestrova::TMessageList &messages);
    Kestrova::TMessageList ReadMessageFields() const;
    void WriteMessagesClicked();
    void DefaultMessagesClicked();
    void OpenMessagesFileClicked();
    void SaveMessagesFileClicked();
    void MessagesEdited(const QString &newValue);
    void MessagesEditedNoParameter();

private:
    // The single-line field of a message; null for the two print headers and for message 10,
    // whose field pair is handled apart.
    QLineEdit *LineField(int index) const;
    QPlainTextEdit *TextField(int index) const;
    // A message as its field or fields show it.
    QString FieldText(int index) const;
    bool AllFieldsEmpty() const;
    std::shared_ptr<TCommsAPI> Comms() const;
    QString KioskSerial() const;
    QString MessagesFolder() const;
    void ShowCommsError(const TCommsManagerResult &result);

    std::unique_ptr<Ui::messagesform> ui;
    TKioskContext kiosk;
    QString sourceSerial;
    QString sourceFile;
    // The messages the fields were last filled with, and what the fields showed then. A field
    // that still shows that gives its message as it came: a multi-line field turns line ends,
    // no-break spaces and separators into its own, and scrolling message 1 gains a start text.
    bool filled = false;
    std::array<QString, TMessageList::kMessageCount> filledMessages;
    std::array<QString, TMessageList::kMessageCount> shownMessages;
};

} // namespace Kestrova::Utility
