#include "foundation/TElidedLabel.h"

#include <QAbstractScrollArea>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

TElidedLabel::TElidedLabel(QWidget *parent) : QLabel(parent) {}

QSize TElidedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    size.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("...")) + 2 * margin());
    return size;
}

int TElidedLabel::Room() const
{
    const int room = contentsRect().width() - 2 * margin();
    // Inside a scroll area: no wider than its view, from where the label starts in the page.
    for (const QWidget *page = this; page->parentWidget(); page = page->parentWidget()) {
        const QWidget *viewport = page->parentWidget();
        const auto *area = qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget());
        if (area && area->viewport() == viewport) {
            const int left = page == this ? 0 : mapTo(page, QPoint()).x();
            return std::min(room, viewport->width() - left - 2 * margin());
        }
    }
    return room;
}

QString TElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, Room());
}

bool TElidedLabel::IsElided() const
{
    return ShownText() != text();
}

bool TElidedLabel::event(QEvent *event)
{
    // A tool tip of the label's own comes first; otherwise a shortened text is shown whole.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (IsElided())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void TElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}
