#ifndef KESTROVA_FOUNDATION_TGUIUTILSEVENTFILTER_H
#define KESTROVA_FOUNDATION_TGUIUTILSEVENTFILTER_H

#include <QObject>

namespace Kestrova {

// Installed on text, number, date and time editors while the forced
// on-screen keyboard is on: brings the keyboard up whenever one of them gets
// the focus. It never consumes an event.
class TGUIUtilsEventFilter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace Kestrova

#endif
