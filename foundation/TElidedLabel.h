#pragma once

#include <QLabel>

// A one-line label that never widens its window: a text longer than the room it is given is
// shown with its middle left out, and whole in the label's tool tip.
class TElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as shown: shortened to the label's width and, on a page that scrolls sideways,
    // to the width of the view, so that it can be read at once.
    QString ShownText() const;
    bool IsElided() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect TextArea() const;
    // The width the text may take.
    int Room() const;
};
