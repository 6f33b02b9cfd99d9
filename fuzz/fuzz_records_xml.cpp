// Feeds arbitrary bytes to every kiosk record's XML reply reader and checks that what they keep
// stays within each record's limits. Each input is read three times: as it is, decoded into a
// well-formed reply of the records' own elements, so that the readers' handling of values is
// reached without a seed corpus, and as that reply with its elements nested inside one another,
// from a few levels to far beyond the readers' depth limit (replies of up to about 1 MB).
#include "records/TConfigItems.h"
#include "records/TDiagnostics.h"
#include "records/TMessageList.h"
#include "records/TSSConfig.h"
#include "records/TSampleSystemStatus.h"
#include "records/TStatus.h"
#include "records/TXmlReplyReader.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Kestrova;

namespace {

void Quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Every element name the readers look for, and the characters their values are made of.
const char *const kNames[] = {
    // shared, item and message lists
    "success",
    "item",
    "message",
    // diagnostics
    "Serial",
    "LogRecord",
    "LogOldest",
    "Firmware",
    "Bootloader",
    "Date",
    "Time",
    "DateLastSet",
    "TimeLastSet",
    "Errors1",
    "Errors2",
    "StatusFlags",
    "Keypad",
    "FuelCell",
    "Pressure",
    "FCShort",
    "USBVRG",
    "Barometer",
    "Altitude",
    "PTemp",
    "Flow",
    "Beeper",
    "Pump",
    "AutoCalSol",
    "SpareOut",
    "SpareIn1",
    "SpareIn2",
    "Coins",
    "CoinEnabled",
    "CoinInhibit",
    "dtCal30",
    // status, beyond the names it shares with diagnostics
    "ProcessState",
    "TestState",
    "Outcome",
    "ErrorState",
    "SSSerial",
    "SSFirmware",
    "TestCount",
    "DaysTillService",
    "CoinCount",
    "LastResult",
    // sample-system status
    "serial",
    "firmware",
    "statusFlags",
    "errors",
    "currentTemp",
    "liquid",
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
            body += "<" + name + " value=\"" + value + "\">" + TakeText(data, size, at) + "</"
                    + name + ">";
        else
            body += "<" + name + " value=\"" + value + "\"/>";
    }
    return body + "</reply>";
}

// The structured reply with every element left open until the end, so that each lies inside
// the one before. The first byte sets how often the run of elements repeats: a few times for
// most inputs, hundreds of times (replies up to about 1 MB) for one in sixteen.
QByteArray NestedReply(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QByteArray();
    constexpr int kLargest = 900 * 1024;
    QByteArray open("<reply>");
    QList<QByteArray> names;
    const int repeats = data[0] >= 0xF0 ? 1 + (data[0] - 0xF0) * 64 : 1 + data[0] % 8;
    for (int r = 0; r < repeats && open.size() < kLargest; ++r) {
        size_t at = 1;
        while (at < size && open.size() < kLargest) {
            const QByteArray name(kNames[data[at++] % (sizeof(kNames) / sizeof(kNames[0]))]);
            open += "<" + name + " value=\"" + TakeText(data, size, at) + "\">"
                    + TakeText(data, size, at);
            names.append(name);
        }
    }
    QByteArray body = open;
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        body += "</" + *name + ">";
    return body + "</reply>";
}

// Every element the reader passes lies within the depth limit, and text is read only from a
// reply that the limit does not break.
void CheckDepthLimit(const QByteArray &body)
{
    TXmlReplyReader reader(body);
    int elements = 0;
    while (reader.ReadNextElement()) {
        ++elements;
        QString text;
        if (elements % 3 == 0 && reader.ReadText(text))
            Require(!reader.HasError());
    }
    Require(body.size() <= TXmlReplyReader::kMaxBodyBytes || (reader.HasError() && elements == 0));
}

void CheckConfigItems(const QByteArray &body)
{
    TConfigItems items;
    items.ParseXml(body);
    for (quint32 i = 0; i < kConfigItemCount; ++i) {
        const TConfigItem item = items.Item(i);
        Require(item.IsValid() && item.Index() == i
                && IsConfigValueInRange(i, item.UnsignedValue()));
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

void CheckStatus(const QByteArray &body)
{
    TStatus status;
    const bool read = status.FromXml(body);
    Require(!status.IsValid() || read);
    Require(status.ProcessState() <= TStatus::ProcessStateNames().size());
    Require(status.ErrorState() <= TStatus::ErrorStateNames().size());
    TStatus copy;
    copy.FromJson(status.ToJson());
    copy.FromPairs(status.ToPairs());
    Require(copy.IsValid() == status.IsValid() || !read);
}

void CheckSampleSystemStatus(const QByteArray &body)
{
    TSampleSystemStatus status;
    Require(status.ParseXml(body) == status.IsValid());
}

// Every item keeps its default or holds a value within its limits, whatever the reply said
// (some defaults lie outside their item's limits).
void CheckSampleSystemConfig(const QByteArray &body)
{
    TSSConfig config;
    config.ParseXml(body);
    for (quint32 i = 0; i < TSSConfig::kItemCount; ++i) {
        const quint16 value = config.Value(i);
        Require(value == TSSConfig::Default(i)
                || (value >= TSSConfig::Minimum(i) && value <= TSSConfig::Maximum(i)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(Quiet);
    Q_UNUSED(previous);
    for (const QByteArray &body :
         {QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)),
          StructuredReply(data, size), NestedReply(data, size)}) {
        CheckDepthLimit(body);
        CheckConfigItems(body);
        CheckMessages(body);
        CheckDiagnostics(body);
        CheckStatus(body);
        CheckSampleSystemStatus(body);
        CheckSampleSystemConfig(body);
    }
    return 0;
}
