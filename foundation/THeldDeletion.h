#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace Kestrova {

// Holds back the deletion of a window while code of its own waits in a nested event loop (a
// blocking kiosk request, a wait for the module). A close in that loop asks for deleteLater, and
// Qt would carry it out inside the same loop, under the code that still waits; here it takes
// effect from the event loop once the last hold has gone.
class THeldDeletion : public QObject
{
    Q_OBJECT

public:
    // Watches the target's deferred deletion; a child of the target.
    explicit THeldDeletion(QObject *target);

    // A hold for as long as it lives. One that outlives its target does nothing.
    class THold
    {
    public:
        explicit THold(THeldDeletion &deletion);
        ~THold();
        THold(const THold &) = delete;
        THold &operator=(const THold &) = delete;

    private:
        QPointer<THeldDeletion> deletion;
    };

    void Acquire();
    // The last release carries out a deletion that was asked for meanwhile.
    void Release();
    bool IsHeld() const { return holds > 0; }

    // The target's watcher, if it has one.
    static THeldDeletion *Of(const QObject *target);
    // Deletes the object now when nothing holds it, otherwise once the last hold has gone.
    static void Dispose(QObject *object);
    // For an owner that goes: closes the window, which stops what it does, then disposes of it.
    static void CloseAndDispose(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *target;
    int holds = 0;
    bool pending = false;
};

} // namespace Kestrova
