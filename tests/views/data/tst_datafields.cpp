// The history field page: the boxes loaded from the stored switches, the
// select-all box, the Save rule, saving (all off included) with its box and
// the way back to the history list, a failed write, unticked boxes drawn
// as usable as ticked ones, and texts in every language. With
// TAVO_GRAB_DIR set the page is written there as a picture in each
// language.

#include "datafixture.h"

#include "core/lang.h"
#include "support/inkcontrast.h"
#include "views/data/datafields.h"
#include "views/data/histcols.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QtTest>

using namespace datafix;

namespace {

Record fields_with(const QList<int> &on)
{
    Record r;
    for (int i = 0; i < HIST_FIELD_CNT; ++i)
        r.insert(S(HIST_FIELDS[size_t(i)].name), qint64(on.contains(i) ? 1 : 0));
    return r;
}

QList<int> all_fields()
{
    QList<int> out;
    for (int i = 0; i < HIST_FIELD_CNT; ++i)
        out << i;
    return out;
}

// How the text of a box stands out from the page.
double text_contrast(QCheckBox *cb)
{
    QStyleOptionButton opt;
    opt.initFrom(cb);
    const QRect ind = cb->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, cb);
    return drawn_contrast(cb, cb->rect().adjusted(ind.right() + 1, 0, 0, 0));
}

// The colour most of a box's indicator shows.
QColor indicator_face(QCheckBox *cb)
{
    QStyleOptionButton opt;
    opt.initFrom(cb);
    const QRect ind = cb->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, cb);
    const QImage img = cb->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = img.devicePixelRatio();
    return ink_face(img, QRect(QPoint(int(ind.x() * dpr), int(ind.y() * dpr)),
                               QSize(int(ind.width() * dpr), int(ind.height() * dpr))));
}

QList<bool> checked(const DataFields &page)
{
    QList<bool> out;
    for (int i = 0; i < page.allcnt(); ++i)
        out << page.box(i)->isChecked();
    return out;
}

} // namespace

class TstDataFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { livefix::init_gui(); }
    void init() { lang().setup(LANG_EN); }

    void loadsTheStoredSwitches()
    {
        store().datafield = fields_with({0, 2, 24, 26});
        BoxAppWin aw;
        DataFields page(&aw);
        page.resize(1218, 724);
        page.show();
        QCOMPARE(page.allcnt(), 27);
        QCOMPARE(page.selcnt(), 4);
        for (int i = 0; i < HIST_FIELD_CNT; ++i)
            QCOMPARE(page.box(i)->isChecked(), i == 0 || i == 2 || i == 24 || i == 26);
        QVERIFY(!page.cbSelAll->isChecked());
        QVERIFY(!page.btnSave->isEnabled());
        QCOMPARE(page.box(24)->text(), S("Downshift Torque"));
        QCOMPARE(page.box(1)->text(), S("Sequence Name"));
        QCOMPARE(page.lbTitle->text(), S("Select Data Fields"));
        QVERIFY(aw.debug_vars.contains(S("datafields")));
        QVERIFY(livefix::grab_in_languages(aw, &page, S("datafields")));
    }

    // Every box can be ticked: an unticked one is drawn as clearly as a
    // ticked one, not greyed like a disabled box, and a click ticks it.
    void untickedBoxesLookUsable()
    {
        store().datafield = fields_with({0});
        BoxAppWin aw;
        DataFields page(&aw);
        page.resize(1218, 724);
        page.show();
        QCheckBox *ticked = page.box(0);
        QCheckBox *unticked = page.box(1);
        QCheckBox *disabled = page.box(2);
        // None is disabled on the page; one made so shows what that looks like.
        disabled->setEnabled(false);
        QVERIFY(unticked->isEnabled() && !unticked->isChecked());
        QTRY_VERIFY(unticked->height() > 0);
        const double t = text_contrast(ticked);
        const double u = text_contrast(unticked);
        const double d = text_contrast(disabled);
        const QString all = S("%1 %2 %3").arg(t).arg(u).arg(d);
        QVERIFY2(u >= 4.5 && u >= 0.9 * t, qPrintable(all));
        QVERIFY2(u >= 1.5 * d, qPrintable(all));
        // Its box is the white of a usable one, the disabled one's is grey.
        const QColor box = indicator_face(unticked);
        const QColor off = indicator_face(disabled);
        QVERIFY2(ink_luminance(box) >= ink_luminance(off) + 0.2,
                 qPrintable(box.name() + u' ' + off.name()));
        QTest::mouseClick(unticked, Qt::LeftButton);
        QVERIFY(unticked->isChecked());
        QVERIFY(page.btnSave->isEnabled());
    }

    void allStoredOnChecksSelectAllAtOnce()
    {
        store().datafield = fields_with(all_fields());
        BoxAppWin aw;
        DataFields page(&aw);
        page.show();
        QVERIFY(page.cbSelAll->isChecked());
        QCOMPARE(page.selcnt(), 27);
    }

    void saveRule()
    {
        store().datafield = fields_with({0, 1, 2});
        BoxAppWin aw;
        DataFields page(&aw);
        page.show();
        page.box(5)->setChecked(true);
        QVERIFY(page.btnSave->isEnabled());
        page.box(5)->setChecked(false);
        QVERIFY(!page.btnSave->isEnabled());

        // The last unchecked box checks select-all; unchecking one clears it.
        for (int i = 0; i < HIST_FIELD_CNT; ++i)
            page.box(i)->setChecked(true);
        QVERIFY(page.cbSelAll->isChecked());
        page.box(10)->setChecked(false);
        QVERIFY(!page.cbSelAll->isChecked());
        QCOMPARE(page.selcnt(), 26);

        // Select all: every box, Save only when it differs from the stored choice.
        page.cbSelAll->setChecked(true);
        QCOMPARE(checked(page), QList<bool>(27, true));
        QVERIFY(page.btnSave->isEnabled());
        page.cbSelAll->setChecked(false);
        QCOMPARE(checked(page), QList<bool>(27, false));
        QCOMPARE(page.selcnt(), 0);
        QVERIFY(page.btnSave->isEnabled());
        for (int i : {0, 1, 2})
            page.box(i)->setChecked(true);
        QVERIFY(!page.btnSave->isEnabled());

        // Another tab without saving, then back: the stored switches again.
        page.box(7)->setChecked(true);
        page.hide();
        page.show();
        QVERIFY(!page.box(7)->isChecked());
        QVERIFY(!page.btnSave->isEnabled());
        QVERIFY(aw.datafields_saved.isEmpty());
    }

    void saveAllOffThenBackToTheList()
    {
        store().datafield = fields_with({0, 3});
        BoxAppWin aw;
        DataFields page(&aw);
        page.show();
        page.cbSelAll->setChecked(true);
        page.cbSelAll->setChecked(false);
        page.btnSave->click();
        QCOMPARE(aw.datafields_saved.size(), 1);
        const Record saved = aw.datafields_saved.first();
        QCOMPARE(saved.keys().size(), 27);
        for (int i = 0; i < HIST_FIELD_CNT; ++i) {
            QCOMPARE(saved.at(i).first, S(HIST_FIELDS[size_t(i)].name));
            QCOMPARE(saved.at(i).second, QVariant(qint64(0)));
        }
        QCOMPARE(aw.infos, QStringList{S("Data fields changed successfully")});
        QVERIFY(!page.btnSave->isEnabled());
        // The list comes only when the box closes, whatever closed it.
        QVERIFY(aw.routes.isEmpty());
        aw.info_cbs.first()(MsgBoxResult{MBR_CLOSE, S("close")});
        QCOMPARE(aw.routes, QStringList{S("histlist")});

        page.btnClose->click();
        QCOMPARE(aw.routes, (QStringList{S("histlist"), S("histlist")}));
    }

    void failedWriteKeepsTheChoice()
    {
        store().datafield = fields_with({0});
        BoxAppWin aw;
        aw.datafields_fail = true;
        DataFields page(&aw);
        page.show();
        page.box(4)->setChecked(true);
        page.btnSave->click();
        QCOMPARE(aw.errors.size(), 1);
        QVERIFY(aw.infos.isEmpty());
        QVERIFY(aw.routes.isEmpty());
        QVERIFY(page.btnSave->isEnabled());
        QCOMPARE(store().datafield, fields_with({0}));
    }

    void chineseTitleKeepsItsCase()
    {
        store().datafield = fields_with({});
        BoxAppWin aw;
        DataFields page(&aw);
        lang().setup(LANG_ZH_TW);
        page.show();
        page.box(0)->setChecked(true);
        page.btnSave->click();
        QCOMPARE(aw.infos, QStringList{fent(S("MSG_CHANGE_REC_DONE"),
                                            {{S("vname"), fent(S("DATA_FIELDS"))}})});
        QCOMPARE(page.btnClose->text(), fent(S("CLOSE")));
        lang().setup(LANG_EN);
    }
};

QTEST_MAIN(TstDataFields)
#include "tst_datafields.moc"
