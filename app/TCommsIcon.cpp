/*
 * Plays one animated GIF inside a label: Run() shows it and starts or resumes playback, while
 * ShowStill() freezes it, visible or hidden.
 */
#include "app/TCommsIcon.h"

namespace Kestrova::Utility {

TCommsIcon::TCommsIcon(QWidget *parent) : QLabel(parent)
{
    setPixmap(QPixmap());
    movie.setFileName(QStringLiteral(":/resources/KVU-IconAnimated.gif"));
    movie.setSpeed(100);
    setMovie(&movie);
    ShowStill(false);
}

// The movie goes before the label that shows it.
TCommsIcon::~TCommsIcon()
{
    setMovie(nullptr);
}

void TCommsIcon::ShowStill(bool visible)
{
    setVisible(visible);
    movie.setPaused(true);
    // Rewinding gives the still icon the same picture wherever playback was paused.
    movie.jumpToFrame(0);
}

void TCommsIcon::Run()
{
    setVisible(true);
    if (movie.state() == QMovie::NotRunning)
        movie.start();
    else
        movie.setPaused(false);
}

} // namespace Kestrova::Utility
