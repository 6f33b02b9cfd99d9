#include "diagnostics/TFactoryWindows.h"

#include "diagnostics/tMFCForm.h"
#include "diagnostics/tQATestForm.h"
#include "foundation/THeldDeletion.h"

namespace Kestrova::Utility {

namespace {

// Creates the window when there is none, then shows it.
template <typename W>
void Open(TFactoryWindows *owner, QPointer<W> &window, const QString &title,
          const TKioskContext &kiosk)
{
    if (!window) {
        W *created = new W(kiosk, nullptr);
        created->setWindowTitle(title);
        window = created;
        // A window closed while one of its requests waits goes once that wait has returned.
        QObject::connect(
            created, &W::Closing, owner,
            [&window, created] {
                created->deleteLater();
                if (window == created)
                    window = nullptr;
            },
            Qt::DirectConnection);
    }
    window->show();
}

} // namespace

TFactoryWindows::TFactoryWindows(QObject *parent) : QObject(parent) {}

void TFactoryWindows::SetComms(TKioskContext context)
{
    kiosk = std::move(context);
}

TFactoryWindows::~TFactoryWindows()
{
    // A window whose request still waits goes once that wait has returned.
    THeldDeletion::CloseAndDispose(flowBench);
    THeldDeletion::CloseAndDispose(qaTester);
}

void TFactoryWindows::OpenFlowBench()
{
    Open(this, flowBench, QStringLiteral("MFC"), kiosk);
}

void TFactoryWindows::OpenQATester()
{
    Open(this, qaTester, QStringLiteral("QA Tests"), kiosk);
}

} // namespace Kestrova::Utility
