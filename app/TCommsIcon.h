#pragma once

#include <QLabel>
#include <QMovie>

namespace Kestrova::Utility {

// The connection icon of the title bar: hidden while no kiosk is logged in, still while one
// is, and animated while a request runs.
class TCommsIcon : public QLabel
{
public:
    explicit TCommsIcon(QWidget *parent = nullptr);
    ~TCommsIcon() override;

    TCommsIcon(const TCommsIcon &) = delete;
    TCommsIcon &operator=(const TCommsIcon &) = delete;

    QMovie &Movie() { return movie; }
    // Hidden or shown, the movie stopped on its first frame.
    void ShowStill(bool visible);
    void Run();
    bool IsRunning() const { return movie.state() == QMovie::Running; }

private:
    QMovie movie;
};

} // namespace Kestrova::Utility
