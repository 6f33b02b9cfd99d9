/*
 * Emulates the kiosk's test log as a fixed ring of text lines and answers "log.cgi" from it.
 * AddRecords() and SetWritePosition() move the write position and note whether the ring has
 * wrapped; those two values decide which record is the oldest and how many a download can hold.
 * Serve() first works out a range of slots, lets a limit or prepared pieces change it, and then
 * turns the slots into lines. The mutex guards this state and is not recursive, so methods that
 * hold it must not call the locking getters.
 */
#include "TEmulatedKioskLog.h"

#include <QMutexLocker>

TEmulatedKioskLog::TEmulatedKioskLog(TKioskEmulator &emulator, const QString &serial)
    : serial(serial), ring(kRingSize)
{
    emulator.SetHandler(QStringLiteral("log.cgi"),
                        [this](const TEmulatorRequest &request) { return Serve(request); });
}

QString TEmulatedKioskLog::Line(const QString &serial, const QDateTime &when, int photo)
{
    QString line = when.date().toString(Qt::ISODate) + QLatin1Char(',')
                   + when.time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(',') + serial
                   + QStringLiteral(",Normal Test,Test Successful,0.045,Jo,Smith");
    // Photo 12 gives IM000012.JPG; a negative number leaves the three photo fields out.
    if (photo >= 0)
        line += QStringLiteral(",IM%1.JPG,IM_None,IM_None").arg(photo, 6, 10, QLatin1Char('0'));
    return line;
}

void TEmulatedKioskLog::AddRecords(int count, const QDateTime &first, int stepSeconds,
                                   bool withPhotos)
{
    QMutexLocker lock(&mutex);
    for (int i = 0; i < count; ++i) {
        // The slot number doubles as the photo number, so it is read before the position moves on.
        // The 64-bit product keeps long runs with large steps from overflowing.
        ring[writePosition]
            = Line(serial, first.addSecs(qint64(i) * stepSeconds), withPhotos ? writePosition : -1);
        if (++writePosition == kRingSize) {
            writePosition = 0;
            wrapped = true;
        }
    }
}

void TEmulatedKioskLog::SetWritePosition(int position, bool wrappedBefore)
{
    QMutexLocker lock(&mutex);
    // The position must lie from 0 to kRingSize - 1, as AddRecords() uses it as an index
    // unchecked.
    writePosition = position;
    wrapped = wrappedBefore;
    if (wrapped) {
        const QDateTime old(QDate(2000, 1, 1), QTime(0, 0));
        for (int slot = 0; slot < kRingSize; ++slot) {
            // Only empty slots are filled, one second apart from the start of 2000, so slot 7695
            // gets 02:08:15. Records already there stay.
            if (ring[slot].isEmpty())
                ring[slot] = Line(serial, old.addSecs(slot), -1);
        }
    }
}

QString TEmulatedKioskLog::Record(int position) const
{
    QMutexLocker lock(&mutex);
    return position >= 0 && position < kRingSize ? ring[position] : QString();
}

int TEmulatedKioskLog::WritePosition() const
{
    QMutexLocker lock(&mutex);
    return writePosition;
}

int TEmulatedKioskLog::OldestRecord() const
{
    QMutexLocker lock(&mutex);
    // Once the ring has wrapped, the slot to be overwritten next holds the oldest record.
    return wrapped ? writePosition : 0;
}

QByteArray TEmulatedKioskLog::DiagnosticsBody(const QString &firmware) const
{
    // Takes no lock itself, because the two getters called here lock the mutex. The serial is set
    // only in the constructor.
    return "<diagnostics.cgi><success value=\"1\"/><Serial value=\"" + serial.toUtf8()
           + "\"/><LogRecord value=\"" + QByteArray::number(WritePosition())
           + "\"/><LogOldest value=\"" + QByteArray::number(OldestRecord())
           + "\"/><Firmware value=\"" + firmware.toUtf8() + "\"/></diagnostics.cgi>";
}

void TEmulatedKioskLog::SetAnswerLimit(int records)
{
    QMutexLocker lock(&mutex);
    answerLimit = records;
}

void TEmulatedKioskLog::ServePieces(const QList<QList<int>> &pieces)
{
    QMutexLocker lock(&mutex);
    servedPieces = pieces;
    // Starts over, since the old index could lie beyond the end of a shorter list.
    nextPiece = 0;
}

void TEmulatedKioskLog::ServeInPlace(const QMap<int, QByteArray> &lines)
{
    QMutexLocker lock(&mutex);
    inPlace = lines;
}

QByteArray TEmulatedKioskLog::Damaged(const QString &line, Damage damage)
{
    QByteArray bytes = line.toUtf8();
    if (damage == Damage::ClockFailed)
        return bytes.replace(0, bytes.indexOf(','), "00/00/00");
    // Each round moves to the start of the next field: five reach the sixth, 0.045, and seven the
    // eighth, the last of a line without photos. The NUL goes after the field's first character.
    // The line needs at least that many commas.
    int at = 0;
    for (int field = 0; field < (damage == Damage::NulByte ? 5 : 7); ++field)
        at = bytes.indexOf(',', at) + 1;
    return bytes.insert(at + 1, '\0');
}

void TEmulatedKioskLog::SetSDCardLog(const QString &text)
{
    QMutexLocker lock(&mutex);
    sdCardLog = text;
}

TEmulatorAnswer TEmulatedKioskLog::Serve(const TEmulatorRequest &request)
{
    QMutexLocker lock(&mutex);
    if (request.HasArgument(QStringLiteral("downloadSDCard")))
        return TEmulatorAnswer::Chunked(sdCardLog.toUtf8(), QStringLiteral("LOG.CSV"));
    if (!request.HasArgument(QStringLiteral("downloadInternal")))
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid Command"));

    // Worked out here because OldestRecord() would lock the mutex a second time.
    const int oldest = wrapped ? writePosition : 0;
    const int held = wrapped ? kRingSize : writePosition;
    int initial = request.Argument(QStringLiteral("initial")).toInt();
    const int size = request.Argument(QStringLiteral("size")).toInt();
    const bool showIndex = request.HasArgument(QStringLiteral("showIndex"));
    if (initial < 0 || initial >= kRingSize)
        initial = oldest;
    // Records from initial up to the write position; a slot never written holds none.
    int available = (writePosition - initial + kRingSize) % kRingSize;
    // The remainder alone is right only within the written part. With the position at 10 in a
    // wrapped ring, starting at 7690 gives 16 records, 7690 to 7695 and 0 to 9. In a ring not yet
    // wrapped, starting at 20 would give 7686, though nothing is there.
    if (!wrapped && initial >= writePosition)
        available = 0;
    // Here the remainder is 0, but starting at the oldest record means the whole ring.
    if (wrapped && initial == writePosition)
        available = held;
    int count = size < 0 ? available : std::min(size, available);
    if (answerLimit >= 0)
        count = std::min(count, answerLimit);
    QList<int> positions;
    // Pieces ignore the start, the size and the answer limit; only a request for exactly one
    // record still goes to the ring.
    if (!servedPieces.isEmpty() && size != 1) {
        positions = servedPieces.at(nextPiece);
        nextPiece = (nextPiece + 1) % servedPieces.size();
    } else {
        for (int i = 0; i < count; ++i)
            positions.append((initial + i) % kRingSize);
    }
    QByteArray text;
    for (const int slot : qAsConst(positions)) {
        if (showIndex)
            text += QByteArray::number(slot) + ',';
        // Replacement bytes win over the ring. value() gives an empty line for a number outside
        // the ring, so a piece may name one.
        text += inPlace.contains(slot) ? inPlace.value(slot) : ring.value(slot).toUtf8();
        text += "\r\n";
    }
    return TEmulatorAnswer::Chunked(text, QStringLiteral("LOG.CSV"));
}
