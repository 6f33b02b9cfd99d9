#pragma once

#include <QWidget>



// The page's place in the main window, with the signals and slots the window uses; the page's
// own controls are not built yet.
class TCustomDataForm : public QWidget
{
    Q_OBJECT

public:
    explicit TCustomDataForm(QWidget *parent = nullptr);

signals:
    void CommsStarted();
    void CommsFinished();
};


