#pragma once

#include <QWidget>

namespace Kestrova::Utility {

// The page's place in the main window, with the signals and slots the window uses; the page's
// own controls are not built yet.
class TEmailConfigForm : public QWidget
{
    Q_OBJECT

public:
    explicit TEmailConfigForm(QWidget *parent = nullptr);

public slots:
    // The utility's unit of measure changed on the System page.
    void UnitsOfMeasureChanged();
signals:
    void CommsStarted();
    void CommsFinished();
};

} // namespace Kestrova::Utility
