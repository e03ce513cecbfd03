/*
 * Tests the small widgets: the printable-ASCII highlighter, the length-limited text edits that
 * count code points, the dimming icon button, the scaling image label, the user-role item
 * delegate, and XLabel and XLineEdit. Paste tests go through the application clipboard via
 * paste(). place_cursor sets a caret or a selection before a paste or key press. DelegateProbe
 * only makes the delegate's protected initStyleOption callable. Each *_data slot supplies the rows
 * that its twin reads with QFETCH.
 */
#include "core/textlit.h"
#include "qtx/dimiconbtn.h"
#include "qtx/limitedtextedit.h"
#include "qtx/printableasciihighlighter.h"
#include "qtx/scaledimagelabel.h"
#include "qtx/useritemdelegate.h"
#include "qtx/xcombobox.h"
#include "qtx/xlabel.h"
#include "qtx/xlineedit.h"
#include "support/eventcount.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <cmath>

namespace {

// Pastes through the real clipboard, so the edit's own paste path, including any cutting to the
// limit, is what runs.
void paste(QPlainTextEdit *te, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    te->paste();
}

// With a negative anchor the cursor collapses at pos. Otherwise it selects from anchor to pos; for
// example pos 3 with anchor 1 selects the two characters between positions 1 and 3.
void place_cursor(QPlainTextEdit *te, int pos, int anchor = -1)
{
    QTextCursor c = te->textCursor();
    c.setPosition(anchor < 0 ? pos : anchor);
    if (anchor >= 0) c.setPosition(pos, QTextCursor::KeepAnchor);
    te->setTextCursor(c);
}

// Exists only to make the protected initStyleOption public for the test.
struct DelegateProbe : UserItemDelegate
{
    using UserItemDelegate::initStyleOption;
};

} // namespace

class TstSmallWidgets : public QObject
{
    Q_OBJECT

private slots:
    void highlighter_counts_runs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("runs");
        // A tab counts as a character outside the printable range, so it forms a run.
        QTest::newRow("tab between letters") << QStringLiteral("a\tb") << 1;
        QTest::newRow("accents apart") << QStringLiteral("\u00e9 \u00e8") << 2;
        // The literal is split so that "cd" is not read as more hex digits of the \x02 escape.
        // \x01\x02 side by side make one run and \x7f makes the second.
        QTest::newRow("adjacent controls form one run") << QStringLiteral("ab\x01\x02"
                                                                          "cd\x7f")
                                                        << 2;
        // A character outside the BMP takes two UTF-16 units but is still highlighted as a single
        // run.
        QTest::newRow("emoji is one run") << QStringLiteral("x\U0001F600y") << 1;
        QTest::newRow("printable only") << QStringLiteral(" !az~") << 0;
        QTest::newRow("empty") << QString() << 0;
    }
    void highlighter_counts_runs()
    {
        QFETCH(QString, text);
        QFETCH(int, runs);
        NoEnterLimitedTextEdit te;
        PrintableAsciiHighlighter hl(te.document());
        QCOMPARE(hl.invalid_count(), 0);
        QCoreApplication::processEvents(); // the first highlighting pass, queued by Qt
        te.setPlainText(text);
        // Each run adds one to invalid_count and gives one format range in the block's layout.
        // Each range is red on #ddd.
        QCOMPARE(hl.invalid_count(), runs);
        const QList<QTextLayout::FormatRange> formats =
            te.document()->firstBlock().layout()->formats();
        QCOMPARE(formats.size(), runs);
        for (const auto &f : formats) {
            QCOMPARE(f.format.foreground().color(), QColor(Qt::red));
            QCOMPARE(f.format.background().color(), QColor(QStringLiteral("#ddd")));
        }
    }

    void typing_past_the_limit_is_undone()
    {
        NoEnterLimitedTextEdit te;
        // reset sets the limit to 100 code points, so the 100-character text below leaves no room.
        te.reset(100);
        const QString full(100, QLatin1Char('a'));
        te.setPlainText(full);
        place_cursor(&te, 40);
        int hooks = 0;
        te.set_before_restore_text([&] { ++hooks; });
        QSignalSpy changed(&te, &QPlainTextEdit::textChanged);
        // The typed x would make 101 characters. The edit restores the previous text and the
        // cursor at 40, calling the before-restore hook once.
        QTest::keyClick(&te, Qt::Key_X);
        QCOMPARE(te.toPlainText(), full);
        QCOMPARE(te.textCursor().position(), 40);
        QCOMPARE(hooks, 1);
        QCOMPARE(changed.size(), 1); // the typing only; the restore emits none

        // Under the limit an edit stands and becomes the restore point.
        place_cursor(&te, 100);
        // Backspace then Y keeps the length at 100. That edit is allowed and is stored as the new
        // prev_text with its cursor position.
        QTest::keyClick(&te, Qt::Key_Backspace);
        QTest::keyClick(&te, Qt::Key_Y);
        QCOMPARE(te.toPlainText(), QString(99, QLatin1Char('a')) + QLatin1Char('y'));
        QCOMPARE(te.prev_text(), te.toPlainText());
        QCOMPARE(te.prev_curs_pos(), 100);
    }

    void paste_is_cut_to_the_room_left_data()
    {
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("pos"); // UTF-16 positions
        QTest::addColumn<int>("anchor");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        // Seven characters under a limit of 10 leave 3, so only "012" of the paste is kept.
        QTest::newRow("3 left of 10") << 10 << "abcdefg" << 7 << -1 << "0123456789"
                                      << "abcdefg012";
        // Text already at the limit takes none of the paste.
        QTest::newRow("no room") << 3 << "abc" << 1 << -1 << "xyz"
                                 << "abc";
        // Positions 1 to 3 select "bc". Removing it leaves 3 of 5, so 2 characters "XY" fit in its
        // place.
        QTest::newRow("selection makes room") << 5 << "abcde" << 3 << 1 << "XYZ"
                                              << "aXYde";
        // "a" plus the wide character is 2 code points in 3 UTF-16 units. One code point of room
        // keeps one whole character rather than half of a surrogate pair.
        QTest::newRow("cut between characters, not inside one")
            << 3 << "a\U0001F600" << 3 << -1 << "\U0001F600\U0001F600"
            << "a\U0001F600\U0001F600";
    }
    void paste_is_cut_to_the_room_left()
    {
        QFETCH(int, max);
        QFETCH(QString, before);
        QFETCH(int, pos);
        QFETCH(int, anchor);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        LimitedTextEdit te;
        te.setPlainText(before);
        // The limit is set after the text, so the starting text is not itself cut by the edit.
        te.reset(max);
        QCOMPARE(te.max_length(), max);
        place_cursor(&te, pos, anchor);
        paste(&te, pasted);
        QCOMPARE(te.toPlainText(), after);
        // The result never exceeds the limit when counted in code points.
        QVERIFY(LimitedTextEdit::text_length(te.toPlainText()) <= max);
    }

    void code_point_helpers()
    {
        // text_length counts code points, so the surrogate pair counts once and the total is 3.
        QCOMPARE(LimitedTextEdit::text_length(QStringLiteral("a\U0001F600b")), 3);
        // cut_text keeps the first n code points. Zero or a negative n gives an empty string, and
        // n past the end gives the whole text.
        QCOMPARE(LimitedTextEdit::cut_text(QStringLiteral("a\U0001F600b"), 2),
                 QStringLiteral("a\U0001F600"));
        QCOMPARE(LimitedTextEdit::cut_text(QStringLiteral("abc"), 0), QString());
        QCOMPARE(LimitedTextEdit::cut_text(QStringLiteral("abc"), -4), QString());
        QCOMPARE(LimitedTextEdit::cut_text(QStringLiteral("abc"), 9), QStringLiteral("abc"));
    }

    void no_enter_edit_stays_one_line()
    {
        NoEnterLimitedTextEdit te;
        te.reset(100);
        // Return and Enter are both ignored by the no-enter edit.
        QTest::keyClicks(&te, QStringLiteral("ab"));
        QTest::keyClick(&te, Qt::Key_Return);
        QTest::keyClick(&te, Qt::Key_Enter);
        QCOMPARE(te.toPlainText(), QStringLiteral("ab"));
        // Pasted \n, \r\n and the Unicode paragraph separator are dropped rather than turned into
        // spaces, so the text stays in one block.
        paste(&te, QStringLiteral("c\nd\r\ne\u2029f"));
        QCOMPARE(te.toPlainText(), QStringLiteral("abcdef"));
        QCOMPARE(te.document()->blockCount(), 1);

        // The plain edit keeps its line breaks.
        LimitedTextEdit multi;
        paste(&multi, QStringLiteral("a\nb"));
        QCOMPARE(multi.toPlainText(), QStringLiteral("a\nb"));
    }

    void dim_icon_button()
    {
        DimIconBtn bare;
        // With no icon set, there is nothing to dim: setup returns false and disabling leaves the
        // icon null.
        QVERIFY(!bare.setup_disabled_icon_opacity());
        bare.setDisabled(true);
        QVERIFY(bare.icon().isNull());
        QVERIFY(!bare.isEnabled());

        DimIconBtn btn;
        QPixmap red(16, 16);
        red.fill(Qt::red);
        btn.setIcon(QIcon(red));
        btn.setIconSize(QSize(16, 16));
        // With an icon, setup succeeds. The disabled pixmap has alpha near 0.5 × 255 ≈ 128 (within
        // 2) and keeps the red channel.
        QVERIFY(btn.setup_disabled_icon_opacity(0.5));
        btn.setEnabled(false);
        QVERIFY(!btn.isEnabled());
        const QImage dim = btn.icon().pixmap(16, 16, QIcon::Disabled).toImage();
        QVERIFY(qAbs(qAlpha(dim.pixel(8, 8)) - 128) <= 2);
        QVERIFY(dim.pixelColor(8, 8).red() >= 253); // the colour itself, not a grey
        btn.setDisabled(false);
        QVERIFY(btn.isEnabled());
        // When the button is enabled again, the normal pixmap is fully opaque.
        QCOMPARE(qAlpha(btn.icon().pixmap(16, 16).toImage().pixel(8, 8)), 255);
    }

    // What the button draws follows its state, whichever way it was
    // disabled: its own call, QWidget's through a base pointer, or a
    // disabled parent.
    void dim_icon_button_draws_its_state_data()
    {
        // Way 0 is the button's own setEnabled, 1 is QWidget's through a base pointer, and 2 is a
        // disabled parent.
        QTest::addColumn<int>("way");
        QTest::newRow("own call") << 0;
        QTest::newRow("through QWidget") << 1;
        QTest::newRow("parent disabled") << 2;
    }
    void dim_icon_button_draws_its_state()
    {
        QFETCH(int, way);
        QWidget parent;
        // A white face with no border or padding makes the centre pixel the icon over white in
        // both states.
        parent.setStyleSheet(S("QPushButton{background:#fff;border:none;padding:0;}"
                               "QPushButton:disabled{background:#fff;}"));
        auto *btn = new DimIconBtn(&parent);
        QPixmap red(16, 16);
        red.fill(Qt::red);
        btn->setIcon(QIcon(red));
        btn->setIconSize(QSize(16, 16));
        btn->setFixedSize(32, 32);
        QVERIFY(btn->setup_disabled_icon_opacity(0.5));
        const auto centre = [btn] {
            // grab() returns device pixels, so the logical centre is scaled by the device pixel
            // ratio.
            return btn->grab().toImage().pixelColor(QPoint(16, 16) * btn->devicePixelRatio());
        };
        QCOMPARE(centre(), QColor(Qt::red));
        if (way == 0) btn->setEnabled(false);
        if (way == 1) static_cast<QWidget *>(btn)->setEnabled(false);
        if (way == 2) parent.setEnabled(false);
        QVERIFY(!btn->isEnabled());
        // Half the red over the white face: the dimmed copy, not a grey.
        const QColor dim = centre();
        // Half-opaque red over white gives about (255, 128, 128). A grey from the style would have
        // a low red or unequal channels.
        QVERIFY2(dim.red() >= 250 && qAbs(dim.green() - 128) <= 8 && dim.green() == dim.blue(),
                 qPrintable(dim.name()));
        // The button is enabled again the same way it was disabled.
        if (way == 2)
            parent.setEnabled(true);
        else
            btn->setEnabled(true);
        QCOMPARE(centre(), QColor(Qt::red));
    }

    void scaled_image_label_follows_its_size()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(Qt::blue);
        const QString file = dir.filePath(QStringLiteral("img.png"));
        QVERIFY(img.save(file));
        ScaledImageLabel lb;
        lb.resize(100, 100);
        lb.set_image(file);
        // pix() keeps the source at 200×100. The shown pixmap is fitted into 100×100 with its
        // aspect kept, giving 100×50.
        QCOMPARE(lb.pix().size(), QSize(200, 100));
        QCOMPARE(lb.pixmap().size(), QSize(100, 50));
        lb.show();
        lb.resize(300, 300);
        // After show, a resize to 300×300 rescales the pixmap to 300×150. QTRY waits for the
        // resize to be handled.
        QTRY_COMPARE(lb.pixmap().size(), QSize(300, 150));
        // set_image with no argument clears both the source and the shown pixmap.
        lb.set_image();
        QVERIFY(lb.pix().isNull());
        QVERIFY(lb.pixmap().isNull());
    }

    void user_item_delegate_shows_user_text_in_the_list()
    {
        QComboBox cbx;
        cbx.addItems({QStringLiteral("1"), QStringLiteral("2")});
        // Only item 1 gets UserRole text. The delegate shows it in the list, while item 0 falls
        // back to its display text.
        cbx.setItemData(1, QStringLiteral("No.2 Hinge"), Qt::UserRole);
        DelegateProbe probe;
        cbx.view()->setItemDelegate(&probe);
        QStyleOptionViewItem o0, o1;
        probe.initStyleOption(&o0, cbx.model()->index(0, 0));
        probe.initStyleOption(&o1, cbx.model()->index(1, 0));
        QCOMPARE(o0.text, QStringLiteral("1"));
        QCOMPARE(o1.text, QStringLiteral("No.2 Hinge"));
        cbx.setCurrentIndex(1);
        // The current text of the combo box stays the display text, not the UserRole text.
        QCOMPARE(cbx.currentText(), QStringLiteral("2"));
        // The probe is declared after cbx, so it is destroyed first; detaching it keeps the view
        // from holding a deleted delegate.
        cbx.view()->setItemDelegate(nullptr);
    }

    void xlabel_elides_with_full_tooltip()
    {
        const QString text = QStringLiteral("A rather long label text for a narrow place");
        XLabel lb(nullptr, text, Qt::AlignLeft);
        QCOMPARE(lb.alignment(), Qt::AlignLeft);
        // The size hint is the fractional text advance rounded up, by the font's height.
        QCOMPARE(lb.sizeHint(),
                 QSize(int(std::ceil(QFontMetricsF(lb.font()).horizontalAdvance(text))),
                       lb.fontMetrics().height()));
        lb.resize(80, 20);
        lb.show();
        // At 80 px wide the shown text is cut and ends in an ellipsis, while the tooltip and
        // full_text keep the whole string.
        QTRY_VERIFY(lb.text().endsWith(QChar(0x2026)));
        QVERIFY(lb.text().size() < text.size());
        QCOMPARE(lb.toolTip(), text);
        QCOMPARE(lb.full_text(), text);
        // Ten pixels more than the hint brings back the whole text.
        lb.resize(lb.sizeHint().width() + 10, 20);
        QTRY_COMPARE(lb.text(), text);
        QCOMPARE(lb.toolTip(), text);
        lb.setText(QStringLiteral("<b>x</b>"));
        // Plain text format means markup is shown as typed.
        QCOMPARE(lb.textFormat(), Qt::PlainText);
    }

    // A label given the width it asks for shows its whole text: the width
    // covers the fractional advance and the margins of its style.
    void xlabel_at_its_size_shows_it_whole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sheet");
        const QString bold = QStringLiteral(
            "QLabel{font-family:\"Microsoft JhengHei\";font-size:14pt;font-weight:bold;}");
        // Each text is tried plain, bold, and bold with 5 px horizontal padding, so the hint must
        // include the style's margins.
        for (const char *t : {"Copy_A", "Copy_B", "SEQ-12", "STEP-3", "JOB-100", "Wj_f.1"}) {
            QTest::addRow("%s plain", t) << QString::fromLatin1(t) << QString();
            QTest::addRow("%s bold", t) << QString::fromLatin1(t) << bold;
            QTest::addRow("%s padded", t)
                << QString::fromLatin1(t) << bold + QStringLiteral("QLabel{padding:0 5px;}");
        }
        QTest::newRow("chinese bold") << QStringLiteral("\u5de5\u5e8f\u4e00") << bold;
    }
    void xlabel_at_its_size_shows_it_whole()
    {
        QFETCH(QString, text);
        QFETCH(QString, sheet);
        QWidget top;
        top.setStyleSheet(sheet);
        auto *lb = new XLabel(&top, text, Qt::AlignLeft);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // The label is sized exactly to its own hint; anything short of that would elide the text.
        lb->resize(lb->sizeHint());
        QTRY_COMPARE(lb->text(), text);
    }

    // A page sets its values at every show, changed or not: the same text
    // again asks the layouts above the label for nothing, a new one does.
    void xlabel_same_text_asks_no_layout()
    {
        // Counts LayoutRequest events for the objects passed to watch().
        EventCount requests(QEvent::LayoutRequest);
        QWidget top;
        auto *lay = new QHBoxLayout(&top);
        auto *lb = new XLabel(&top, S("12.34"));
        lay->addWidget(lb);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // Flushes the layout requests from the first show before counting starts.
        QCoreApplication::processEvents();
        requests.watch({&top});
        lb->setText(S("12.34"));
        QCoreApplication::processEvents();
        // Setting the same text sends no layout request to the parent, while a different text
        // does.
        QCOMPARE(requests.of(&top), 0);
        lb->setText(S("123.45"));
        QCoreApplication::processEvents();
        QVERIFY(requests.of(&top) > 0);
        QCOMPARE(lb->full_text(), S("123.45"));
    }

    void clicked_on_left_release()
    {
        XLabel lb(nullptr, QStringLiteral("click"));
        XLineEdit le;
        lb.resize(100, 30);
        le.resize(100, 30);
        QSignalSpy lbs(&lb, &XLabel::clicked);
        QSignalSpy les(&le, &XLineEdit::clicked);
        QTest::mouseClick(&lb, Qt::LeftButton);
        QTest::mouseClick(&le, Qt::LeftButton);
        QTest::mouseClick(&lb, Qt::RightButton);
        QTest::mouseClick(&le, Qt::RightButton);
        // A left release outside the widget does not count as a click, and right clicks never do,
        // so each spy sees one click.
        QTest::mouseRelease(&lb, Qt::LeftButton, {}, QPoint(500, 500)); // outside
        QCOMPARE(lbs.size(), 1);
        QCOMPARE(les.size(), 1);
    }
};

QTEST_MAIN(TstSmallWidgets)
#include "tst_smallwidgets.moc"
