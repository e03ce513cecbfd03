// The combo box delegate that keeps its entries' own colours: under the
// configuration pages' sheet, with and without a text colour of the combo
// box's own, each entry draws in its colour (an entry without one in the
// list's), and the rows stay as high as those of Qt's own delegate.

#include "qtx/comboitemdelegate.h"
#include "support/drawnlist.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QtTest>

namespace {

const QString kSheet =
    QStringLiteral("QWidget{font-size:14pt;color:#fff;background:#222;}"
                   "QComboBox{color:#000;background:#fff;border:1px solid #888;border-radius: 5px;"
                   "padding:3px 7px;}"
                   "QComboBox QAbstractItemView{color:#000;background:#fff;}"
                   "QComboBox QAbstractItemView::item:selected{color:#fff;background:#044f67;}");

const QStringList kColours{QStringLiteral("#888"), QStringLiteral("#673FBA"),
                           QStringLiteral("#371FDA"), QStringLiteral("#7A942E"), QString()};

void fill(QComboBox &cbx)
{
    for (qsizetype i = 0; i < kColours.size(); ++i) {
        cbx.addItem(QStringLiteral("Entry number %1 WWW").arg(i));
        if (!kColours[i].isEmpty())
            cbx.setItemData(int(i), QColor(kColours[i]), Qt::ForegroundRole);
    }
}

} // namespace

class TstComboItemDelegate : public QObject
{
    Q_OBJECT

private slots:
    void entries_in_their_colours_data()
    {
        QTest::addColumn<QString>("own");
        QTest::newRow("page sheet only") << QString();
        QTest::newRow("own text black") << QStringLiteral("QComboBox{color:#000;}");
        QTest::newRow("own text grey") << QStringLiteral("QComboBox{color:#888;}");
    }
    void entries_in_their_colours()
    {
        QFETCH(QString, own);
        QWidget top;
        top.setStyleSheet(kSheet);
        top.resize(480, 300);
        auto *cbx = new QComboBox(&top);
        cbx->resize(420, 40);
        fill(*cbx);
        ComboItemDelegate::install(cbx);
        cbx->setStyleSheet(own);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        const int last = int(kColours.size()) - 1;
        const DrawnList d = drawn_list(cbx, last);
        for (int i = 0; i < last; ++i)
            QVERIFY2(d.count(i, QColor(kColours[i])) > 0, qPrintable(kColours[i]));
        const DrawnList d0 = drawn_list(cbx, 0);
        QVERIFY2(d0.count(last, Qt::black) > 0, "an entry without a colour not in the list's");
    }

    // A list opened without a choice highlights no entry: the first one holds
    // the list's focus, unselected, and draws on the list's white.
    void no_choice_no_highlight()
    {
        QWidget top;
        top.setStyleSheet(kSheet);
        top.resize(480, 300);
        auto *cbx = new QComboBox(&top);
        cbx->resize(420, 40);
        fill(*cbx);
        ComboItemDelegate::install(cbx);
        cbx->setCurrentIndex(-1);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        cbx->showPopup();
        QCoreApplication::processEvents();
        const QImage img = cbx->view()->viewport()->grab().toImage();
        const QRect row = cbx->view()->visualRect(cbx->model()->index(0, 0));
        for (const QPoint &at :
             {QPoint(row.left() + 2, row.center().y()), QPoint(row.right() - 2, row.center().y())})
            QCOMPARE(QColor(img.pixel(at)), QColor(Qt::white));
        cbx->hidePopup();
    }

    void rows_as_high_as_qts()
    {
        QWidget top;
        top.setStyleSheet(kSheet);
        auto *ours = new QComboBox(&top);
        auto *qts = new QComboBox(&top);
        fill(*ours);
        fill(*qts);
        ComboItemDelegate::install(ours);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QCOMPARE(ours->view()->sizeHintForRow(0), qts->view()->sizeHintForRow(0));
    }
};

QTEST_MAIN(TstComboItemDelegate)
#include "tst_comboitemdelegate.moc"
