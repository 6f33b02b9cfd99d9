/*
 * Shows the on-screen keyboard on FocusIn; returning false lets the event travel on to the watched
 * editor.
 */
#include "foundation/TGUIUtilsEventFilter.h"

#include "foundation/TOnScreenKeyboard.h"
#include "foundation/guiutils.h"

#include <QEvent>

namespace Kestrova {

bool TGUIUtilsEventFilter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        OnScreenKeyboardInstance().Show();
    return false;
}

} // namespace Kestrova
