#include "foundation/TElidedLabel.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

namespace {

const QString kPath = QStringLiteral("/home/technician/Documents/Kestrova Utility/Logs/2019-03-07/"
                                     "12345678_2019-03-07_Internal_QA-Tests-Factory.csv");

// The box the shown text's drawing takes, as a plain label's size is judged.
int DrawnWidth(const TElidedLabel &label)
{
    return label.fontMetrics()
        .boundingRect(QRect(0, 0, 1 << 16, 1 << 16), 0, label.ShownText())
        .width();
}

} // namespace

class TestElidedLabel : public QObject
{
    Q_OBJECT

private slots:
    // Whatever room the label gets, framed or not, indented or not, inside a page that scrolls
    // sideways or not, what it draws fits where it draws it and the whole text stays its text.
    void shownTextFitsItsRoom_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<int>("indent");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("plain") << false << -1 << 0 << false;
        QTest::newRow("framed") << true << -1 << 0 << false;
        QTest::newRow("indent and margin") << false << 7 << 3 << false;
        QTest::newRow("framed, in a page wider than its view") << true << -1 << 2 << true;
    }

    void shownTextFitsItsRoom()
    {
        QFETCH(bool, framed);
        QFETCH(int, indent);
        QFETCH(int, margin);
        QFETCH(bool, scrolled);
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *label = new TElidedLabel;
        layout->addWidget(label);
        area.setWidget(page);
        label->setText(kPath);
        label->setIndent(indent);
        label->setMargin(margin);
        if (framed)
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
        area.show();
        for (int width = 40; width <= 700; width += 7) {
            area.resize(width, 80);
            // A page wider than its view, as the touch layout's pages are.
            page->setMinimumWidth(scrolled ? width + 150 : 0);
            QCoreApplication::processEvents();
            // As QLabel places its text, and as the readability check judges it.
            const int shift = indent >= 0
                                  ? indent
                                  : (framed ? label->fontMetrics().horizontalAdvance('x') / 2 : 0);
            const int start = label->contentsRect().left() + margin + shift;
            const int room = std::min(label->contentsRect().width() - 2 * margin - shift,
                                      area.viewport()->width() - label->x() - start);
            QVERIFY2(
                DrawnWidth(*label) <= room,
                qPrintable(
                    QString("%1 px: %2 drawn in %3").arg(width).arg(DrawnWidth(*label)).arg(room)));
            QCOMPARE(label->text(), kPath);
            QCOMPARE(label->IsElided(), label->ShownText() != kPath);
        }
        QVERIFY(label->minimumSizeHint().width() < 100);
    }
};

QTEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
