/*
 * Shows the status and configuration of a sample-system module and sends writes and commands to
 * it. config is the page's image of the items: a successful read replaces it, a button's write
 * stores its values there before sending them, and UpdateConfigFields copies it to labels and
 * editors. The timers and buttons run their kiosk work under a scope on operation, so that a poll,
 * a read, a write and a command do not overlap. A login or a write only sets refresh; the reading
 * is left to a later tick of UpdateTimeout.
 */
#include "samplesystem/TSampleSystemForm.h"

#include "ui_TSampleSystemForm.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/outcometexts.h"
#include "foundation/dialogs.h"
#include "records/TSSConfigItem.h"
#include "records/TSampleSystemStatus.h"
#include "samplesystem/SSUpdaterWindow.h"
#include "samplesystem/TSSUpdaterLauncher.h"
#include "samplesystem/TSampleSystemPollThread.h"

#include <QTimer>

namespace Kestrova::Utility {

namespace {

// Items the page shows and writes.
constexpr quint32 SerialHigh = 0;
constexpr quint32 SerialLow = 1;
// CompAttack and CompDecay are stored in hundredths of the number shown: 250 shows as 2.50.
constexpr quint32 CompAttack = 2;
constexpr quint32 CompDecay = 3;
// Stored in tenths: 370 shows as 37.0.
constexpr quint32 TempTarget = 6;
// Items 16 to 23 hold one character each, in the low byte.
constexpr quint32 CellSerialFirst = 16;
constexpr int CellSerialLength = 8;
// Stored in thousandths: 1005 shows as 1.005.
constexpr quint32 GasCorrection = 25;
constexpr int SerialDigits = 8;

// After a write: the page reads the module's items again at its next tick.
QString CheckTheModule()
{
    return QStringLiteral("To see what the module holds, check the values the page reads back.");
}

// The four nibbles of a BCD item as characters, most significant first; a nibble above 9 gives
// the character that follows '9' by as much.
QString NibbleText(quint16 value)
{
    // 0x1204 gives "1204"; 0x00A5 gives "00:5", because ':' follows '9'.
    QString text;
    for (int shift = 12; shift >= 0; shift -= 4)
        text += QChar('0' + ((value >> shift) & 0xF));
    return text;
}

quint16 BcdOf(const QByteArray &digits)
{
    // The inverse of NibbleText: "1234" builds up as 0x1, 0x12, 0x123, 0x1234. Nothing is checked
    // here, and a fifth digit would push the first one out at the top, so callers pass four
    // characters already known to be digits.
    quint16 value = 0;
    for (const char digit : digits)
        value = static_cast<quint16>((value << 4) | (digit - '0'));
    return value;
}

// A value shown with a scale, back to the stored number: in single precision, rounded half up.
quint32 Scaled(double shown, float factor)
{
    // The cast cuts off the fraction, so a product that lands just below a whole number in single
    // precision would lose one without the added half. This rounding holds for numbers from zero
    // up, which the ranges set in SetupEditors ensure.
    return static_cast<quint32>(static_cast<float>(shown) * factor + 0.5f);
}

} // namespace

TSampleSystemForm::TSampleSystemForm(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::SampleSystemForm>())
{
    ui->setupUi(this);
    config = TSSConfig();

    pollThread = std::make_unique<TSampleSystemPollThread>();
    // The poll emits from the thread both objects live in, so UpdateStatus runs directly, while
    // the poll's operation is still open.
    connect(pollThread.get(), &TSampleSystemPollThread::StatusChanged, this,
            &TSampleSystemForm::UpdateStatus);
    // A disconnect that comes while the poll waits for the kiosk is applied after the status
    // the poll brings, so the page never shows the link up once it has closed.
    pollThread->SetPollRunner([this](const std::function<void()> &poll) {
        // No repeat is handed to this scope: a poll that falls due during another operation is
        // skipped, and the next one comes with the poll timer.
        const TOperationScope polling(operation, TOperation::StatusPoll);
        if (polling.Started())
            poll();
    });
    pollThread->start(QThread::InheritPriority);

    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &TSampleSystemForm::UpdateTimeout);
    refreshTimer->start(RefreshIntervalMs);

    active = false;
    // Decimals and ranges must be set before the first values go in, because a spin box rounds and
    // clamps what setValue gives it. With the default two decimals, a gas correction of 1.005
    // would lose its last digit.
    SetupEditors();

    ResetConfigImage();
    UpdateConfigFields();
    ShowDisconnected();
    refresh = false;

    connect(ui->pTakeSample, &QPushButton::clicked, this, &TSampleSystemForm::TakeSample);
    connect(ui->pEjectSample, &QPushButton::clicked, this, &TSampleSystemForm::EjectSample);
    connect(ui->pResetConfig, &QPushButton::clicked, this, &TSampleSystemForm::DefaultConfig);
    connect(ui->pSerialNumber, &QPushButton::clicked, this, &TSampleSystemForm::WriteSerialNumber);
    connect(ui->pCellSerialNo, &QPushButton::clicked, this,
            &TSampleSystemForm::WriteCellSerialNumber);
    connect(ui->pCompAttack, &QPushButton::clicked, this, &TSampleSystemForm::WriteCompAttack);
    connect(ui->pCompDecay, &QPushButton::clicked, this, &TSampleSystemForm::WriteCompDecay);
    connect(ui->pGasCorrection, &QPushButton::clicked, this,
            &TSampleSystemForm::WriteGasCorrection);
    connect(ui->pTempTarget, &QPushButton::clicked, this, &TSampleSystemForm::WriteTempTarget);
    updater = new TSSUpdaterLauncher(this);
    connect(ui->pSSUpdater, &QPushButton::clicked, updater, &TSSUpdaterLauncher::Open);
}

void TSampleSystemForm::SetComms(TKioskContext context)
{
    // Disconnected one by one, so that the former kiosk's manager can no longer reset the page or
    // ask for a read after the change.
    for (const QMetaObject::Connection &connection : qAsConst(kioskConnections))
        disconnect(connection);
    kioskConnections.clear();
    kiosk = std::move(context);
    // The poll thread keeps a context of its own; both copies must change together, or status and
    // configuration would come from different kiosks.
    pollThread->SetComms(kiosk);
    if (const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager()) {
        kioskConnections << connect(manager.get(), &TCommsConnectionManager::LoggedIn, this,
                                    &TSampleSystemForm::CommsConnected);
        kioskConnections << connect(manager.get(), &TCommsManager::Disconnected, this,
                                    &TSampleSystemForm::CommsDisconnected);
    }
}

TSampleSystemForm::~TSampleSystemForm()
{
    // Ticks reach the editors through UpdateConfigFields, so the timer goes before ui. Polls run
    // in this thread, not in the one being stopped, so none can start while Stop blocks here.
    delete refreshTimer;
    ui.reset();
    pollThread->Stop();
    pollThread.reset();
}

void TSampleSystemForm::SetupEditors()
{
    // The mask keeps letters out, but text() can still return fewer than eight digits, so
    // WriteSerialText checks the length and the digits again.
    ui->leSerialNumber->setInputMask(QStringLiteral("99999999"));
    ui->leSerialNumber->setMaxLength(SerialDigits);
    // N admits letters and digits, accented ones included; WriteCellSerialText then holds each
    // byte to the limits of its item.
    ui->leCellSerialNo->setInputMask(QStringLiteral("NNNNNNNN"));
    ui->leCellSerialNo->setMaxLength(CellSerialLength);
    for (QDoubleSpinBox *box : {ui->sbCompAttack, ui->sbCompDecay}) {
        box->setDecimals(2);
        box->setSingleStep(0.01);
        box->setRange(0.0, 10.0);
    }
    ui->sbGasCorrection->setDecimals(3);
    ui->sbGasCorrection->setSingleStep(0.001);
    ui->sbGasCorrection->setRange(0.5, 1.5);
    ui->sbTempTarget->setDecimals(1);
    ui->sbTempTarget->setSingleStep(0.1);
    ui->sbTempTarget->setRange(28.0, 50.0);
}

void TSampleSystemForm::SetActive(bool isActive)
{
    // The timers keep running while the tab is hidden and their handlers return early, so a
    // refresh asked for meanwhile stays due until the tab is current again.
    active = isActive;
    pollThread->SetEnabled(isActive);
}

TCommsManagerResult
TSampleSystemForm::Request(const std::function<TCommsManagerResult(TCommsAPI &)> &request)
{
    // A missing link becomes an ordinary failed result, so callers report it the same way as a
    // failed request.
    if (!kiosk.comms)
        return TCommsManagerResult(false, QStringLiteral("Device not connected"));
    return request(*kiosk.comms);
}

void TSampleSystemForm::ShowCommsError(const TCommsManagerResult &result)
{
    ShowCommsError(result.ErrorString());
}

void TSampleSystemForm::ShowCommsError(const QString &text)
{
    ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Comms Error"), text);
}

void TSampleSystemForm::UpdateTimeout()
{
    // A tick that comes while the page waits for the kiosk reads nothing; the next one will.
    if (!active || !operation.IsIdle())
        return;
    // The shared pointer keeps the manager alive through the nested event loops of the read, even
    // if SetComms changes the kiosk meanwhile.
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (!manager || !manager->IsLoggedIn() || !refresh)
        return;
    const TOperationScope reading(operation, TOperation::ConfigRead);
    // Cleared before the request, so that a failed read is reported once and not again every 500
    // ms. A login that arrives during the read is held and sets it again afterwards.
    refresh = false;
    // Read into a separate image, so that a failed read leaves config and the editors as they
    // were.
    TSSConfig read;
    read.SetValid(false);
    // CommsStarted and CommsFinished go out in pairs, on failure too; a return added between them
    // would break the pair.
    emit CommsStarted();
    const TCommsManagerResult result = manager->GetSampleSystemConfigItems(read);
    if (result.Success()) {
        config = read;
        UpdateConfigFields();
    } else {
        ShowCommsError(result);
    }
    emit CommsFinished();
}

void TSampleSystemForm::CommsConnected()
{
    operation.WhenIdle([this] { refresh = true; });
}

void TSampleSystemForm::CommsDisconnected()
{
    // Applied at once, the reset could be undone by a running read that still succeeds and puts
    // the module's values back on the page.
    operation.WhenIdle([this] {
        ResetConfigImage();
        UpdateConfigFields();
        ShowDisconnected();
    });
}

void TSampleSystemForm::ResetConfigImage()
{
    config = TSSConfig();
    config.SetValid(true);
}

void TSampleSystemForm::ShowDisconnected()
{
    ui->lComms->setText(QStringLiteral("Disconnected"));
    ui->lStatusFlags->clear();
    ui->lFirmware->clear();
    ui->lErrors->clear();
    ui->lCurrentTemp->clear();
    ui->lLiquidDetect->clear();
}

void TSampleSystemForm::UpdateStatus(const TSampleSystemStatus &status)
{
    // A failed poll emits nothing and leaves the last status standing. An invalid status comes
    // from a poll that succeeded, and it clears the page although the kiosk answered.
    if (!status.IsValid()) {
        ShowDisconnected();
        return;
    }
    ui->lComms->setText(QStringLiteral("Connected"));
    // Flags and errors show in hexadecimal without a prefix: 26 appears as "1a".
    ui->lStatusFlags->setText(QString::number(status.StatusFlags(), 16));
    ui->lFirmware->setText(status.Firmware());
    ui->lErrors->setText(QString::number(status.Errors(), 16));
    ui->lCurrentTemp->setText(QString::number(status.CurrentTemp(), 'f', 1));
    ui->lLiquidDetect->setText(QString::number(status.Liquid()));
}

void TSampleSystemForm::UpdateConfigFields()
{
    // The high item comes first: 0x1234 and 0x5678 show as "12345678".
    const QString serial
        = NibbleText(config.Value(SerialHigh)) + NibbleText(config.Value(SerialLow));
    ui->lSerialNo->setText(serial);
    // The editors are overwritten too, so text typed but not yet written is lost at each read or
    // disconnect.
    ui->leSerialNumber->setText(serial);

    QByteArray cell;
    for (int i = 0; i < CellSerialLength; ++i) {
        const char code
            = static_cast<char>(config.Value(CellSerialFirst + static_cast<quint32>(i)) & 0xFF);
        // A zero ends the text, whatever the later items hold: 'A', 'B', 0, 'C' shows as "AB".
        if (code == 0)
            break;
        cell += code;
    }
    // Decoded with the local encoding, the one WriteCellSerialNumber uses to turn the editor's
    // text back into bytes.
    const QString cellText = QString::fromLocal8Bit(cell);
    ui->lCellSerialNo->setText(cellText);
    ui->leCellSerialNo->setText(cellText);

    // Each label copies its spin box's text after setValue, so both show the value as rounded and
    // clamped by the box.
    ui->sbCompAttack->setValue(config.Value(CompAttack) / 10000.0 * 100.0);
    ui->lCompAttack->setText(ui->sbCompAttack->text());
    ui->sbCompDecay->setValue(config.Value(CompDecay) / 10000.0 * 100.0);
    ui->lCompDecay->setText(ui->sbCompDecay->text());
    ui->sbGasCorrection->setValue(config.Value(GasCorrection) / 1000.0);
    ui->lGasCorrection->setText(ui->sbGasCorrection->text());
    ui->sbTempTarget->setValue(config.Value(TempTarget) / 10.0);
    ui->lTempTarget->setText(ui->sbTempTarget->text());
}

bool TSampleSystemForm::WriteConfigItem(const TSSConfigItem &item, bool refreshAfter)
{
    // No operation is opened here. WriteNumber calls this inside its own scope, and another caller
    // needs one too, to keep the request from overlapping a poll or a read.
    const TCommsManagerResult result
        = Request([&item](TCommsAPI &comms) { return comms.SetSampleSystemConfigItem(item); });
    if (!result.Success())
        ShowCommsError(WriteFailureText(result, QString(), CheckTheModule()));
    // Set whatever the result was, because a failed write doesn't tell what the module holds.
    // Passing false also cancels a read that was already due.
    refresh = refreshAfter;
    return result.Success();
}

void TSampleSystemForm::WriteItems(const QList<TSSConfigItem> &items, const QStringList &names,
                                   const QString &what)
{
    // Starts as a success, so an empty list reports nothing.
    TCommsManagerResult result(true, QString());
    int written = 0;
    for (const TSSConfigItem &item : items) {
        result
            = Request([&item](TCommsAPI &comms) { return comms.SetSampleSystemConfigItem(item); });
        if (!result.Success())
            break;
        ++written;
    }
    // A write that stopped halfway needs the read as well: config already holds all the new
    // values, and the module may not.
    refresh = true;
    if (result.Success())
        return;
    TPartWrite steps;
    // written is now the index of the item that failed, so names must run parallel to items. If
    // the third of eight fails, written is 2: names 0 and 1 were written, name 2 failed and names
    // 3 to 7 were not sent.
    steps.failed = names.at(written) + QStringLiteral(" of the ") + what;
    steps.written = names.mid(0, written);
    steps.unsent = names.mid(written + 1);
    steps.mix = QStringLiteral("The module may hold a mix of the new and the old %1. Write it "
                               "again.")
                    .arg(what);
    steps.check = CheckTheModule();
    ShowCommsError(PartWriteFailureText(result, steps));
}

void TSampleSystemForm::WriteNumber(quint32 index, quint32 value)
{
    // When another operation is running, the scope takes the lambda to call this method again
    // later, with the value from the button press. Nothing below may run in that case, hence the
    // return.
    const TOperationScope scope(operation, TOperation::ConfigWrite,
                                [this, index, value] { WriteNumber(index, value); });
    if (!scope.Started())
        return;
    // The mask works before the clamp, so a larger number would wrap instead of stopping at the
    // limit: 65546 becomes 10. The buttons stay far below that; their largest number is 1500, from
    // a gas correction of 1.5.
    const quint16 stored = TSSConfig::Clamp(index, static_cast<quint16>(value & 0xFFFFu));
    // The image takes the value before the module does; the read that follows the write replaces
    // it with what the module reports.
    config.SetValue(index, stored);
    config.SetValid(true);
    emit CommsStarted();
    WriteConfigItem(TSSConfigItem(index, stored), true);
    emit CommsFinished();
}

void TSampleSystemForm::WriteCompAttack()
{
    // The shown percentage returns to the stored number by way of a fraction: 2.50 / 100 is 0.025,
    // and times 10000 that is 250.
    WriteNumber(CompAttack, Scaled(ui->sbCompAttack->value() / 100.0, 10000.0f));
}

void TSampleSystemForm::WriteCompDecay()
{
    WriteNumber(CompDecay, Scaled(ui->sbCompDecay->value() / 100.0, 10000.0f));
}

void TSampleSystemForm::WriteGasCorrection()
{
    WriteNumber(GasCorrection, Scaled(ui->sbGasCorrection->value(), 1000.0f));
}

void TSampleSystemForm::WriteTempTarget()
{
    WriteNumber(TempTarget, Scaled(ui->sbTempTarget->value(), 10.0f));
}

void TSampleSystemForm::WriteSerialNumber()
{
    WriteSerialText(ui->leSerialNumber->text().toLocal8Bit());
}

void TSampleSystemForm::WriteSerialText(const QByteArray &text)
{
    // text is captured by value, because the caller's byte array is gone by the time a held write
    // runs.
    const TOperationScope scope(operation, TOperation::ConfigWrite,
                                [this, text] { WriteSerialText(text); });
    if (!scope.Started())
        return;
    // The length is tested first, so that the loop does not index past a short text. The digits
    // must be checked before BcdOf, which would turn other characters into wrong nibbles; bytes
    // after the eighth are ignored.
    bool digits = text.size() >= SerialDigits;
    for (int i = 0; digits && i < SerialDigits; ++i)
        digits = text.at(i) >= '0' && text.at(i) <= '9';
    if (!digits) {
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Error"),
                       QStringLiteral("Invalid Serial Number"));
        return;
    }
    // "12345678" becomes 0x1234 and 0x5678, each then held to its item's limits.
    const quint16 high = TSSConfig::Clamp(SerialHigh, BcdOf(text.left(4)));
    const quint16 low = TSSConfig::Clamp(SerialLow, BcdOf(text.mid(4, 4)));
    config.SetValue(SerialHigh, high);
    config.SetValue(SerialLow, low);
    config.SetValid(true);
    emit CommsStarted();
    // The halves are two separate writes, so a failure of the second leaves a new first half
    // beside the old second one. The names let the message say which half was written.
    WriteItems({TSSConfigItem(SerialHigh, high), TSSConfigItem(SerialLow, low)},
               {QStringLiteral("the first half (%1)").arg(QString::fromLatin1(text.left(4))),
                QStringLiteral("the second half (%1)").arg(QString::fromLatin1(text.mid(4, 4)))},
               QStringLiteral("serial number"));
    emit CommsFinished();
}

void TSampleSystemForm::WriteCellSerialNumber()
{
    WriteCellSerialText(ui->leCellSerialNo->text().toLocal8Bit());
}

void TSampleSystemForm::WriteCellSerialText(const QByteArray &text)
{
    const TOperationScope scope(operation, TOperation::ConfigWrite,
                                [this, text] { WriteCellSerialText(text); });
    if (!scope.Started())
        return;
    // All eight bytes are checked before the first is stored, so a refused serial leaves config
    // untouched.
    bool inRange = text.size() >= CellSerialLength;
    for (int i = 0; inRange && i < CellSerialLength; ++i) {
        const quint32 index = CellSerialFirst + static_cast<quint32>(i);
        // Read as unsigned, since a plain char can be signed and would turn codes above 127
        // negative before the comparison.
        const int code = static_cast<unsigned char>(text.at(i));
        inRange = code >= TSSConfig::Minimum(index) && code <= TSSConfig::Maximum(index);
    }
    if (!inRange) {
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Error"),
                       QStringLiteral("Invalid Cell Serial Number"));
        return;
    }
    for (int i = 0; i < CellSerialLength; ++i) {
        const quint32 index = CellSerialFirst + static_cast<quint32>(i);
        config.SetValue(index, TSSConfig::Clamp(index, static_cast<unsigned char>(text.at(i))));
    }
    config.SetValid(true);
    emit CommsStarted();
    QList<TSSConfigItem> items;
    QStringList names;
    for (int i = 0; i < CellSerialLength; ++i) {
        const quint32 index = CellSerialFirst + static_cast<quint32>(i);
        items << TSSConfigItem(index, config.Value(index));
        // Item 16 is "character 1" and item 23 "character 8"; WriteItems matches names to items by
        // position.
        names << QStringLiteral("character %1").arg(i + 1);
    }
    WriteItems(items, names, QStringLiteral("cell serial number"));
    emit CommsFinished();
}

void TSampleSystemForm::RunCommand(const std::function<TCommsManagerResult(TCommsAPI &)> &request)
{
    // Taken before the request waits in its nested event loops: a button pressed during that wait
    // finds the operation busy, and its work is held instead of starting inside this one.
    const TOperationScope scope(operation, TOperation::Command,
                                [this, request] { RunCommand(request); });
    if (!scope.Started())
        return;
    emit CommsStarted();
    const TCommsManagerResult result = Request(request);
    if (!result.Success())
        ShowCommsError(WriteFailureText(result, QString(), CheckTheModule()));
    emit CommsFinished();
}

void TSampleSystemForm::DefaultConfig()
{
    RunCommand([](TCommsAPI &comms) { return comms.DefaultSampleSystemConfig(); });
}

void TSampleSystemForm::TakeSample()
{
    RunCommand([](TCommsAPI &comms) { return comms.TakeSample(); });
}

void TSampleSystemForm::EjectSample()
{
    RunCommand([](TCommsAPI &comms) { return comms.EjectSample(); });
}

} // namespace Kestrova::Utility
