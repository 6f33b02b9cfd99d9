/*
 * Records what one scripted step should do; the setters carry nothing out themselves. Each returns
 * the step it was called on, so calls chain. TKioskEmulator::Serve picks a step through AppliesTo,
 * and TKioskEmulatorLinks then acts on its silence, delay, fragments, pause and drop.
 */
#include "TEmulatorStep.h"

#include <QUrl>

TEmulatorStep &TEmulatorStep::For(const QString &cgiName)
{
    cgi = cgiName;
    return *this;
}

TEmulatorStep &TEmulatorStep::Containing(const QString &text)
{
    contained = text;
    return *this;
}

TEmulatorStep &TEmulatorStep::Silent()
{
    silent = true;
    return *this;
}

TEmulatorStep &TEmulatorStep::SilentFromHere()
{
    silent = true;
    silentFromHere = true;
    return *this;
}

TEmulatorStep &TEmulatorStep::Always()
{
    always = true;
    return *this;
}

TEmulatorStep &TEmulatorStep::HeldUntilNextRequest()
{
    heldUntilNext = true;
    return *this;
}

TEmulatorStep &TEmulatorStep::Delayed(int milliseconds)
{
    delayMs = milliseconds;
    return *this;
}

TEmulatorStep &TEmulatorStep::Trickled(int bytes, int intervalMilliseconds)
{
    fragmentBytes = bytes;
    fragmentIntervalMs = intervalMilliseconds;
    return *this;
}

TEmulatorStep &TEmulatorStep::PausedAfter(int bytes, int milliseconds)
{
    pauseAfterBytes = bytes;
    pauseMs = milliseconds;
    return *this;
}

TEmulatorStep &TEmulatorStep::DroppedAfter(int bytes)
{
    dropAfterBytes = bytes;
    return *this;
}

TEmulatorStep &TEmulatorStep::Answering(const TEmulatorAnswer &replacement)
{
    answer = replacement;
    replacesAnswer = true;
    return *this;
}

bool TEmulatorStep::AppliesTo(const TEmulatorRequest &request) const
{
    // Both filters must match, and an empty one lets any request through. The text is decoded
    // first: "a%20b.jpg" is found by "a b.jpg", not by its encoded form.
    return (cgi.isEmpty() || cgi == request.cgi)
           && (contained.isEmpty()
               || QUrl::fromPercentEncoding(request.text.toUtf8()).contains(contained));
}
