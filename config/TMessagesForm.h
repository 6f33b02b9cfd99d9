#pragma once

#include "comms/TKioskContext.h"
#include "config/registrycomms.h"
#include "records/TMessageList.h"

#include <QString>
#include <QWidget>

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
    bool AllFieldsEmpty() const;
    std::shared_ptr<TCommsAPI> Comms() const;
    QString KioskSerial() const;
    QString MessagesFolder() const;
    void ShowCommsError(const TCommsManagerResult &result);

    std::unique_ptr<Ui::messagesform> ui;
    TKioskContext kiosk;
    QString sourceSerial;
    QString sourceFile;
};

} // namespace Kestrova::Utility
