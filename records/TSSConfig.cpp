/*
 * Holds the sample-system items and keeps values read from the kiosk within a fixed table of
 * limits. The table seeds a new object, answers the static limit queries and drives Clamp, which
 * ParseXml applies to each value it stores. SetValue does not clamp, so its callers choose whether
 * to call Clamp first.
 */
#include "records/TSSConfig.h"

#include "records/TXmlReplyReader.h"

namespace Kestrova {

namespace {

struct TSSLimits
{
    quint16 defaultValue;
    quint16 minimum;
    quint16 maximum;
};

constexpr TSSLimits kFull{0, 0, 65535};
// The default 0 lies below the minimum: a new object holds 0 in items 16 to 23, while Clamp(16, 0)
// gives 32.
constexpr TSSLimits kCharacter{0, 32, 126};

// Indexed by item number.
constexpr TSSLimits kLimits[TSSConfig::kItemCount] = {
    kFull,              // 0
    kFull,              // 1
    {0, 0, 1000},       // 2
    {0, 0, 1000},       // 3
    {700, 0, 65535},    // 4
    kFull,              // 5
    {386, 280, 500},    // 6
    {180, 0, 1000},     // 7
    {250, 0, 50000},    // 8
    kFull,              // 9
    {100, 25, 100},     // 10
    {1500, 1000, 2000}, // 11
    {2500, 2000, 3000}, // 12
    kFull,              // 13
    {100, 50, 100},     // 14
    {100, 33, 300},     // 15
    kCharacter,         // 16
    kCharacter,         // 17
    kCharacter,         // 18
    kCharacter,         // 19
    kCharacter,         // 20
    kCharacter,         // 21
    kCharacter,         // 22
    kCharacter,         // 23
    kFull,              // 24
    {974, 500, 1500},   // 25
    kFull,
    kFull,
    kFull,
    kFull,
    kFull,
    kFull,
    kFull, // 26 to 32
    kFull,
    kFull,
    kFull,
    kFull,
    kFull,
    kFull,
    kFull, // 33 to 39
};

// With both limits 0, Clamp returns 0 for any value of an unknown item.
constexpr TSSLimits kNone{0, 0, 0};

const TSSLimits &LimitsOf(quint32 index)
{
    return index < TSSConfig::kItemCount ? kLimits[index] : kNone;
}

} // namespace

TSSConfig::TSSConfig()
{
    for (quint32 i = 0; i < kItemCount; ++i)
        values[i] = kLimits[i].defaultValue;
}

quint16 TSSConfig::Default(quint32 index)
{
    return LimitsOf(index).defaultValue;
}

quint16 TSSConfig::Minimum(quint32 index)
{
    return LimitsOf(index).minimum;
}

quint16 TSSConfig::Maximum(quint32 index)
{
    return LimitsOf(index).maximum;
}

quint16 TSSConfig::Clamp(quint32 index, quint16 value)
{
    const TSSLimits &limits = LimitsOf(index);
    if (value < limits.minimum)
        return limits.minimum;
    if (value > limits.maximum)
        return limits.maximum;
    return value;
}

quint16 TSSConfig::Value(quint32 index) const
{
    return index < kItemCount ? values[index] : 0;
}

void TSSConfig::SetValue(quint32 index, quint16 value)
{
    if (index < kItemCount)
        values[index] = value;
}

bool TSSConfig::ParseXml(const QByteArray &body)
{
    bool result = false;
    TXmlReplyReader reader(body, QStringLiteral("sampleSystem.cgi"));
    while (reader.ReadNextElement()) {
        if (!reader.IsNamed(QLatin1String("item")) || !reader.HasValue())
            continue;
        bool indexRead = false;
        const int index = reader.Value().toInt(&indexRead, 10);
        // The cast keeps the comparison signed. Against the unsigned count, -1 would turn into
        // 4294967295 and be skipped here, before it could count as read.
        if (!indexRead || index > static_cast<int>(kItemCount) - 1)
            continue;
        QString text;
        if (!reader.ReadText(text))
            break;
        bool numberRead = false;
        const quint32 number = text.toUInt(&numberRead, 10);
        if (!numberRead)
            continue;
        // A numeric item counts as read even when its index is negative and names nothing.
        result = true;
        // This must come before the array access, as the test above stops only indexes that are
        // too high.
        if (index < 0)
            continue;
        // The cut to 16 bits comes before the clamp: for item 6, 600 is stored as 500, but 65536
        // is cut to 0 and stored as 280.
        values[index] = Clamp(static_cast<quint32>(index), static_cast<quint16>(number & 0xFFFFu));
        valid = true;
    }
    // Items stored before the error keep their new values, and the valid flag stays set.
    if (reader.HasError())
        return false;
    return result;
}

} // namespace Kestrova
