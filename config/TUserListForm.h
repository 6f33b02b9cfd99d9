#pragma once

#include <QWidget>

namespace Kestrova::Utility {

// The page's place in the main window, with the signals and slots the window uses; the page's
// own controls are not built yet.
class TUserListForm : public QWidget
{
    Q_OBJECT

public:
    explicit TUserListForm(QWidget *parent = nullptr);

signals:
    void CommsStarted();
    void CommsFinished();
};

} // namespace Kestrova::Utility
