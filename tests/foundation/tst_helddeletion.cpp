// The held deletion of a window whose own code waits in a nested event loop: a deleteLater
// asked for inside that loop waits for the last hold, and a disposal too.

#include "foundation/THeldDeletion.h"

#include <QEventLoop>
#include <QPointer>
#include <QtTest>

#include <memory>

using namespace Kestrova;

class TestHeldDeletion : public QObject
{
    Q_OBJECT

private slots:
    void deletionAskedForInsideAWaitGoesAfterIt_data()
    {
        QTest::addColumn<bool>("held");
        // Without a hold Qt deletes the object inside the loop, under the code that waits.
        QTest::newRow("no hold") << false;
        QTest::newRow("held") << true;
    }

    void deletionAskedForInsideAWaitGoesAfterIt()
    {
        QFETCH(bool, held);
        QPointer<QObject> window = new QObject;
        THeldDeletion *deletion = new THeldDeletion(window);
        bool aliveAfterWait = false;
        {
            std::unique_ptr<THeldDeletion::THold> hold;
            if (held)
                hold = std::make_unique<THeldDeletion::THold>(*deletion);
            // The wait: a close arrives in it and asks for the deletion; the wait ends after.
            QEventLoop wait;
            QMetaObject::invokeMethod(
                &wait,
                [&] {
                    window->deleteLater();
                    QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
            wait.exec();
            aliveAfterWait = !window.isNull();
            QCOMPARE(aliveAfterWait, held);
            if (held)
                QVERIFY(deletion->IsHeld());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
    }

    void disposalDeletesNowOrOnceReleased()
    {
        QPointer<QObject> free = new QObject;
        new THeldDeletion(free);
        THeldDeletion::Dispose(free);
        QVERIFY(free.isNull());

        QPointer<QObject> busy = new QObject;
        THeldDeletion *deletion = new THeldDeletion(busy);
        QCOMPARE(THeldDeletion::Of(busy), deletion);
        {
            const THeldDeletion::THold outer(*deletion);
            {
                const THeldDeletion::THold inner(*deletion);
                THeldDeletion::Dispose(busy);
            }
            QVERIFY(!busy.isNull());
        }
        QVERIFY(!busy.isNull());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(busy.isNull());

        // A hold that outlives its object does nothing.
        QObject *gone = new QObject;
        const THeldDeletion::THold late(*new THeldDeletion(gone));
        delete gone;
    }
};

QTEST_GUILESS_MAIN(TestHeldDeletion)
#include "tst_helddeletion.moc"
