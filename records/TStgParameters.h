#pragma once

#include <QDateTime>
#include <QPair>

namespace Kestrova {

// Settings of the carry-over (STG) model of the log graph. The level is a fraction: each test
// raises it in proportion to its result and it decays with every whole minute between tests.
struct TStgParameters
{
    enum : int { Apply = 0, Remove = 1 };

    double attack = 0.0;     // fraction of a result (per 4400 base counts) added to the level
    double decay = 0.0;      // fraction of the level lost per whole minute
    int mode = Apply;        // Apply raises results by the level; any other value removes it
    double initialStg = 0.0; // the level at the last recover
    QDateTime lastRecover;
};

// One point of the carry-over curve: a test's date and time at its own offset from UTC and the
// level before that test added to it.
using TStgPoint = QPair<QDateTime, double>;

} // namespace Kestrova
