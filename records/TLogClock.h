#pragma once

#include <QDateTime>

#include <functional>

namespace Kestrova {

// The one source of "now" for log records: the computer's local clock unless a source is set,
// so that re-stamping rows dated ahead can be checked against a fixed moment.
class TLogClock
{
public:
    using TSource = std::function<QDateTime()>;

    // The current local date and time.
    static QDateTime Now();
    // Replaces the source; an empty source restores the computer's clock.
    static void SetSource(TSource source);
};

}  // namespace Kestrova
