// The tool register tab's bar: backing a connected tool up into a tool image
// file, opening image files, and restoring the held image into a connected
// tool of the same model.

#include "views/tools/toolreg.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/safefs.h"
#include "core/safepath.h"
#include "qtx/base/baseloading.h"
#include "qtx/dimiconbtn.h"
#include "qtx/msgbox.h"
#include "qtx/wxutils.h"
#include "qtx/xtable.h"
#include "store/dbrec.h"
#include "store/fasnstat.h"
#include "tooldata/proccodes.h"
#include "toolimg/timg_check.h"
#include "toolimg/timg_file.h"
#include "toolimg/timg_jobs.h"
#include "views/frame/appwin.h"
#include "views/frame/common.h"
#include "views/frame/lineinput.h"
#include "views/frame/validators.h"
#include "views/tools/timgcomp.h"
#include "views/tools/toolimginfo.h"
#include "views/tools/toolreg_p.h"

#include <QFileInfo>

#include <algorithm>

using namespace toolreg_p;

namespace {

// A backup's file name: at most 64 characters, the length the prompt takes.
constexpr int TIMG_FNAME_LEN = 64;
// The index of a restore's last acknowledgement, the settings write's.
constexpr int SETTINGS_ACK_INDEX = 255;
// Findings listed in the box that refuses a restore.
constexpr int MAX_LISTED_FINDINGS = 8;

// Size of backup part `index` (0..55): the two halves of a job block.
int part_size(int index)
{
    // Parts alternate between the first and second half of a job block, so parts 2k and 2k+1 form
    // block k. For example, part 5 is the second half of block 2.
    return index % 2 == 0 ? JOB_BLOCK_PART1_SIZE : JOB_BLOCK_PART2_SIZE;
}

QString html_lines(const QString &text)
{
    // Only HTML escaping is applied, and newlines are passed through unchanged.
    return text.toHtmlEscaped();
}

} // namespace

// ---- Set-up ---------------------------------------------------------------------------

void ToolReg::init_lineinput()
{
    m_lineinput = new LineInput(appwin());
    // Reparenting with its own window flags keeps the dialog a separate window that this page
    // owns.
    m_lineinput->setParent(this, m_lineinput->windowFlags());
    m_lineinput->title_ent = S("BACKUP_TOOLIMG");
    m_lineinput->label_ent = S("DOC");
    m_lineinput->done_ent = S("SAVE");
    m_lineinput->init_self_ex = [](LineInput &dlg) {
        dlg.leInp->setValidator(fname_validator());
        dlg.leInp->setMaxLength(TIMG_FNAME_LEN);
        dlg.setMaximumWidth(640);
        dlg.resize(540, 200);
        // Cancel is the default button, so Enter in the field does not save.
        dlg.btnDone->setDefault(false);
        dlg.btnCancel->setDefault(true);
    };
    m_lineinput->on_input_changed = [](LineInput &dlg, const QString &text) {
        // Done is enabled only for non-empty trimmed text that does not end in a dot and that the
        // file name validator fully accepts. For example, "job." is refused. probe is a copy
        // because validate may change its argument.
        const QString name = text.trimmed();
        QString probe = text;
        int pos = 0;
        dlg.btnDone->setEnabled(!name.isEmpty() && !name.endsWith(u'.') &&
                                fname_validator()->validate(probe, pos) == QValidator::Acceptable);
    };
    // Done and close both reach this page, and close clears the pending serial.
    connect(m_lineinput, &LineInput::signal_done, this, &ToolReg::on_lineinput_done);
    connect(m_lineinput, &LineInput::signal_close, this, &ToolReg::on_lineinput_close);
}

void ToolReg::init_backup_bar()
{
    // The field is read-only and enabled only while it shows a name (on_lefile_changed). A click
    // opens the image's details.
    leFile->setReadOnly(true);
    leFile->setEnabled(false);
    set_open_icon(btnOpen, QStyle::SP_FileDialogStart);
    connect(leFile, &QLineEdit::textChanged, this, &ToolReg::on_lefile_changed);
    connect(leFile, &XLineEdit::clicked, this, &ToolReg::on_lefile_clicked);
    connect(btnOpen, &QPushButton::clicked, this, &ToolReg::on_open_file_dialog);
    // The lambda calls on_tool_data_backup with its default empty text, so the name is suggested
    // again.
    connect(btnToolDataBackup, &QPushButton::clicked, this, [this] { on_tool_data_backup(); });
    connect(btnToolDataRestore, &QPushButton::clicked, this, &ToolReg::on_tool_data_restore);
}

// ---- Helpers --------------------------------------------------------------------------

QString ToolReg::toolimg_path(const QString &model, const QString &fname) const
{
    // The layout is the image folder, then a folder per model, then the file. Each component goes
    // through safe_path_component, and the file name is limited to TIMG_FNAME_LEN.
    return m_host.toolimg_dir + u'/' + safe_path_component(model) + u'/' +
           safe_path_component(fname, TIMG_FNAME_LEN);
}

std::optional<Record> ToolReg::live_auth(const QString &sn) const
{
    const auto lock = store().mutex.scope();
    // The auth record is returned only while the store still has a connection for the serial,
    // otherwise nullopt.
    if (const ToolConnPtr c = store().tool_conn_locked(sn)) return c->auth();
    return std::nullopt;
}

std::optional<SynInfo> ToolReg::live_syn(const QString &sn) const
{
    const auto lock = store().mutex.scope();
    const auto it = store().syn_info.constFind(sn);
    // There is no value until the tool's first status report.
    if (it == store().syn_info.cend()) return std::nullopt;
    return *it;
}

// The heading entry is looked up in the language text like the message.
void ToolReg::open_errbox(const QString &text, const char *heading)
{
    appwin()->open_errbox(text, fent(S(heading)));
}

bool ToolReg::tool_busy_box(const SynInfo &syn)
{
    // A pending confirmation is reported before busy settings. Either one shows a box and returns
    // true.
    if (syn.cfm_req) {
        open_errbox(fent(S("TOOL_PEDDING_CFM")));
        return true;
    }
    if (syn.setting) {
        open_errbox(fent(S("TOOL_IN_SETTINGS")));
        return true;
    }
    return false;
}

void ToolReg::no_status_box()
{
    // Whether the tool is busy with its settings or waits for a confirmation
    // is known only from its status reports: the first comes a moment after
    // it connects.
    open_errbox(fent(S("TOOL_NO_STATUS_YET")));
}

void ToolReg::begin_rw(RwMode mode, const QString &sn, const char *msg)
{
    // The mode and serial filter the progress signals, so reports for other tools or runs are
    // ignored.
    m_rw_mode = mode;
    m_rw_mode_sn = sn;
    // Both buttons stay disabled for the whole run.
    btnToolDataRestore->setEnabled(false);
    btnToolDataBackup->setEnabled(false);
    // An empty text, not the one the overlay showed last.
    appwin()->loading().start(QStringLiteral(""), fent(S(msg)));
}

void ToolReg::send_tool_enable()
{
    // A tool that was already disabled before the run is not enabled at its end.
    if (!m_timg.prev_tool_dis) appwin()->set_procctrl(m_rw_mode_sn, PROC_TOOL_EN);
}

// ---- Backup ---------------------------------------------------------------------------

void ToolReg::on_tool_data_backup(const QString &text)
{
    // The backup goes to the current connection row. m_lineinput_sn holds that serial until the
    // prompt is done or closed.
    const QString sn = conn_sn(m_tbConn->get_currow());
    if (sn.isEmpty() || !m_conns.contains(sn)) return;
    m_lineinput_sn = sn;
    // An empty text suggests repr_name plus the image extension. A retry after a refused replace
    // keeps the name the user typed.
    m_lineinput->exp_text =
        text.isEmpty() ? m_conns.value(sn).value(S("repr_name")).toString() + S(TIMG_FILE_EXT)
                       : text;
    m_lineinput->open();
}

void ToolReg::on_lineinput_close(int)
{
    m_lineinput_sn.reset();
}

void ToolReg::on_lineinput_done(const QString &text)
{
    const QString name = text.trimmed();
    // The serial is taken and cleared together, so a second done without a new prompt does
    // nothing.
    const std::optional<QString> sn = std::exchange(m_lineinput_sn, std::nullopt);
    if (!sn || name.isEmpty()) return;
    const std::optional<SynInfo> syn = live_syn(*sn);
    if (!syn) {
        peekwarn("toolreg: no status report of", *sn, "yet: no backup");
        no_status_box();
        return;
    }
    // The tool may have left while the prompt was open.
    if (tool_busy_box(*syn) || !m_conns.contains(*sn)) return;
    const QString path = toolimg_path(m_conns.value(*sn).value(S("model")).toString(), name);
    // A link at the name counts as a file there: it is never written through.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        // Confirming overwrites the file. Any other answer reopens the prompt with the same name.
        appwin()->open_quesbox(
            fent(S("FILE_EXSITS_REPLACE"), {{S("pth"), path.toHtmlEscaped()}}), QString(),
            [this, sn = *sn, name, syn = *syn](const MsgBoxResult &r) {
                handle_file_exists_replace_question(r, sn, name, syn);
            },
            MsgBoxOpts::centred());
        return;
    }
    start_reading_sa_jobs(*sn, name, *syn);
}

void ToolReg::handle_file_exists_replace_question(const MsgBoxResult &result, const QString &sn,
                                                  const QString &text, const SynInfo &syn)
{
    if (result.code == MBB_CONFIRM.code)
        start_reading_sa_jobs(sn, text, syn);
    else
        on_tool_data_backup(text);
}

void ToolReg::start_reading_sa_jobs(const QString &sn, const QString &text, const SynInfo &syn)
{
    // Only one backup or restore can run at a time, including its finishing stages.
    if (m_rw_mode != RwMode::None || m_finishing) return;
    const std::optional<Record> auth = live_auth(sn);
    if (!auth || !m_conns.contains(sn)) return;
    ToolImage img(sn);
    try {
        // Building the image's spec from the tool's auth record can throw, and then no read is
        // started.
        img.spec = make_timg_spec(*auth);
    } catch (const TavoError &e) {
        peekerr("toolreg: backup of", sn, "not started:", e.message());
        open_errbox(fent(S("TIMG_SAVE_FAIL")) + S("\n") + fent(S("TOOLIMG_CONTENT_ERROR")));
        return;
    }
    const QString model = auth->value(S("model")).toString();
    // This is kept so send_tool_enable leaves a tool disabled if it already was.
    img.prev_tool_dis = syn.tool_dis;
    img.dpo = m_host.toolimg_dir + u'/' + safe_path_component(model);
    img.fname = safe_path_component(text, TIMG_FNAME_LEN);
    img.id1 = auth->value(S("tool")).value<Record>();
    // The held image is replaced now, so a failed backup leaves no earlier image loaded.
    // show_rw_done also clears the file field.
    m_timg = std::move(img);
    m_reading_buf.clear();
    m_reading_buf.reserve(BACKUP_PARTS);
    leFile->setText(m_timg.fname);
    lbToolModel->setText(model);
    // Parts are ignored until the disabling notice (index below zero) arrives.
    m_read_started = false;
    begin_rw(RwMode::Read, sn, "DOWNLOADING");
    appwin()->read_sa_jobs(sn);
}

void ToolReg::on_sa_jobs_reading(const QString &sn, int index, const QByteArray &data)
{
    if (m_rw_mode != RwMode::Read || sn != m_rw_mode_sn) return;
    if (index < 0) {
        // The tool's disabling: the parts of this read follow it, and
        // nothing that came before belongs to it.
        m_read_started = true;
        return;
    }
    // Parts that arrive before this read's disabling notice are dropped.
    if (!m_read_started) return;
    const int expected = int(m_reading_buf.size());
    // A part out of its place or of another length would shift every byte
    // after it while the checksum still held.
    if (index != expected || data.size() != part_size(index)) {
        // The read is ended before failing, so later parts are ignored.
        m_rw_mode = RwMode::None;
        fail_backup(fent(S("TOOLIMG_CONTENT_ERROR")),
                    S("part %1 of %2 bytes where part %3 of %4 bytes was due")
                        .arg(index)
                        .arg(data.size())
                        .arg(expected)
                        .arg(part_size(expected)));
        return;
    }
    m_reading_buf.append(data);
    const int count = index + 1;
    // The integer percentage rounds down and reaches 100 only with the last part.
    appwin()->loading().set_text(QString::number(count * 100 / BACKUP_PARTS) + u'%');
    appwin()->loading().adjust_info_pos();
    if (count < BACKUP_PARTS) return;
    m_rw_mode = RwMode::None;
    // m_finishing keeps new runs and the restore button off until show_rw_done.
    m_finishing = true;
    m_timg.rst = 0;
    on_sa_jobs_read_finish();
}

// The work runs in stages numbered by m_timg.rst, each one scheduled stage_ms after the last.
// Stage 0 unpacks the job blocks and checks the settings, stage 1 checks the jobs, and later
// stages build and save the file.
void ToolReg::on_sa_jobs_read_finish()
{
    if (!m_finishing) return;
    // A tool that left has ended the backup already (remove_conn_row).
    if (!m_conns.contains(m_timg.sn)) {
        m_finishing = false;
        return;
    }
    const auto next = [this] {
        ++m_timg.rst;
        after_msec(
            m_host.stage_ms, [this] { on_sa_jobs_read_finish(); }, this);
    };
    const TimgRecordRules rules = timg_rules();
    if (m_timg.rst == 0) {
        try {
            QList<QByteArray> blocks;
            for (int k = 0; k < SA_JOBS; ++k)
                blocks.append(m_reading_buf.at(2 * k) + m_reading_buf.at(2 * k + 1));
            rules.check_settings(m_timg.id1);
            m_timg.jobs = unpack_job_raws(blocks, rules);
        } catch (const TavoError &e) {
            fail_backup(fent(S("TOOLIMG_CONTENT_ERROR")), e.message());
            return;
        }
        next();
        return;
    }
    if (m_timg.rst == 1) {
        try {
            check_timg_jobs(m_timg);
            // Firmware differences are only logged, and only when comp_fwdat is set.
            if (m_host.comp_fwdat) log_timg_fw_diffs(m_timg);
        } catch (const TavoError &e) {
            fail_backup(fent(S("TOOLIMG_CONTENT_ERROR")), e.message());
            return;
        }
        next();
        return;
    }
    QByteArray image;
    QString err;
    try {
        QList<QByteArray> blocks;
        for (int k = 0; k < SA_JOBS; ++k)
            blocks.append(m_reading_buf.at(2 * k) + m_reading_buf.at(2 * k + 1));
        // The file is built from the raw blocks, not from the unpacked jobs.
        image = make_toolimg(m_timg.spec, m_timg.id1, blocks);
        const QString model = m_timg.spec.value(S("model")).toString();
        // The model folder is opened under the image folder before the file name is joined to it.
        const SafeDir dir = SafeDir::open(m_host.toolimg_dir, safe_path_component(model), true);
        err = save_toolimg_file(dir.file_path(m_timg.fname), image);
    } catch (const TavoError &e) {
        err = e.message();
    }
    // The same text is shown to the user and logged.
    if (!err.isEmpty()) {
        fail_backup(err, err);
        return;
    }
    peek("toolreg: tool image", m_timg.dpo + u'/' + m_timg.fname, "written,", image.size(),
         "bytes");
    leFile->setText(m_timg.fname);
    // No success box is shown here. Instead, the image's details open a millisecond later.
    show_rw_done(RwMode::Read, true, true);
    after_msec(
        1, [this] { on_lefile_clicked(); }, this);
}

void ToolReg::fail_backup(const QString &err, const QString &detail)
{
    // An empty err makes show_rw_done treat this as a dropped connection, not a save failure.
    peekerr("toolreg: backup of", m_timg.sn, "failed:", detail);
    show_rw_done(RwMode::Read, false, false, err);
}

void ToolReg::show_rw_done(RwMode mode, bool okay, bool no_ok_msg, const QString &err)
{
    appwin()->loading().stop();
    m_finishing = false;
    // A failure with no error text is taken as a lost connection, so nothing is sent to the tool
    // afterwards.
    const bool dropped = !okay && err.isEmpty();
    if (mode == RwMode::Write) {
        if (okay)
            appwin()->open_infobox(fent(S("CONFIG_DONE")));
        else
            open_errbox(fent(S("CONFIG_FAIL")) + S("\n") + fent(S("TOOL_CONN_ERROR")));
    } else if (!okay) {
        // A failed backup also clears the file name and model, because the held image is
        // incomplete.
        open_errbox(dropped ? fent(S("DOWNLOAD_FAIL")) + S("\n") + fent(S("TOOL_CONN_ERROR"))
                            : fent(S("TIMG_SAVE_FAIL")) + S("\n") + html_lines(err));
        leFile->clear();
        lbToolModel->clear();
    } else if (!no_ok_msg) {
        appwin()->open_infobox(fent(S("CONFIG_DONE")));
    }
    // A tool that left is not sent anything; one that was disabled before
    // stays disabled.
    if (!dropped) send_tool_enable();
    update_conn_selected_btns();
}

// ---- Image files ----------------------------------------------------------------------

void ToolReg::on_open_file_dialog()
{
    // Without an open_file hook, no dialog is shown.
    if (!m_host.open_file) return;
    const QStringList filters = fent(S("TOOLIMG_FILE_TYPES")).split(S(";;"));
    // The dialog starts in the held image's model folder, or in the image folder when no image is
    // held.
    const QString dir = m_timg.fname.isEmpty() ? m_host.toolimg_dir : m_timg.dpo;
    int filter = m_open_ftype;
    // Over the window, not the page: the page's style sheet is not the dialog's.
    const QString path = m_host.open_file(window(), fent(S("SEL_FILE")), dir, filters, filter);
    // The chosen filter is kept for the next time the dialog opens.
    m_open_ftype = filter;
    if (!path.isEmpty()) check_toolimg_file(path);
}

QString ToolReg::check_toolimg_file(const QString &path)
{
    // A refused file leaves the held image as it was, because the copy is only adopted after it
    // opens cleanly.
    ToolImage img = m_timg;
    QString detail;
    const QString err = open_toolimg_file(path, img, timg_rules(), &detail);
    if (!err.isEmpty()) {
        peekerr("toolreg: tool image", path, "refused:", detail);
        open_errbox(fent(err), "ERRs");
        return err;
    }
    if (m_host.comp_fwdat) log_timg_fw_diffs(img);
    m_timg = std::move(img);
    leFile->setText(m_timg.fname);
    lbToolModel->setText(m_timg.spec.value(S("model")).toString());
    update_restore_btn();
    on_lefile_clicked();
    return QString();
}

void ToolReg::on_lefile_changed(const QString &text)
{
    // An empty field is disabled, so it cannot be clicked to open details.
    leFile->setEnabled(!text.isEmpty());
}

void ToolReg::on_lefile_clicked()
{
    // Without a spec there is nothing to show.
    if (!m_timg.has_spec()) return;
    m_timginfo->set_timg(m_timg);
    m_timginfo->open();
}

// ---- Restore --------------------------------------------------------------------------

void ToolReg::update_restore_btn()
{
    const QString sn = conn_sn(m_tbConn ? m_tbConn->get_currow() : -1);
    // Restore requires all of these: a selected connected row, no run in progress or finishing, a
    // held image with a spec and no findings, and a tool whose model equals the image's model.
    const bool ok =
        !sn.isEmpty() && m_rw_mode == RwMode::None && !m_finishing && !leFile->text().isEmpty() &&
        m_timg.has_spec() && m_timg.errs.isEmpty() &&
        m_conns.value(sn).value(S("model")).toString() == m_timg.spec.value(S("model")).toString();
    btnToolDataRestore->setEnabled(ok);
}

void ToolReg::on_tool_data_restore()
{
    const QString sn = conn_sn(m_tbConn->get_currow());
    const std::optional<Record> auth = live_auth(sn);
    if (sn.isEmpty() || !auth) return;
    const QString name = auth->value(S("repr_name")).toString();

    // The image was checked against the tool it came from; the target may
    // have other limits (same model, another build): it is checked against
    // its own as well before anything is asked or sent.
    ToolImage target = m_timg;
    try {
        Record spec = make_timg_spec(*auth);
        // The image's own drive-speed percentage is carried into the target's spec before the
        // check.
        spec.insert(S("ds_sp_pct"), m_timg.id1.value(S("Global_DS_RPM_Percent")));
        target.spec = spec;
        check_timg_jobs(target);
    } catch (const TavoError &e) {
        peekerr("toolreg: restore into", sn, "refused:", e.message());
        open_errbox(fent(S("TOOLIMG_CONTENT_ERROR")));
        return;
    }
    if (!target.errs.isEmpty()) {
        // Up to MAX_LISTED_FINDINGS findings are listed across all jobs. With 10 findings, 8 lines
        // are listed and "..." is added.
        QStringList lines{fent(S("TOOLIMG_NOT_FIT_TOOL"), {{S("name"), name.toHtmlEscaped()}})};
        int listed = 0;
        for (const TimgFinding &f : std::as_const(target.errs)) {
            for (const auto &[place, msg] : target.chkr->dump_errs(f.errs)) {
                if (++listed > MAX_LISTED_FINDINGS) break;
                // Findings at tool level show only their place. Job findings are prefixed with the
                // job number.
                const QString where = f.job == TIMG_ENT_TOOL
                                          ? place
                                          : S("%1-%2 %3").arg(fent(S("JOB"))).arg(f.job).arg(place);
                lines << html_lines(where + S(": ") + msg);
            }
        }
        if (listed > MAX_LISTED_FINDINGS) lines << S("...");
        open_errbox(lines.join(u'\n'));
        return;
    }

    QString question = fent(S("RESTORE_TOOLIMG_CONFIRM"), {{S("name"), name.toHtmlEscaped()}});
    const QString img_sn = m_timg.spec.value(S("sn")).toString();
    // When the image came from another serial, a warning naming both serials is put before the
    // question.
    if (img_sn != sn)
        question = fent(S("RESTORE_TOOLIMG_SN_WARN"), {{S("img_sn"), img_sn.toHtmlEscaped()},
                                                       {S("name"), name.toHtmlEscaped()},
                                                       {S("sn"), sn.toHtmlEscaped()}}) +
                   S("\n\n") + question;
    appwin()->open_quesbox(
        question, fent(S("RESTORE_TOOLIMG")),
        [this, sn](const MsgBoxResult &r) { handle_writing_sa_all_question(r, sn); },
        MsgBoxOpts::centred());
}

void ToolReg::handle_writing_sa_all_question(const MsgBoxResult &result, const QString &sn)
{
    if (result.code == MBB_CONFIRM.code) start_writing_sa_all(sn);
}

void ToolReg::start_writing_sa_all(const QString &sn)
{
    // The state is checked again on confirmation, since the tool or a run may have changed while
    // the box was open.
    if (m_rw_mode != RwMode::None || m_finishing || !m_conns.contains(sn)) return;
    const std::optional<Record> auth = live_auth(sn);
    const std::optional<SynInfo> syn = live_syn(sn);
    if (!auth) return;
    if (!syn) {
        peekwarn("toolreg: no status report of", sn, "yet: no restore");
        no_status_box();
        return;
    }
    if (tool_busy_box(*syn)) return;

    // The target keeps its own name; every other setting comes from the image.
    Record settings = m_timg.id1;
    // Only the name is taken from the target, and every other setting from the image.
    settings.insert(S("User_Tool_Name"), auth->value(S("name")));
    QList<QList<JobChunk>> chunks;
    int total = 0;
    Record rec;
    try {
        for (const TimgJob &j : std::as_const(m_timg.jobs)) {
            // Each chunk must be non-empty and no larger than MAX_JOB_CHUNK_SIZE, and it must lie
            // inside a job block. A chunk that starts 10 bytes before the block's end but holds 20
            // bytes is refused.
            for (const JobChunk &c : j.chunks)
                if (c.data.isEmpty() || c.data.size() > MAX_JOB_CHUNK_SIZE || c.offset < 0 ||
                    c.offset + c.data.size() > BLK_JOB_FULL_SIZE)
                    throw TavoError(S("a write of %1 bytes at %2 does not fit a job block")
                                        .arg(c.data.size())
                                        .arg(c.offset));
            chunks.append(j.chunks);
            total += int(j.chunks.size());
        }
        // Exactly SA_JOBS job blocks are required.
        if (chunks.size() != SA_JOBS)
            throw TavoError(S("%1 job blocks, not %2").arg(chunks.size()).arg(SA_JOBS));
        Record tauth = *auth;
        tauth.insert(S("tool"), QVariant::fromValue(settings));
        int pos = 0;
        // An unregistered tool, or a tool_id below 1, gets position 0.
        if (const RegToolPtr reg = m_regs.value(sn))
            pos = int(reg_rec(reg).value(S("tool_id")).toLongLong()) - 1;
        rec = make_tool_dbrec(tauth, std::max(pos, 0));
    } catch (const TavoError &e) {
        peekerr("toolreg: restore into", sn, "refused:", e.message());
        open_errbox(fent(S("TOOLIMG_CONTENT_ERROR")));
        return;
    }

    // This is recorded from the target so send_tool_enable keeps its prior disabled state.
    m_timg.prev_tool_dis = syn->tool_dis;
    // The chunk total drives the progress percentage.
    m_tot_chunks = total;
    begin_rw(RwMode::Write, sn, "CONFIGURING");
    appwin()->write_sa_all(sn, settings, chunks);
    appwin()->update_tool_config_by_fwdat(sn, rec, settings);
    // The page's copy of the tool settings is merged with what was sent, without waiting for the
    // write to finish.
    Record &known = m_conns[sn];
    Record tool = known.value(S("tool")).value<Record>();
    tool.update(settings);
    known.insert(S("tool"), QVariant::fromValue(tool));
}

void ToolReg::on_sa_all_writing(const QString &sn, int index)
{
    if (m_rw_mode != RwMode::Write || sn != m_rw_mode_sn) return;
    // Acknowledgements below SETTINGS_ACK_INDEX count chunks, and reaching it ends the run.
    if (index < SETTINGS_ACK_INDEX) {
        appwin()->loading().set_text(
            QString::number(m_tot_chunks > 0 ? index * 100 / m_tot_chunks : 0) + u'%');
        appwin()->loading().adjust_info_pos();
        return;
    }
    m_rw_mode = RwMode::None;
    show_rw_done(RwMode::Write);
}
