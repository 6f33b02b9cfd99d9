/*
 * Keeps a replaceable time function and its mutex in function-local statics, made on first use.
 */
#include "records/TLogClock.h"

#include <QMutex>
#include <QMutexLocker>

namespace Kestrova {

namespace {

QMutex& SourceMutex()
{
    static QMutex mutex;
    return mutex;
}

TLogClock::TSource& Source()
{
    static TLogClock::TSource source;
    return source;
}

}  // namespace

QDateTime TLogClock::Now()
{
    TSource source;
    {
        QMutexLocker lock(&SourceMutex());
        // Copied under the lock but called outside it, so a source may itself call SetSource
        // without deadlock.
        source = Source();
    }
    return source ? source() : QDateTime::currentDateTime();
}

void TLogClock::SetSource(TSource source)
{
    QMutexLocker lock(&SourceMutex());
    Source() = std::move(source);
}

}  // namespace Kestrova
