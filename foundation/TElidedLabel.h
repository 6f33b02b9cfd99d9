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
    // Whether the text is shown shortened at the label's present width.
    bool IsElided() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
