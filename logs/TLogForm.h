#pragma once

#include "database/TDeviceState.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace Kestrova::Utility {

// The page's place in the main window, with the signals and slots the window uses; the page's
// own controls are not built yet.
class TLogForm : public QWidget
{
    Q_OBJECT

public:
    explicit TLogForm(QWidget *parent = nullptr);

public slots:
    // The log list's kiosks: every known device and the connected one.
    void UpdateDeviceList(const QList<Kestrova::Database::TDeviceState> &devices,
                          const Kestrova::Database::TDeviceState &currentDevice);

signals:
    void CommsStarted();
    void CommsFinished();
};

// The name of a photo-synchronisation option of the setting "logs/syncImages": 0 "Always",
// 1 "Never", 2 "Prompt"; empty for any other index.
QString LogImageOptionName(int index);

} // namespace Kestrova::Utility
