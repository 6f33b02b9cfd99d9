#include "config/PasswordForm.h"

#include "ui_PasswordForm.h"

#include <QCryptographicHash>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

namespace Kestrova::Utility {

namespace {

const int PinHashLength = 40;
// How long a key shows its button pressed.
const int KeyClickMs = 200;

} // namespace

QString PinHash(const QString &text)
{
    const QString padded = (text + QString(PinHashLength, QLatin1Char('X'))).left(PinHashLength);
    return QString::fromLatin1(
        QCryptographicHash::hash(padded.toLocal8Bit(), QCryptographicHash::Sha1).toHex());
}

PasswordForm::PasswordForm(QWidget *parent) : QDialog(parent), ui(new Ui::passwordForm)
{
    ui->setupUi(this);
    // A title bar only: no system menu, no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    for (QPushButton *digit :
         {ui->pb0, ui->pb1, ui->pb2, ui->pb3, ui->pb4, ui->pb5, ui->pb6, ui->pb7, ui->pb8, ui->pb9})
        connect(digit, SIGNAL(clicked()), this, SLOT(OnButtonPress()));
    connect(ui->pbOK, SIGNAL(clicked()), this, SLOT(accept()));
    connect(ui->pbCancel, SIGNAL(clicked()), this, SLOT(reject()));
    ui->pbOK->setFocus();
}

PasswordForm::~PasswordForm()
{
    delete ui;
}

QString PasswordForm::PinHash() const
{
    return Utility::PinHash(entered);
}

void PasswordForm::OnButtonPress()
{
    if (auto *button = qobject_cast<QPushButton *>(sender()))
        entered += button->text();
}

bool PasswordForm::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            QPushButton *const digits[] = {ui->pb0, ui->pb1, ui->pb2, ui->pb3, ui->pb4,
                                           ui->pb5, ui->pb6, ui->pb7, ui->pb8, ui->pb9};
            QPushButton *button = digits[key - Qt::Key_0];
            // The digit is taken at the press, as a click of its button: an animated click
            // would come only when the press ends, so a fast second press of the same key
            // would merely prolong the first and its digit would be lost. The button shows
            // the press as an animated click would.
            button->click();
            button->setDown(true);
            QTimer::singleShot(KeyClickMs, button, [button] { button->setDown(false); });
            return true;
        }
        if (key == Qt::Key_Return) {
            ui->pbOK->animateClick(KeyClickMs);
            return true;
        }
    }
    return QDialog::event(event);
}

} // namespace Kestrova::Utility
