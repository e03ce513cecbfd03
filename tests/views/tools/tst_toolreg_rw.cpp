// Backup and restore of whole tools against simulated tools through the
// main worker: a backup written and read back byte for byte, restored into
// a second tool of the same model whose job blocks and settings then equal
// the first's; a tool dropping at each stage of either; a backup whose parts
// or blocks cannot be read; every error of opening a crafted file; the rule
// that enables Restore, and a restore refused by the target's own limits.

#include "core/lang.h"
#include "qtx/fontset.h"
#include "qtx/xtable.h"
#include "simstation.h"
#include "toolimg/timg_fixture.h"
#include "toolsim/simframe.h"
#include "views/frame/lineinput.h"
#include "views/frame/resbundle.h"
#include "views/tools/toolimginfo.h"
#include "views/tools/toolreg.h"

#include <QDir>
#include <QFile>
#include <QLabel>

using namespace simstation;

namespace {

constexpr uint8_t C_READ = 3;
constexpr uint8_t C_WRITE = 4;
constexpr uint8_t CTRL = 21;
constexpr int PROC_TOOL_EN = 6;
const QString kModel = QStringLiteral("SIM-T12");

void put_name(QByteArray &b, int at, const QString &name)
{
    QByteArray t = name.toUtf8().left(12);
    t.resize(12, '\0');
    b.replace(at, 12, t);
}

// Job block k of a tool reworked in place: `seq_en` marks its sequence
// slots, each a copy of the block's first sequence with `steps` copies of its
// first step. Only the bytes a write of the block reaches change.
void craft(QByteArray &blk, quint16 seq_en, int steps, const QString &name)
{
    const QByteArray seq0 = blk.mid(123, 43);
    const QByteArray step0 = blk.mid(166, 88);
    blk[0] = char(seq_en & 0xFF);
    blk[1] = char(seq_en >> 8);
    put_name(blk, 3, name);
    for (int q = 0; q < 4; ++q) {
        if (!(seq_en >> q & 1)) continue;
        const int off = 123 + 483 * q;
        blk.replace(off, 43, seq0);
        blk[off] = char((1 << steps) - 1);
        put_name(blk, off + 1, QStringLiteral("SQ%1").arg(q + 1));
        for (int p = 0; p < steps; ++p) {
            blk.replace(off + 43 + 88 * p, 88, step0);
            put_name(blk, off + 43 + 88 * p, QStringLiteral("ST%1%2").arg(q + 1).arg(p + 1));
        }
    }
}

// After the `nth` frame of `msgid` from the station the tool answers nothing
// more and leaves.
void drop_on(SimClient *sim, uint8_t msgid, int nth)
{
    auto seen = std::make_shared<int>(0);
    QObject::connect(sim, &SimClient::frame_received, sim, [sim, msgid, nth, seen](quint8 id) {
        if (id != msgid || ++*seen != nth) return;
        sim->set_silent(true);
        QTimer::singleShot(0, sim, [sim] { sim->disconnect_from(); });
    });
}

QList<QByteArray> blocks_of(SimClient &sim)
{
    QList<QByteArray> out;
    for (int k = 0; k < SA_JOBS; ++k)
        out.append(sim.tool().memory().job(k));
    return out;
}

} // namespace

class TstToolRegRw : public QObject
{
    Q_OBJECT

    Station m_st;
    QString m_imgdir;

    ToolRegHost host(int stage_ms = 1)
    {
        ToolRegHost h;
        h.sa = true;
        h.toolimg_dir = m_imgdir;
        h.stage_ms = stage_ms;
        return h;
    }

    static void select(ToolReg &page, const QString &sn)
    {
        page.tbConn()->set_currow(page.tbConn()->find_row(sn, ToolReg::CONN_SN));
    }

    // Backs the current tool up under `name`; true once the overlay stopped.
    bool backup(ToolReg &page, const QString &name = QString())
    {
        page.on_tool_data_backup();
        LineInput *dlg = page.lineinput();
        if (!dlg->isVisible()) return false;
        if (!name.isEmpty()) dlg->leInp->setText(name);
        if (!dlg->btnDone->isEnabled()) return false;
        dlg->btnDone->click();
        return QTest::qWaitFor([&] { return !m_st.aw.spinner.running(); }, kWait);
    }

    QList<int> sent_to(const QString &sn) const
    {
        QList<int> out;
        for (const auto &[s, a] : m_st.aw.procctrls)
            if (s == sn) out << a;
        return out;
    }

private slots:
    void initTestCase()
    {
        lang().setup(LANG_EN);
        init_icon_bundle();
        install_font_stand_ins();
        QVERIFY(m_st.start());
        m_imgdir = m_st.dir.filePath(S("tools"));
    }

    void cleanupTestCase() { m_st.stop(); }

    void backup_read_back_and_restore()
    {
        // Blocks with slots 0 and 2, all four slots full, no sequence at
        // all; settings of its own.
        auto src = m_st.tool(S("BK-SRC1"), S("SRC1"), kModel, 1, [](SimMemory &m) {
            craft(m.job(0), 5, 2, S("SLOTS-0-2"));
            craft(m.job(1), 15, 5, S("FULL"));
            craft(m.job(2), 0, 0, S("EMPTY"));
            m.id1()[28] = 0;  // buzzer off
            m.id1()[44] = 60; // LCD off after 60 s
        });
        QVERIFY(src);
        SimMemory &mem = src->tool().memory();
        auto dst = m_st.tool(S("BK-DST2"), S("DST2"));
        QVERIFY(dst);

        ToolReg page(&m_st.aw, host());
        page.resize(1218, 720);
        page.show();
        select(page, S("BK-SRC1"));
        page.on_tool_data_backup();
        QCOMPARE(page.lineinput()->leInp->text(), S("SRC1.IMG"));
        QVERIFY(page.lineinput()->btnCancel->isDefault());
        page.lineinput()->close();
        QVERIFY(!page.lineinput_sn());

        // The hidden tab goes on reading.
        page.on_tool_data_backup();
        page.lineinput()->btnDone->click();
        QCOMPARE(m_st.aw.spinner.msgs.last(), S("Downloading ..."));
        page.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!m_st.aw.spinner.running(), kWait);
        page.show();
        QVERIFY(m_st.aw.boxes.isEmpty());
        const QString path = m_imgdir + S("/") + kModel + S("/SRC1.IMG");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        f.close();
        QCOMPARE(file.size(), TIMG_FILE_SIZE);
        QCOMPARE(file.sliced(QOVD_HEAD_SIZE + BLK_TIMG_SPEC_SIZE, BLK_TOOL_SIZE), mem.id1());
        QCOMPARE(file.sliced(TIMG_FILE_SIZE - TIMG_JBLK_SIZE), blocks_of(*src).join());
        // Progress by part, and the tool enabled again at the end.
        const QStringList &texts = m_st.aw.spinner.texts;
        QCOMPARE(texts.size(), 1 + ToolReg::BACKUP_PARTS);
        QVERIFY(!texts.first().isNull()); // an empty text, not the last operation's
        QCOMPARE(texts.value(1), S("1%"));
        QCOMPARE(texts.last(), S("100%"));
        QCOMPARE(sent_to(S("BK-SRC1")), QList<int>{PROC_TOOL_EN});
        QTRY_VERIFY(!src->tool().disabled);
        QCOMPARE(page.leFile->text(), S("SRC1.IMG"));
        QVERIFY(page.leFile->isEnabled());
        QCOMPARE(page.lbToolModel->text(), kModel);
        QTRY_VERIFY(page.timginfo()->isVisible());
        page.timginfo()->close();
        const ToolImage &img = page.timg();
        QVERIFY(img.errs.isEmpty());
        QCOMPARE(img.jobs.at(0).seqs.size(), 2);
        QCOMPARE(img.jobs.at(0).fw_seqs.at(1).value(S("Sequence_Name")), QVariant(S("SQ3")));
        QCOMPARE(img.jobs.at(1).chunks.size(), 2);
        QCOMPARE(img.jobs.at(2).chunks, (QList<JobChunk>{{0, mem.job(2).first(123)}}));

        // The file loads back with the same records.
        TimgLoad back = read_toolimg_file(path, ToolReg::timg_rules());
        QVERIFY2(back.ok(), qPrintable(back.detail));
        QCOMPARE(back.img.spec, img.spec);
        QCOMPARE(back.img.id1, img.id1);
        for (int k = 0; k < SA_JOBS; ++k)
            QCOMPARE(back.img.jobs.at(k).job, img.jobs.at(k).job);

        // Backed up again over the file (confirmed): the same bytes, header included.
        m_st.aw.spinner.texts.clear();
        QVERIFY(backup(page));
        QCOMPARE(m_st.aw.box_texts(S("ques")).size(), 1);
        QVERIFY(m_st.aw.box_texts(S("ques")).first().contains(S("File already exists")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), file);
        f.close();
        QTRY_VERIFY(page.timginfo()->isVisible());
        page.timginfo()->close();

        // Declining the replace question asks for the name again, with the
        // name typed.
        m_st.aw.answers = {MBB_CANCEL.code};
        page.on_tool_data_backup();
        page.lineinput()->leInp->setText(S("SRC1.IMG"));
        page.lineinput()->btnDone->click();
        QTRY_VERIFY(page.lineinput()->isVisible());
        QCOMPARE(page.lineinput()->leInp->text(), S("SRC1.IMG"));
        page.lineinput()->close();

        // Restore into the second tool: asked with the serial warning,
        // written, and the target's blocks then equal the source's.
        select(page, S("BK-DST2"));
        QVERIFY(page.btnToolDataRestore->isEnabled());
        m_st.aw.boxes.clear();
        m_st.aw.spinner.texts.clear();
        page.btnToolDataRestore->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_st.aw.box_texts(S("info")).isEmpty(), kWait);
        const QString q = m_st.aw.box_texts(S("ques")).value(0);
        QVERIFY2(q.contains(S("backed up from serial number BK-SRC1")), qPrintable(q));
        QVERIFY(q.contains(S("Restore the tool config to DST2 ?")));
        QCOMPARE(m_st.aw.box_texts(S("info")), QStringList{S("Configuration complete")});
        QVERIFY(!m_st.aw.spinner.running());
        QCOMPARE(page.tot_chunks(), 30);
        QCOMPARE(m_st.aw.spinner.texts.value(1), S("0%"));
        QCOMPARE(m_st.aw.spinner.texts.last(), S("100%"));
        QCOMPARE(blocks_of(*dst), blocks_of(*src));
        QByteArray want = mem.id1();
        want.replace(3, 20, dst->tool().memory().id1().mid(3, 20));
        QCOMPARE(dst->tool().memory().id1().mid(2), want.mid(2));
        QTRY_VERIFY(!dst->tool().disabled);
        QCOMPARE(sent_to(S("BK-DST2")), QList<int>{PROC_TOOL_EN});
        {
            // The station's own record took the settings.
            const auto lock = store().mutex.scope();
            const Record tool =
                store().tool_conn_locked(S("BK-DST2"))->auth().value(S("tool")).value<Record>();
            QCOMPARE(tool.value(S("Auto_LCD_Off")).toLongLong(), 60);
            QCOMPARE(tool.value(S("User_Tool_Name")).toString(), S("DST2"));
        }
        m_st.reset({src.get(), dst.get()});
    }

    void restore_enable_rule_and_target_limits()
    {
        auto a = m_st.tool(S("EN-A1"), S("A1"));
        auto other = m_st.tool(S("EN-B1"), S("B1"), S("SIM-T99"));
        SimIdentity weak;
        weak.sn = S("EN-C1");
        weak.name = S("C1");
        weak.model = kModel;
        auto c = std::make_unique<SimClient>(weak);
        simframe::put16(c->tool().memory().id2(), 66, 100); // Max_Torque 1 N.m
        c->connect_to(S("127.0.0.1"), m_st.port());
        QVERIFY(a && other);
        QTRY_VERIFY_WITH_TIMEOUT(Station::online(S("EN-C1")), kWait);
        ToolReg page(&m_st.aw, host());
        page.resize(1218, 720);
        page.show();
        select(page, S("EN-A1"));
        QVERIFY(!page.btnToolDataRestore->isEnabled()); // no image
        QVERIFY(backup(page));
        QTRY_VERIFY(page.timginfo()->isVisible());
        page.timginfo()->close();
        QVERIFY(page.btnToolDataRestore->isEnabled()); // its own tool
        select(page, S("EN-B1"));
        QVERIFY(!page.btnToolDataRestore->isEnabled()); // another model
        page.tbConn()->clear_currow();
        QVERIFY(!page.btnToolDataRestore->isEnabled()); // no current row

        // Same model, lower limits: refused before anything is asked or sent.
        select(page, S("EN-C1"));
        QVERIFY(page.btnToolDataRestore->isEnabled());
        page.btnToolDataRestore->click();
        QCOMPARE(m_st.aw.box_texts(S("ques")), QStringList());
        const QString refusal = m_st.aw.box_texts(S("alert")).value(0);
        QVERIFY2(refusal.startsWith(S("The tool config does not fit the limits of C1:")),
                 qPrintable(refusal));
        QCOMPARE(m_st.aw.count(S("write_sa_all")), 0);

        // An image with findings stays shown but cannot be restored.
        QList<QByteArray> blocks = fixture::jobs();
        blocks[0] = fixture::job_block({{1, {}, {{"Step_Rpm", qint64(900)}}}});
        const QString bad = m_st.dir.filePath(S("bad.IMG"));
        QCOMPARE(
            save_toolimg_file(bad, make_toolimg(make_timg_spec(fixture::auth(S("EN-A1"), kModel)),
                                                fixture::id1(), blocks)),
            QString());
        QCOMPARE(page.check_toolimg_file(bad), QString());
        QCOMPARE(page.timg().errs.size(), 1);
        QVERIFY(page.timginfo()->isVisible());
        QVERIFY(!page.timginfo()->teErr->isHidden());
        page.timginfo()->close();
        select(page, S("EN-A1"));
        QVERIFY(!page.btnToolDataRestore->isEnabled());
        m_st.reset({a.get(), other.get(), c.get()});
    }

    // Before a tool's first status report nobody knows whether it is busy: a
    // backup or restore asked for then starts nothing, and a box says why
    // and what to wait for.
    void no_status_report_yet()
    {
        auto a = m_st.tool(S("NS-A1"), S("NSA"));
        QVERIFY(a);
        ToolReg page(&m_st.aw, host());
        page.resize(1218, 720);
        page.show();
        select(page, S("NS-A1"));
        QVERIFY(backup(page));
        QTRY_VERIFY(page.timginfo()->isVisible());
        page.timginfo()->close();
        QVERIFY(page.btnToolDataRestore->isEnabled());
        {
            const auto lock = store().mutex.scope();
            store().syn_info.remove(S("NS-A1"));
        }
        m_st.aw.boxes.clear();
        const int starts = m_st.aw.spinner.starts;
        const QString wait = fent(S("TOOL_NO_STATUS_YET"));

        page.on_tool_data_backup();
        QVERIFY(page.lineinput()->isVisible());
        page.lineinput()->btnDone->click();
        QCOMPARE(m_st.aw.box_texts(S("alert")), QStringList{wait});
        QCOMPARE(m_st.aw.spinner.starts, starts);

        page.btnToolDataRestore->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_st.aw.box_texts(S("alert")), (QStringList{wait, wait}), kWait);
        QCOMPARE(m_st.aw.spinner.starts, starts);
        QCOMPARE(m_st.aw.count(S("write_sa_all")), 0);
        QCOMPARE(page.rw_mode(), ToolReg::RwMode::None);
        m_st.reset({a.get()});
    }

    void backup_never_follows_a_link()
    {
        // A link planted where the model's folder goes: refused with the
        // reason, nothing written through it, the tool enabled again.
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QVERIFY(QDir().mkpath(m_imgdir));
        QVERIFY(QFile::link(elsewhere.path(), m_imgdir + S("/SIM-LNK")));
        auto sim = m_st.tool(S("LN-01"), S("L1"), S("SIM-LNK"));
        QVERIFY(sim);
        ToolReg page(&m_st.aw, host());
        page.show();
        select(page, S("LN-01"));
        QVERIFY(backup(page));
        const QStringList boxes = m_st.aw.box_texts();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith(S("Tool config save failed\n")),
                 qPrintable(boxes.first()));
        QVERIFY2(boxes.first().contains(S("symbolic link")), qPrintable(boxes.first()));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        QCOMPARE(sent_to(S("LN-01")), QList<int>{PROC_TOOL_EN});
        m_st.reset({sim.get()});
    }

    void open_file_errors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << S("missing") << S("Read file failed");
        QTest::newRow("folder") << S("folder") << S("Read file failed");
        QTest::newRow("no image") << S("noimage") << S("Not tool config file");
        QTest::newRow("checksum") << S("checksum") << S("Not tool config file");
        QTest::newRow("Seq_En 31") << S("seqen") << S("Tool config content error");
        QTest::newRow("Step_En 32") << S("stepen") << S("Tool config content error");
    }

    void open_file_errors()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QByteArray good = fixture::image();
        QString path = tmp.filePath(S("x.IMG"));
        QByteArray raw = good;
        const int jobs_at = TIMG_FILE_SIZE - TIMG_JBLK_SIZE;
        if (kind == S("folder")) path = tmp.path();
        if (kind == S("noimage")) raw = QByteArray(100, 'x');
        if (kind == S("checksum")) raw[jobs_at + 50] = char(raw[jobs_at + 50] ^ 0x5A);
        if (kind == S("seqen")) {
            raw[jobs_at + 4 * BLK_JOB_FULL_SIZE] = char(31);
            raw = fixture::reseal(raw);
        }
        if (kind == S("stepen")) {
            raw[jobs_at + 123] = char(32); // block 1, sequence slot 0
            raw = fixture::reseal(raw);
        }
        if (kind != S("missing") && kind != S("folder")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(raw);
        }
        ToolRegHost h = host();
        h.open_file = [path](QWidget *, const QString &title, const QString &,
                             const QStringList &filters, int &filter) {
            if (title != S("Select File") || filters.size() != 2) return QString();
            filter = 1;
            return path;
        };
        ToolReg page(&m_st.aw, h);
        page.show();
        const QString good_path = tmp.filePath(S("good.IMG"));
        QCOMPARE(save_toolimg_file(good_path, good), QString());
        QCOMPARE(page.check_toolimg_file(good_path), QString());
        page.timginfo()->close();
        m_st.aw.boxes.clear();
        page.btnOpen->click();
        QCOMPARE(m_st.aw.boxes.size(), 1);
        QCOMPARE(m_st.aw.boxes.first().text, text);
        QCOMPARE(m_st.aw.boxes.first().heading, S("Error"));
        // The held image stays.
        QCOMPARE(page.timg().fname, S("good.IMG"));
        QCOMPARE(page.leFile->text(), S("good.IMG"));
        QVERIFY(!page.timginfo()->isVisible());
        m_st.aw.boxes.clear();
    }

    void drop_during_backup_data()
    {
        QTest::addColumn<int>("stage");
        QTest::newRow("disabling") << 0;
        QTest::newRow("reading") << 1;
        QTest::newRow("finishing") << 2;
    }

    void drop_during_backup()
    {
        QFETCH(int, stage);
        auto sim = m_st.tool(S("DR-B1"), S("B1"));
        QVERIFY(sim);
        if (stage == 0) drop_on(sim.get(), CTRL, 1);
        if (stage == 1) drop_on(sim.get(), C_READ, 20);
        ToolReg page(&m_st.aw, host(stage == 2 ? 400 : 1));
        page.show();
        select(page, S("DR-B1"));
        page.on_tool_data_backup();
        page.lineinput()->btnDone->click();
        if (stage == 2) {
            QTRY_COMPARE_WITH_TIMEOUT(m_st.aw.spinner.texts.last(), S("100%"), kWait);
            sim->disconnect_from();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_st.aw.spinner.running(), kWait);
        QCOMPARE(m_st.aw.box_texts(), QStringList{S("Download failed\nTool connection error")});
        QVERIFY(page.leFile->text().isEmpty());
        QVERIFY(page.lbToolModel->text().isEmpty());
        QVERIFY(!QFile::exists(m_imgdir + S("/") + kModel + S("/B1.IMG")));
        QVERIFY(!sent_to(S("DR-B1")).contains(PROC_TOOL_EN));
        QTest::qWait(20);
        QCOMPARE(page.rw_mode(), ToolReg::RwMode::None);
        QVERIFY(!page.backup_under_way());
        m_st.reset({sim.get()});
    }

    void drop_during_restore_data()
    {
        QTest::addColumn<uint8_t>("msgid");
        QTest::addColumn<int>("nth");
        QTest::newRow("disabling") << CTRL << 1;
        QTest::newRow("job blocks") << C_WRITE << 10;
        QTest::newRow("settings") << C_WRITE << 29;
    }

    void drop_during_restore()
    {
        QFETCH(uint8_t, msgid);
        QFETCH(int, nth);
        auto src = m_st.tool(S("DR-R0"), S("R0"));
        auto dst = m_st.tool(S("DR-R1"), S("R1"));
        QVERIFY(src && dst);
        ToolReg page(&m_st.aw, host());
        page.show();
        select(page, S("DR-R0"));
        QVERIFY(backup(page));
        QTRY_VERIFY(page.timginfo()->isVisible());
        page.timginfo()->close();
        m_st.aw.boxes.clear();
        drop_on(dst.get(), msgid, nth);
        select(page, S("DR-R1"));
        page.btnToolDataRestore->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_st.aw.box_texts(S("alert")).isEmpty(), kWait);
        QCOMPARE(page.tot_chunks(), 28);
        QVERIFY(!m_st.aw.spinner.running());
        QCOMPARE(m_st.aw.box_texts(S("alert")),
                 QStringList{S("Configuration failed\nTool connection error")});
        QVERIFY(!sent_to(S("DR-R1")).contains(PROC_TOOL_EN));
        QCOMPARE(page.rw_mode(), ToolReg::RwMode::None);
        // The held image stays.
        QCOMPARE(page.leFile->text(), S("R0.IMG"));
        m_st.reset({src.get(), dst.get()});
    }

    void unreadable_backups()
    {
        // A sequence with six step slots: the block is refused, nothing is
        // written, the tool is enabled again.
        auto sim = m_st.tool(S("UR-01"), S("U1"));
        QVERIFY(sim);
        sim->tool().memory().job(3)[123] = char(0x3F);
        ToolReg page(&m_st.aw, host());
        page.show();
        select(page, S("UR-01"));
        QVERIFY(backup(page));
        QCOMPARE(m_st.aw.box_texts(),
                 QStringList{S("Tool config save failed\nTool config content error")});
        QVERIFY(!QFile::exists(m_imgdir + S("/") + kModel + S("/U1.IMG")));
        QVERIFY(page.leFile->text().isEmpty());
        QCOMPARE(sent_to(S("UR-01")), QList<int>{PROC_TOOL_EN});
        QVERIFY(!page.timginfo()->isVisible());
        m_st.reset({sim.get()});

        // Parts that are short, or out of their order, end the backup as
        // content errors instead of shifting every byte after them (the
        // tool link itself closes a connection whose answer is short, so
        // the parts are handed in here as the facade would).
        for (const int kind : {0, 1}) {
            auto quiet = m_st.tool(S("UR-02"), S("U2"));
            QVERIFY(quiet);
            QTRY_VERIFY_WITH_TIMEOUT(page.tbConn()->find_row(S("UR-02"), ToolReg::CONN_SN) >= 0,
                                     kWait);
            quiet->set_silent(true);
            select(page, S("UR-02"));
            page.on_tool_data_backup();
            page.lineinput()->btnDone->click();
            QVERIFY(m_st.aw.spinner.running());
            emit m_st.aw.signal_sa_jobs_reading(S("UR-02"), -1, QByteArray());
            emit m_st.aw.signal_sa_jobs_reading(S("UR-02"), 0, QByteArray(1089, 'a'));
            if (kind == 0)
                emit m_st.aw.signal_sa_jobs_reading(S("UR-02"), 1, QByteArray(900, 'b'));
            else
                emit m_st.aw.signal_sa_jobs_reading(S("UR-02"), 2, QByteArray(1089, 'c'));
            QVERIFY(!m_st.aw.spinner.running());
            QCOMPARE(m_st.aw.box_texts(),
                     QStringList{S("Tool config save failed\nTool config content error")});
            QCOMPARE(page.rw_mode(), ToolReg::RwMode::None);
            // Later parts of that read change nothing.
            emit m_st.aw.signal_sa_jobs_reading(S("UR-02"), 3, QByteArray(966, 'd'));
            QCOMPARE(page.reading_buf().size(), 1);
            QVERIFY(!QFile::exists(m_imgdir + S("/") + kModel + S("/U2.IMG")));
            m_st.reset({quiet.get()});
        }
    }
};

QTEST_MAIN(TstToolRegRw)
#include "tst_toolreg_rw.moc"
