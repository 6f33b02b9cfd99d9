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

QRect TElidedLabel::TextArea() const
{
    // Where QLabel itself draws: inside the margin and, on the side the text starts, the indent.
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int shift = indent();
    if (shift < 0 && frameWidth() > 0)
        shift = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (shift > 0) {
        const Qt::Alignment side = QStyle::visualAlignment(layoutDirection(), alignment());
        if (side & Qt::AlignLeft)
            area.setLeft(area.left() + shift);
        else if (side & Qt::AlignRight)
            area.setRight(area.right() - shift);
    }
    return area;
}

int TElidedLabel::Room() const
{
    const QRect area = TextArea();
    // Inside a scroll area: no wider than its view, from where the text starts in the page.
    for (const QWidget *page = this; page->parentWidget(); page = page->parentWidget()) {
        const QWidget *viewport = page->parentWidget();
        const auto *scroll = qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget());
        if (scroll && scroll->viewport() == viewport) {
            const int left = page == this ? area.left() : mapTo(page, area.topLeft()).x();
            return std::min(area.width(), viewport->width() - left);
        }
    }
    return area.width();
}

QString TElidedLabel::ShownText() const
{
    const QFontMetrics metrics = fontMetrics();
    const int room = Room();
    // Shortened by the advance of its letters, then to the box its drawing takes, which the
    // overhang of a letter may widen.
    for (int width = room;; --width) {
        const QString shown = metrics.elidedText(text(), Qt::ElideMiddle, width);
        if (width <= 0
            || metrics.boundingRect(QRect(0, 0, room, 1 << 16), 0, shown).width() <= room)
            return shown;
    }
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
    style()->drawItemText(&painter, TextArea(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}
