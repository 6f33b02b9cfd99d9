#pragma once

#include "TEmulatorAnswer.h"
#include "TEmulatorRequest.h"

#include <QList>
#include <QMetaType>
#include <QString>

// How the emulated kiosk treats the next request it applies to: stay silent, answer after a
// delay, trickle the answer in fragments, drop the link part-way, or answer with something
// other than the handler's answer. The setters chain:
//   TEmulatorStep().For("status.cgi").Delayed(300).Trickled(8, 50)
class TEmulatorStep
{
public:
    // Applies to requests of this CGI only (such as "status.cgi"); any request by default.
    TEmulatorStep &For(const QString &cgiName);
    // Applies only to requests whose text, percent-decoded, contains this (such as a photo's
    // file name).
    TEmulatorStep &Containing(const QString &text);
    // The kiosk takes the request in and does nothing with it.
    TEmulatorStep &Silent();
    // The kiosk answers nothing from this request on, as with a pulled cable or a hung kiosk;
    // it still takes every request in.
    TEmulatorStep &SilentFromHere();
    // The step is not used up: it applies to every later request it applies to as well.
    TEmulatorStep &Always();
    // The kiosk is still busy with the request when the next one comes on the same
    // connection: its answer goes out then, just before that request is served.
    TEmulatorStep &HeldUntilNextRequest();
    // The answer goes out this long after the kiosk reads the request (once it has answered the
    // requests before it).
    TEmulatorStep &Delayed(int milliseconds);
    TEmulatorStep &Trickled(int fragmentBytes, int intervalMilliseconds);
    // The kiosk stops for a while after this many bytes of its answer, then goes on.
    TEmulatorStep &PausedAfter(int bytes, int milliseconds);
    // The serial port vanishes, or the TCP connection is closed, after this many bytes.
    TEmulatorStep &DroppedAfter(int bytes);
    TEmulatorStep &Answering(const TEmulatorAnswer &answer);

    bool AppliesTo(const TEmulatorRequest &request) const;

    QString cgi;
    QString contained;
    bool silent = false;
    bool silentFromHere = false;
    bool always = false;
    bool heldUntilNext = false;
    int delayMs = 0;
    int fragmentBytes = 0;
    int fragmentIntervalMs = 0;
    int pauseAfterBytes = -1;
    int pauseMs = 0;
    int dropAfterBytes = -1;
    bool replacesAnswer = false;
    TEmulatorAnswer answer;
};

Q_DECLARE_METATYPE(TEmulatorStep)
Q_DECLARE_METATYPE(QList<TEmulatorStep>)
