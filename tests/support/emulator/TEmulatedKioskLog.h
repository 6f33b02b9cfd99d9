#pragma once

#include "TKioskEmulator.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

// The kiosk's internal test log behind "log.cgi": a ring of 7696 records written at the write
// position, which then moves on (7695 is followed by 0). "downloadInternal" answers the records
// from "initial" (-1: the oldest) up to the write position, at most "size" of them (-1: all), as
// CSV lines that carry their record numbers with "showIndex". "downloadSDCard" answers the
// SD-card log text as set. Installing it replaces the handler of "log.cgi". Every member is safe
// to call from any thread.
class TEmulatedKioskLog
{
public:
    static constexpr int kRingSize = 7696;

    explicit TEmulatedKioskLog(TKioskEmulator &emulator,
                               const QString &serial = QStringLiteral("00012345"));

    TEmulatedKioskLog(const TEmulatedKioskLog &) = delete;
    TEmulatedKioskLog &operator=(const TEmulatedKioskLog &) = delete;

    // Writes count records at the write position, the first at the time given and each
    // following one a step later; photo numbers, when asked, name photo "record number".
    void AddRecords(int count, const QDateTime &first, int stepSeconds = 60,
                    bool withPhotos = false);
    // Moves the write position without writing, as if the ring had been written up to there
    // before; with wrapped every slot holds a record dated before the first given.
    void SetWritePosition(int position, bool wrapped);
    // The CSV line of a record (without the index), empty for a slot never written.
    QString Record(int position) const;

    // What the diagnostics reply carries: the write position and the oldest record.
    int WritePosition() const;
    int OldestRecord() const;
    // "<LogRecord .../><LogOldest .../><Serial .../><Firmware .../>" for a diagnostics body.
    QByteArray DiagnosticsBody(const QString &firmware) const;

    // Answers to "downloadInternal" hold at most this many records, whatever was asked (a kiosk
    // that trickles its log); -1, the default, for no limit.
    void SetAnswerLimit(int records);
    // From now on the answers to "downloadInternal" requests for more than one record are
    // these pieces in turn, round and round: the records of the given numbers as the ring
    // holds them, in the order given, whatever was asked (a kiosk whose answers jump back and
    // forth or repeat records). Single records are answered from the ring as before. An empty
    // list answers as asked again.
    void ServePieces(const QList<QList<int>> &pieces);
    // From now on the records at these positions are answered with these bytes in place of
    // their lines (records the program cannot read); an empty map answers the ring again.
    void ServeInPlace(const QMap<int, QByteArray> &lines);
    // A record's line as a kiosk whose clock failed writes it (no readable date), or with a NUL
    // byte, which ends the answer there, in its sixth field or in its last.
    enum class Damage { ClockFailed, NulByte, LateNulByte };
    static QByteArray Damaged(const QString &line, Damage damage);

    void SetSDCardLog(const QString &text);
    // The line of a record as a service-log file holds it (no index).
    static QString Line(const QString &serial, const QDateTime &when, int photo);

private:
    TEmulatorAnswer Serve(const TEmulatorRequest &request);

    mutable QMutex mutex;
    QString serial;
    QVector<QString> ring;
    int writePosition = 0;
    bool wrapped = false;
    QString sdCardLog;
    int answerLimit = -1;
    QList<QList<int>> servedPieces;
    int nextPiece = 0;
    QMap<int, QByteArray> inPlace;
};

Q_DECLARE_METATYPE(TEmulatedKioskLog::Damage)
