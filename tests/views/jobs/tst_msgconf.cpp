// The message-sequence editor over a real store and a sequence-image folder:
// its sheet, the image list (order, the 12-character limit, a stored name
// the folder lacks, a name that would lead out of the folder), the preview,
// the 120-character text with pastes, the text saved without surrounding
// blanks, and the Save rule for the text and the image.

#include "jobsfixture.h"

#include "core/env.h"
#include "views/jobs/msgconf.h"

#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QtTest>

using namespace jobsfix;

// Tests MsgConf with a temporary image folder set through Env and job 1 selected in the store,
// where the sequence with rec id 1 is a message with a 3.5 delay.
class TstMsgConf : public PageTest
{
    Q_OBJECT

private:
    std::unique_ptr<MsgConf> m_page;
    // Fresh for each test; cleanup resets it only after stop(), so the folder is removed once the
    // page is gone.
    std::unique_ptr<QTemporaryDir> m_imgs;

    // Hiding first makes each call a new show that reads page_args: -1 opens the page for adding,
    // 1 edits the sequence with rec id 1.
    MsgConf &show(const QVariant &arg = {})
    {
        if (!m_page) m_page = std::make_unique<MsgConf>(m_win.get());
        m_page->hide();
        m_win->page_args = arg;
        m_page->show();
        return *m_page;
    }
    void image(const QString &name)
    {
        QImage img(8, 6, QImage::Format_RGB32);
        img.fill(Qt::green);
        const QString path = m_imgs->filePath(name);
        // The format follows the extension: "b.png" is saved as PNG, while "c.JPEG" and even
        // "x.gif" are written as JPG.
        const QString fmt = name.section(u'.', -1).toLower() == S("png") ? S("PNG") : S("JPG");
        QVERIFY(img.save(path, fmt.toLatin1().constData()));
    }
    QStringList entries()
    {
        QStringList out;
        for (int i = 0; i < m_page->cbxImg->count(); ++i)
            out << m_page->cbxImg->itemText(i);
        return out;
    }
    // Writes both message fields straight into the database, reloads, and selects job 1 again as
    // init does, so the page reads the new values.
    void store_msg(const QString &text, const QString &img)
    {
        m_db->db().execute(SqlStmt(S("update sequence set text_message=?, image_message=? where "
                                     "seq_rec_id=1"),
                                   {text, img}));
        m_db->reload();
        store().setup_curr_conf_job(1);
    }
    Record stored() const
    {
        // Read from the database rather than the store, so checks see what a save actually wrote.
        return m_db->rows(S("select * from sequence where seq_rec_id=1")).value(0);
    }

private slots:
    void initTestCase() { init_gui(); }

    void init()
    {
        start();
        m_imgs = std::make_unique<QTemporaryDir>();
        Env e;
        e.platform = S("linux");
        e.DPO_SEQ_IMGS = m_imgs->path();
        set_env(e);
        // Sequence 1 fastening, 2 a message.
        m_db->seed_job(1, 2, 0);
        m_db->exec(S("update sequence set sequence_type=2, sequence_delay=3.5 where "
                     "seq_rec_id=1"));
        m_db->reload();
        store().setup_curr_conf_job(1);
    }

    void cleanup()
    {
        stop(m_page);
        m_imgs.reset();
    }

    void sheet_and_texts()
    {
        const QssSheet s = MsgConf::style_sheet();
        // Twenty-one rules, none for QRadioButton, and the vertical scroll bar rule directly
        // follows the disabled text-edit rule.
        QCOMPARE(s.count(), 21);
        QCOMPARE(s.index_of(S("QRadioButton")), -1);
        QCOMPARE(s.decls(S("QScrollBar:vertical")), S("width:28px;background:#eee;"));
        QCOMPARE(s.index_of(S("QScrollBar:vertical")),
                 s.index_of(S("QPlainTextEdit:disabled")) + 1);
        QCOMPARE(s.rules().at(s.index_of(S("ScaledImageLabel"))).text(),
                 S("ScaledImageLabel{background-color:#181818;border:2px solid #888;"
                   "border-radius:7px;}"));
        MsgConf &p = show(1);
        QCOMPARE(p.styleSheet(), s.text());
        QCOMPARE(p.lbTime->text(), S("Message Timeout"));
        QCOMPARE(p.lbMsg->text(), S("Text Messgae"));
        QCOMPARE(p.lbImg->text(), S("Image Message"));
        QCOMPARE(p.leTime->text(), S("3.5"));
        QCOMPARE(p.lbJobNameVal->full_text(), S("JOB-1"));
        // The shown page registers itself under "msgconf" in the window's debug variables.
        QCOMPARE(m_win->debug_vars.value(S("msgconf")).value<QObject *>(), &p);
    }

    void add_mode()
    {
        // In add mode Save is on at once, and saving appends a type 2 sequence with delay 0 and no
        // text or image.
        MsgConf &p = show(-1);
        QCOMPARE(p.btnSave->text(), S("Add"));
        QVERIFY(p.btnSave->isEnabled());
        QVERIFY(p.teMsg->toPlainText().isEmpty());
        QCOMPARE(p.cbxImg->currentIndex(), 0);
        QCOMPARE(p.leTime->text(), S("0.0"));
        p.on_save_clicked();
        const Record seq = store().rec_seqs().last();
        QCOMPARE(ival(seq, "sequence_type"), 2);
        QCOMPARE(seq.value(S("sequence_delay")).toDouble(), 0.0);
        QCOMPARE(seq.value(S("text_message")).toString(), QString());
        QCOMPARE(seq.value(S("image_message")).toString(), QString());
    }

    void image_list_order_and_length()
    {
        // Six files go in and five entries come out: the empty entry, two JPG-group names, two PNG
        // names; "x.gif" is not listed and "abcdefghi.png", 13 characters, exceeds the
        // 12-character limit that "abcdefgh.png" just meets.
        for (const char *n : {"b.png", "a.jpg", "c.JPEG", "abcdefgh.png", "abcdefghi.png", "x.gif"})
            image(S(n));
        MsgConf &p = show(1);
        QStringList got = entries();
        QCOMPARE(got.size(), 5);
        QCOMPARE(got.value(0), QString());
        // By extension group; within a group the folder's own order.
        QCOMPARE(got.value(1), S("a.jpg"));
        QCOMPARE(got.value(2), S("c.JPEG"));
        // Compared as a set, because within the PNG group the folder's own order decides.
        QCOMPARE(QSet<QString>(got.begin() + 3, got.end()),
                 (QSet<QString>{S("b.png"), S("abcdefgh.png")}));
        QVERIFY(!got.contains(S("abcdefghi.png")));
        // The empty entry previews nothing; choosing a real file loads a picture.
        QVERIFY(p.lbImgFrame->pix().isNull());
        p.cbxImg->setCurrentText(S("a.jpg"));
        QVERIFY(!p.lbImgFrame->pix().isNull());
        p.cbxImg->setCurrentIndex(0);
        QVERIFY(p.lbImgFrame->pix().isNull());
    }

    void a_missing_stored_name_stays_second()
    {
        image(S("a.png"));
        store_msg(S("hi"), S("gone.png"));
        MsgConf &p = show(1);
        // A stored name absent from the folder is listed right after the empty entry and selected,
        // with no preview.
        QCOMPARE(entries(), (QStringList{QString(), S("gone.png"), S("a.png")}));
        QCOMPARE(p.cbxImg->currentIndex(), 1);
        QVERIFY(p.lbImgFrame->pix().isNull());
        QCOMPARE(p.teMsg->toPlainText(), S("hi"));
        // An edit elsewhere, so Save writes the row; the missing name goes back unchanged.
        p.leSeqName->setText(S("M2"));
        p.on_save_clicked();
        QCOMPARE(stored().value(S("image_message")).toString(), S("gone.png"));
    }

    void a_name_leading_out_of_the_folder_is_not_shown_data()
    {
        // %1: the name of a folder beside the image folder, %2: its path.
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << S("..");
        QTest::newRow("separator") << S("../%1/x.png");
        QTest::newRow("backslash") << S("..\\%1\\x.png");
        QTest::newRow("absolute") << S("%2/x.png");
    }
    void a_name_leading_out_of_the_folder_is_not_shown()
    {
        QFETCH(QString, name);
        // A real image where the name would lead.
        QTemporaryDir outside;
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(outside.filePath(S("x.png")), "PNG"));
        // E.g. "../%1/x.png" becomes "../", the outside folder's own name and "/x.png", reaching
        // the red image written just before.
        if (name.contains(u'%'))
            name = name.contains(S("%2")) ? name.arg(outside.path())
                                          : name.arg(QFileInfo(outside.path()).fileName());
        store_msg(QString(), name);
        MsgConf &p = show(1);
        // The combo shows the name as stored, yet neither the preview nor image_path resolves it.
        QCOMPARE(p.cbxImg->currentText(), name);
        QVERIFY(p.lbImgFrame->pix().isNull());
        QVERIFY(!MsgConf::image_path(m_imgs->path(), name));
        // A text change enables Save, so the name's fate on saving can be checked.
        p.teMsg->setPlainText(S("x"));
        p.on_save_clicked();
        // The name is kept as it was stored.
        QCOMPARE(stored().value(S("image_message")).toString(), name);
    }

    void the_text_holds_120_characters()
    {
        MsgConf &p = show(1);
        const QString full(120, u'a');
        p.teMsg->setPlainText(full);
        p.teMsg->moveCursor(QTextCursor::Start);
        // A key at the start of a full text is refused and the cursor stays at 0.
        QTest::keyClick(p.teMsg, Qt::Key_B);
        QCOMPARE(p.teMsg->toPlainText(), full);
        QCOMPARE(p.teMsg->textCursor().position(), 0);
        // A paste inserts only what fits.
        p.teMsg->setPlainText(QString(115, u'a'));
        p.teMsg->moveCursor(QTextCursor::End);
        QGuiApplication::clipboard()->setText(S("0123456789"));
        // 115 plus 10 would be 125, so only the first 5 pasted characters, "01234", are kept,
        // reaching 120.
        p.teMsg->paste();
        QCOMPARE(p.teMsg->toPlainText(), QString(115, u'a') + S("01234"));
    }

    void the_text_is_saved_stripped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("around") << S(" \t\nline 1\nline 2 \n\n") << S("line 1\nline 2");
        // Blanks only are saved as an empty text.
        QTest::newRow("blanks only") << S("   \n\t ") << QString();
    }
    void the_text_is_saved_stripped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        MsgConf &p = show(1);
        // Save starts disabled and turns on when the text changes.
        QVERIFY(!p.btnSave->isEnabled());
        p.teMsg->setPlainText(typed);
        QVERIFY(p.btnSave->isEnabled());
        p.on_save_clicked();
        QCOMPARE(stored().value(S("text_message")).toString(), saved);
        // Exactly one info message, the update notice.
        QCOMPARE(m_win->infos, QStringList{S("Seq. updated successfully")});
    }

    void choosing_only_the_image_enables_save()
    {
        image(S("a.png"));
        MsgConf &p = show(1);
        QVERIFY(!p.btnSave->isEnabled());
        // Index 1 is a.png, the only image; choosing it alone enables Save.
        p.cbxImg->setCurrentIndex(1);
        QVERIFY(p.btnSave->isEnabled());
        p.on_save_clicked();
        QCOMPARE(stored().value(S("image_message")).toString(), S("a.png"));
    }

    void a_failed_save_shows_no_done_box()
    {
        MsgConf &p = show(1);
        // With writes refused the save reports one error and no success box, the row keeps its
        // empty text and the typed text stays in the editor.
        m_db->lock_writes();
        p.teMsg->setPlainText(S("new"));
        p.on_save_clicked();
        QCOMPARE(m_win->errors.size(), 1);
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(stored().value(S("text_message")).toString(), QString());
        QCOMPARE(p.teMsg->toPlainText(), S("new"));
    }
};

QTEST_MAIN(TstMsgConf)
#include "tst_msgconf.moc"
