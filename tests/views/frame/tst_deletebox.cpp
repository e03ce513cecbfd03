// The delete question of the list pages and its box.

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/msgbox.h"
#include "support/fakeappwin.h"
#include "views/frame/deletebox.h"

#include <QtTest>

namespace {

// Keeps the box a page asked for.
class QuesAppWin : public FakeAppWin
{
public:
    // Copies of the arguments of the latest open_msgbox call, read by the test after ask_delete
    // returns.
    QString msg, heading;
    QList<MsgBtn> buttons;
    MsgBoxOpts opts;

    MsgBox *open_msgbox(const QString &m, const QString &h, const QList<MsgBtn> &b,
                        const MsgBoxOpts &o) override
    {
        msg = m;
        heading = h;
        buttons = b;
        opts = o;
        // It still hands the call on to FakeAppWin, so the caller gets the box the fake makes.
        return FakeAppWin::open_msgbox(m, h, b, o);
    }
};

} // namespace

// Tests the wording of delete_question for each kind and count of numbers, and that ask_delete
// opens a question box with Delete and Cancel and passes the answer back.
class TstDeleteBox : public QObject
{
    Q_OBJECT

private slots:
    // English is set before every test function so the expected texts match the language.
    void init() { lang().setup(LANG_EN); }

    void question_texts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<int>>("nums");
        QTest::addColumn<QString>("text");
        QTest::newRow("one job") << S("job") << QList<int>{3} << S("Delete No. 3 Job ?");
        QTest::newRow("four jobs")
            << S("job") << QList<int>{1, 2, 5, 9} << S("Delete 4 Jobs (No. 1, 2, 5, 9) ?");
        // With more than four numbers the list shows the first two, an ellipsis and the last: 1,
        // 2, ..., 5.
        QTest::newRow("five jobs")
            << S("job") << QList<int>{1, 2, 3, 4, 5} << S("Delete 5 Jobs (No. 1, 2, ..., 5) ?");
        QTest::newRow("one seq") << S("seq") << QList<int>{3} << S("Delete No. 3 Seq. ?");
        // Numbers are listed in ascending order whatever order they come in: {4, 1} reads "1, 4".
        QTest::newRow("steps in any order")
            << S("step") << QList<int>{4, 1} << S("Delete 2 Steps (No. 1, 4) ?");
        QTest::newRow("barcodes") << S("bc") << QList<int>{5, 1, 2}
                                  << S("Delete 3 Barcodes (No. 1, 2, 5) ?");
    }
    void question_texts()
    {
        QFETCH(QString, kind);
        QFETCH(QList<int>, nums);
        QFETCH(QString, text);
        QCOMPARE(delete_question(kind, nums), text);
    }

    void the_box_asks_and_hands_on_the_answer()
    {
        QuesAppWin aw;
        QList<int> codes;
        // The callback only records codes. It runs only when the result callback stored in the
        // options is called below.
        ask_delete(&aw, S("bc"), {2}, [&codes](const MsgBoxResult &res) { codes << res.code; });
        QCOMPARE(aw.msg, S("Delete No. 2 Barcode ?"));
        QCOMPARE(aw.heading, S("Deletion Confirmation"));
        QCOMPARE(aw.buttons.size(), 2);
        QCOMPARE(aw.buttons[0].name, MBB_DELETE.name);
        QCOMPARE(aw.buttons[1].name, MBB_CANCEL.name);
        QCOMPARE(std::get<QString>(aw.opts.mode), QString(MB_QUES));
        MsgBoxResult res;
        res.code = MBB_DELETE.code;
        // Calling the stored result_cb with the Delete code, as the box would, shows that
        // ask_delete passes that code to the caller's callback.
        aw.opts.result_cb(res);
        QCOMPARE(codes, QList<int>{MBB_DELETE.code});
    }
};

QTEST_MAIN(TstDeleteBox)
#include "tst_deletebox.moc"
