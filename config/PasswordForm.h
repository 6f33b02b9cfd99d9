#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class passwordForm;
}

namespace Kestrova::Utility {

// The digest of a PIN: the text padded on the right with "X" (or cut) to 40 characters, in the
// local 8-bit code page, as 40 lower-case hexadecimal digits of its SHA-1. It hides the digits
// from casual reading and protects nothing.
QString PinHash(const QString &text);

// A numeric keypad for entering a PIN by touch or keyboard. It shows no entry field: every digit
// pressed is appended to the entered text, which the caller reads as a digest once the dialog
// has been accepted. Digits cannot be taken back; a new dialog starts empty.
class PasswordForm : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordForm(QWidget *parent = nullptr);
    ~PasswordForm() override;

    PasswordForm(const PasswordForm &) = delete;
    PasswordForm &operator=(const PasswordForm &) = delete;

    QString PinHash() const;

public slots:
    void OnButtonPress();

protected:
    bool event(QEvent *event) override;

private:
    Ui::passwordForm *ui;
    QString entered;
};

} // namespace Kestrova::Utility
