#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

namespace Kestrova {

// The sample-system module's configuration image: 40 16-bit items, each with a default, minimum
// and maximum from a fixed limits table.
class TSSConfig
{
public:
    static constexpr quint32 kItemCount = 40;

    // Every item at its table default, not valid.
    TSSConfig();

    // Limits of an item; 0 for an index above 39.
    static quint16 Default(quint32 index);
    static quint16 Minimum(quint32 index);
    static quint16 Maximum(quint32 index);
    // The value forced into the item's [minimum, maximum].
    static quint16 Clamp(quint32 index, quint16 value);

    bool IsValid() const { return valid; }
    void SetValid(bool isValid) { valid = isValid; }
    // 0 for an index above 39.
    quint16 Value(quint32 index) const;
    // Ignores an index above 39; the value is stored as given.
    void SetValue(quint32 index, quint16 value);

    // Reads the kiosk's reply to "sampleSystem.cgi?getAllItems" over the present values: items
    // the reply does not name keep theirs, and the valid flag is only ever set. Each value is
    // cut to 16 bits and clamped into its item's limits. True when at least one item with an
    // index up to 39 and a numeric text was read and the XML had no error.
    bool ParseXml(const QByteArray &body);

private:
    bool valid = false;
    std::array<quint16, kItemCount> values{};
};

} // namespace Kestrova
