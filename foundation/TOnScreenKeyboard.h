#ifndef KESTROVA_FOUNDATION_TONSCREENKEYBOARD_H
#define KESTROVA_FOUNDATION_TONSCREENKEYBOARD_H

#include <QString>

#include <memory>

class QProcess;

// The on-screen keyboard of a touch-panel PC. Finds out once which keyboard
// program the machine has and brings it up on request. A program that fails
// to start is not reported; the next Show tries again. GUI thread only.
class TOnScreenKeyboard
{
public:
    enum TMode {
        ModeNone = 0,
        ModeOnScreenKeyboard = 1, // osk.exe, kept as a child process
        ModeTouchKeyboard = 2,    // TabTip.exe, brought up through the desktop shell
        ModeOnboard = 3,          // Onboard, driven over D-Bus once started
    };

    TOnScreenKeyboard();
    ~TOnScreenKeyboard();
    TOnScreenKeyboard(const TOnScreenKeyboard &) = delete;
    TOnScreenKeyboard &operator=(const TOnScreenKeyboard &) = delete;

    // Chooses the keyboard: the touch keyboard, else the on-screen keyboard
    // program, else Onboard when it is installed, else none.
    void Detect();
    bool IsAvailable() const;
    void Show();
    // Only Onboard can be hidden, once it has been started.
    void Hide();

private:
    TMode mode = ModeNone;
    QString program;
    std::unique_ptr<QProcess> process;
    bool started = false;
};

#endif
