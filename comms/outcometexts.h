#pragma once

#include "comms/TCommsManagerResult.h"

#include <QString>
#include <QStringList>

// The words a page shows for a kiosk request that failed, chosen by what became of it on the
// kiosk (TCommsManagerResult::Outcome), so that every page tells each outcome alike: refused
// by the kiosk, never sent, sent but not answered in time, or cut off by a lost link.
namespace Kestrova {

// "To see what it holds, " and how ("use Read Config from Unit"): what a page says to do
// after a write the kiosk may have carried out.
QString SeeWhatItHolds(const QString &how = QStringLiteral("read the page again from the kiosk"));

// A write or command that failed. A refusal and a request that never reached the kiosk give
// the prefix and their own text; one the kiosk may have carried out says so, then check.
QString WriteFailureText(const TCommsManagerResult &result, const QString &prefix = QString(),
                         const QString &check = SeeWhatItHolds());

// A write made of steps (files, items, a file's pieces) that ended at one of them.
struct TPartWrite
{
    // The step it ended at, as the page names it ("EMAILLOG.TXT", "config item 37").
    QString failed;
    // The steps the kiosk took before it, and those never sent, each as the page names it.
    QStringList written;
    QStringList unsent;
    // What the kiosk now holds and what to do, shown when anything may have changed, and how
    // to look when the failed step's outcome is not known.
    QString mix;
    QString check = SeeWhatItHolds();
};
// The failed step's outcome, then what was written and what was not. A write that changed
// nothing on the kiosk (its first step refused or never sent) gives WriteFailureText.
QString PartWriteFailureText(const TCommsManagerResult &failure, const TPartWrite &steps);

// The photos a download passed over, named with their rows, and that the rows are kept
// without them. Empty when none was.
QString SkippedPhotosText(const QStringList &skipped);

} // namespace Kestrova
