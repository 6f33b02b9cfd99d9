#ifndef KESTROVA_FOUNDATION_SYSTEMSERVICES_H
#define KESTROVA_FOUNDATION_SYSTEMSERVICES_H

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Small services over the operating system.

// Returns after the given time on a monotonic clock; meanwhile the calling
// thread's events (slots, timers, queued calls) keep running, re-entrantly.
// A wait of 0 ms or less returns at once.
void WaitWithEvents(int milliseconds);

// The system's text for the calling thread's last error, trimmed; "Unknown
// Error <code>" when the system has none.
QString LastErrorText();

// Sets the computer's local clock to the date-time's fields (year down to
// millisecond). On failure returns false and, when asked, gives LastErrorText.
bool SetSystemClock(const QDateTime &dateTime, QString *errorText = nullptr);

// The machine's memory load as a whole percentage: the larger of physical
// memory in use and swap in use; 0 when the memory status cannot be read.
int MemoryLoadPercent();

// One row per logical disk: its root (ending in "/"), its caption and its
// drive type as a number ("3" a local fixed disk).
QList<QStringList> ListLogicalDisks();

// What SetSystemClock sets. The process uses the real clock; tests install a
// stand-in, so no test ever moves the machine's time.
class TSystemClock
{
public:
    virtual ~TSystemClock();
    // Sets the clock from local date and time fields; on failure false with errno set.
    virtual bool SetLocalTime(const QDate &date, const QTime &time) = 0;
};

// Installs the clock that SetSystemClock uses (not owned); nullptr puts the
// real clock back. Returns the clock that was installed before.
TSystemClock *InstallSystemClock(TSystemClock *clock);

#endif
