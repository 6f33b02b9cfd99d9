#pragma once

#include <QObject>

class QEvent;

namespace Kestrova::Utility {

// Turns the keys typed into a widget into key_pressed signals: a press is swallowed, a release
// is reported with whether Shift was held, so the widget itself never shows what was typed.
class KeyboardFilter : public QObject
{
    Q_OBJECT

public:
    explicit KeyboardFilter(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void up_arrow();
    void down_arrow();
    void left_arrow();
    void right_arrow();
    void key_pressed(int key, bool shift);
};

} // namespace Kestrova::Utility
