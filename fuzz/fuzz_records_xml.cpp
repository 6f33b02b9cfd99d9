// Feeds arbitrary bytes to every kiosk record's XML reply reader and checks that what they keep
// stays within each record's limits. Each input is read twice: as it is, and decoded into a
// well-formed reply of the records' own elements, so that the readers' handling of values is
// reached without a seed corpus.
#include "records/TConfigItems.h"
#include "records/TDiagnostics.h"
#include "records/TMessageList.h"
#include "records/TSampleSystemStatus.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Kestrova;

namespace {

void Quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Every element name the readers look for, and the characters their values are made of.
const char *const kNames[] = {
    "success",    "item",        "message",     "Serial",     "LogRecord",  "LogOldest",   "Firmware",
    "Bootloader", "Date",        "Time",        "DateLastSet", "TimeLastSet", "Errors1",    "Errors2",
    "StatusFlags", "Keypad",     "FuelCell",    "Pressure",   "FCShort",    "USBVRG",      "Barometer",
    "Altitude",   "PTemp",       "Flow",        "Beeper",     "Pump",       "AutoCalSol",  "SpareOut",
    "SpareIn1",   "SpareIn2",    "Coins",       "CoinEnabled", "CoinInhibit", "dtCal30",    "serial",
    "firmware",   "statusFlags", "errors",      "currentTemp", "liquid",
};
const char kAlphabet[] = "0123456789012345678901234567890123456789-+/:. xT";

QByteArray TakeText(const uint8_t *data, size_t size, size_t &at)
{
    QByteArray text;
    const size_t length = at < size ? data[at++] % 24 : 0;
    for (size_t n = 0; n < length && at < size; ++n, ++at)
        text += kAlphabet[data[at] % (sizeof(kAlphabet) - 1)];
    return text;
}

QByteArray StructuredReply(const uint8_t *data, size_t size)
{
    QByteArray body("<reply>");
    size_t at = 0;
    while (at < size) {
        const QByteArray name(kNames[data[at++] % (sizeof(kNames) / sizeof(kNames[0]))]);
        const QByteArray value = TakeText(data, size, at);
        if (name == "item" || name == "message")
            body += "<" + name + " value=\"" + value + "\">" + TakeText(data, size, at) + "</" + name + ">";
        else
            body += "<" + name + " value=\"" + value + "\"/>";
    }
    return body + "</reply>";
}

void CheckConfigItems(const QByteArray &body)
{
    TConfigItems items;
    items.ParseXml(body);
    for (quint32 i = 0; i < kConfigItemCount; ++i) {
        const TConfigItem item = items.Item(i);
        Require(item.IsValid() && item.Index() == i && IsConfigValueInRange(i, item.UnsignedValue()));
    }
    Require(!items.ItemRef(kNoConfigItem).IsValid());
}

void CheckMessages(const QByteArray &body)
{
    TMessageList messages;
    messages.ParseXml(body);
    for (int i = 0; i < TMessageList::Count(); ++i)
        Require(messages.Message(i).size() <= TMessageList::kMaxMessageLength);
}

void CheckDiagnostics(const QByteArray &body)
{
    TDiagnostics diagnostics;
    const bool read = diagnostics.FromXml(body);
    Require(!diagnostics.IsValid() || read);
    TDiagnostics merged = diagnostics;
    merged.ParseXml(body);
    TDiagnostics copy;
    copy.FromJson(diagnostics.ToJson());
    copy.FromPairs(diagnostics.ToPairs());
    Require(copy.Serial() == diagnostics.Serial());
}

void CheckSampleSystemStatus(const QByteArray &body)
{
    TSampleSystemStatus status;
    Require(status.ParseXml(body) == status.IsValid());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(Quiet);
    Q_UNUSED(previous);
    for (const QByteArray &body :
         {QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)), StructuredReply(data, size)}) {
        CheckConfigItems(body);
        CheckMessages(body);
        CheckDiagnostics(body);
        CheckSampleSystemStatus(body);
    }
    return 0;
}
