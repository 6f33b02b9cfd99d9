#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Kestrova {

// What a page is doing: idle, or which of its long operations runs. Blocking kiosk requests,
// copies and saves run nested event loops, so every slot of the page can be called while an
// operation runs; this is the page's one guard against that. One operation runs at a time (a
// second one asked for meanwhile does not start), the operation keeps what it uses alive by
// shared ownership whatever the page shows meanwhile, and whatever would replace it (a new
// model, a device-list change, a disconnect, a new selection) is held until the page is idle
// and then applied, in the order it came.
//
// TOperation is an enum class with an Idle value.
template <typename TOperation>
class TOperationState
{
public:
    using TObserver = std::function<void(TOperation from, TOperation to)>;

    // An operation for its lifetime, when the page was idle as it began (Started).
    class TScope
    {
    public:
        TScope(TOperationState &state, TOperation operation)
            : state(state), started(state.current == TOperation::Idle)
        {
            if (started)
                state.Change(operation);
        }
        // When another operation runs, the retry is held instead and runs once the page is idle.
        TScope(TOperationState &state, TOperation operation, std::function<void()> retry)
            : TScope(state, operation)
        {
            if (!started)
                state.held.append(std::move(retry));
        }
        ~TScope()
        {
            if (!started)
                return;
            kept.clear();
            state.Change(TOperation::Idle);
            state.RunHeld();
        }
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;

        bool Started() const { return started; }
        // Keeps what the operation uses until it ends, and gives it back.
        template <typename T>
        std::shared_ptr<T> Keep(std::shared_ptr<T> used) const
        {
            kept.push_back(used);
            return used;
        }

    private:
        TOperationState &state;
        const bool started;
        mutable std::vector<std::shared_ptr<const void>> kept;
    };

    TOperation Current() const { return current; }
    bool IsIdle() const { return current == TOperation::Idle; }
    int HeldCount() const { return held.size(); }

    // Told of every change: from Idle to the operation that starts, and back to Idle before
    // what was held runs.
    void SetObserver(TObserver newObserver) { observer = std::move(newObserver); }

    // Applies the event now when the page is idle, otherwise once it is.
    void WhenIdle(std::function<void()> event)
    {
        if (IsIdle())
            event();
        else
            held.append(std::move(event));
    }

    // Runs the body as an operation of that kind now when the page is idle, otherwise once it is.
    void Run(TOperation kind, std::function<void()> body)
    {
        WhenIdle([this, kind, body = std::move(body)] {
            const TScope scope(*this, kind);
            body();
        });
    }

private:
    void Change(TOperation operation)
    {
        const TOperation from = current;
        current = operation;
        if (observer)
            observer(from, operation);
    }
    void RunHeld()
    {
        // An event may start an operation of its own; the rest then waits for that one.
        while (IsIdle() && !held.isEmpty())
            held.takeFirst()();
    }

    TOperation current = TOperation::Idle;
    QList<std::function<void()>> held;
    TObserver observer;
};

} // namespace Kestrova
