#pragma once

#include <QWidget>

namespace Kestrova::Utility {

// The page's place in the main window, with the signals and slots the window uses; the page's
// own controls are not built yet.
class TSampleSystemForm : public QWidget
{
    Q_OBJECT

public:
    explicit TSampleSystemForm(QWidget *parent = nullptr);

    // Whether the page's tab is the current one; the page polls only while it is.
    void SetActive(bool active);
    bool IsActive() const { return active; }

private:
    bool active = false;
signals:
    void CommsStarted();
    void CommsFinished();
};

} // namespace Kestrova::Utility
