/*
 * Counts holds on an object and swallows its DeferredDelete events while the count is above 0,
 * remembering in pending that a deletion is due.
 */
#include "foundation/THeldDeletion.h"

#include <QEvent>
#include <QWidget>

namespace Kestrova {

THeldDeletion::THeldDeletion(QObject *target) : QObject(target), target(target)
{
    target->installEventFilter(this);
}

THeldDeletion::THold::THold(THeldDeletion &deletion) : deletion(&deletion)
{
    deletion.Acquire();
}

THeldDeletion::THold::~THold()
{
    if (deletion)
        deletion->Release();
}

void THeldDeletion::Acquire()
{
    ++holds;
}

void THeldDeletion::Release()
{
    // With two holds the first release only counts down to 1. The check for 0 keeps an unmatched
    // release from driving the count negative.
    if (holds == 0 || --holds > 0 || !pending)
        return;
    pending = false;
    // Posts a fresh event, which the filter now lets through; a hold taken before it arrives makes
    // it pending again.
    target->deleteLater();
}

THeldDeletion *THeldDeletion::Of(const QObject *target)
{
    return target ? target->findChild<THeldDeletion *>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void THeldDeletion::Dispose(QObject *object)
{
    if (!object)
        return;
    THeldDeletion *deletion = Of(object);
    if (deletion && deletion->IsHeld()) {
        deletion->pending = true;
        return;
    }
    delete object;
}

void THeldDeletion::CloseAndDispose(QWidget *window)
{
    if (!window)
        return;
    // Closing runs the window's own handlers, which may delete it; the guarded pointer then turns
    // null.
    const QPointer<QWidget> closed(window);
    window->close();
    if (closed)
        Dispose(window);
}

bool THeldDeletion::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == target && event->type() == QEvent::DeferredDelete && holds > 0) {
        pending = true;
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Kestrova
