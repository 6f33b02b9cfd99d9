// The pages' operation state: one operation at a time, what it uses kept alive, and the events
// held meanwhile applied in order once the page is idle, even when one starts an operation.

#include "foundation/TOperationState.h"

#include <QtTest>

#include <memory>

using namespace Kestrova;

namespace {

enum class TOperation { Idle, Copy, Download };
using TState = TOperationState<TOperation>;

} // namespace

class TestOperationState : public QObject
{
    Q_OBJECT

private slots:
    void oneOperationAtATime()
    {
        TState state;
        QStringList changes;
        state.SetObserver([&](TOperation from, TOperation to) {
            changes << QString("%1>%2").arg(int(from)).arg(int(to));
        });
        auto model = std::make_shared<int>(7);
        std::weak_ptr<int> watched = model;
        {
            const TState::TScope copy(state, TOperation::Copy);
            QVERIFY(copy.Started());
            QCOMPARE(*copy.Keep(model), 7);
            model.reset(); // the page shows another model meanwhile
            QVERIFY(!watched.expired());
            const TState::TScope download(state, TOperation::Download);
            QVERIFY(!download.Started());
            QCOMPARE(state.Current(), TOperation::Copy);
        }
        QVERIFY(watched.expired());
        QVERIFY(state.IsIdle());
        QCOMPARE(changes, (QStringList{"0>1", "1>0"}));
    }

    void heldEventsRunInOrderOnceIdle()
    {
        TState state;
        QStringList applied;
        {
            const TState::TScope copy(state, TOperation::Copy);
            state.WhenIdle([&] { applied << "device list"; });
            // An event that starts an operation: the events after it wait for that one too.
            state.Run(TOperation::Download, [&] {
                applied << "download";
                state.WhenIdle([&] { applied << "during download"; });
            });
            const TState::TScope refused(state, TOperation::Download,
                                         [&] { applied << "retried"; });
            QVERIFY(!refused.Started());
            state.WhenIdle([&] { applied << "filter"; });
            QCOMPARE(state.HeldCount(), 4);
            QVERIFY(applied.isEmpty());
        }
        QCOMPARE(applied,
                 (QStringList{"device list", "download", "retried", "filter", "during download"}));
        QVERIFY(state.IsIdle());
        QCOMPARE(state.HeldCount(), 0);
    }
};

QTEST_MAIN(TestOperationState)
#include "tst_operationstate.moc"
