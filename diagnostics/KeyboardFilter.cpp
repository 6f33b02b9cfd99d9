/*
 * Event filter that withholds key presses and releases from the watched widget and emits a signal
 * for each release.
 */
#include "diagnostics/KeyboardFilter.h"

#include <QEvent>
#include <QKeyEvent>

namespace Kestrova::Utility {

KeyboardFilter::KeyboardFilter(QObject *parent) : QObject(parent) {}

bool KeyboardFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress)
        return true;
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift is taken as it stands at the release, not at the press.
        emit key_pressed(key->key(), key->modifiers().testFlag(Qt::ShiftModifier));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Kestrova::Utility
