/*
 * A settings page that exports the live configuration database, imports a copy from a chosen file,
 * or resets it to defaults. Each show clears the page in update_data. A change to the import field
 * runs examine_conf_file, and Import is enabled only when that check accepts the file. Import and
 * Reset set m_act_reset and m_act_key, then ask the user through do_conf_act_warn. A confirmation
 * reaches on_conf_act_ask, which backs up the live database and stores the replacing work in
 * m_restart_req. After the info box closes, restart_app hands that work to the window's restart
 * request.
 */
#include "views/data/confdata.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/env.h"
#include "core/hostutils.h"
#include "core/lang.h"
#include "qtx/filepick.h"
#include "qtx/msgbox.h"
#include "qtx/wxutils.h"
#include "store/confcopy.h"
#include "store/store.h"
#include "views/frame/appwin.h"
#include "views/frame/oprights.h"
#include "views/frame/validators.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStyle>

ConfData::ConfData(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent)
{
    setObjectName(S("ConfData"));
}

// The import state is cleared before setupUi, so retranslate_self never renders an earlier visit's
// check.
void ConfData::setup_ui()
{
    m_cin_info.clear();
    m_cin_ver.reset();
    m_cin_ftype = 0;
    // The version is read only here, so every later retranslation shows the value from setup.
    m_dbver = store().device.value(S("db_version")).toString();
    setupUi(this);
    btnExplorer->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    btnExplorer->setCursor(Qt::PointingHandCursor);
    btnOpen->setIcon(style()->standardIcon(QStyle::SP_FileDialogStart));
    btnOpen->setCursor(Qt::PointingHandCursor);
    leCinFile->setReadOnly(true);
    leCoutFile->setMaxLength(64);
    // on_cout_file_changed runs the same validator again, because a name can still be typed that
    // the validator leaves short of Acceptable.
    leCoutFile->setValidator(strict_fname_validator());
}

void ConfData::retranslate_self()
{
    gbCout->setTitle(fent(S("EXP_CFG")));
    lbCoutFile->setText(fent(S("DOC")));
    lbCinFile->setText(fent(S("DOC")));
    lbCoutVer->setText(fent(S("VER")));
    lbCoutVerVal->setText(m_dbver);
    btnCoutExp->setText(fent(S("EXPORT")));
    gbCin->setTitle(fent(S("IMP_CFG")));
    btnCinImp->setText(fent(S("IMPORT")));
    gbReset->setTitle(fent(S("RST_CFG")));
    btnReset->setText(fent(S("RESET")));
    // The import line is rendered again in the new language, keeping the error flag from the last
    // check.
    update_cin_info(m_cin_err);
}

void ConfData::init_self()
{
    connect(leCoutFile, &QLineEdit::textChanged, this, &ConfData::on_cout_file_changed);
    connect(leCinFile, &QLineEdit::textChanged, this, &ConfData::on_cin_file_changed);
    connect(btnCoutExp, &QPushButton::clicked, this, &ConfData::on_conf_export);
    connect(btnOpen, &QPushButton::clicked, this, &ConfData::on_open_file_dialog);
    connect(btnCinImp, &QPushButton::clicked, this, &ConfData::on_conf_import);
    connect(btnReset, &QPushButton::clicked, this, &ConfData::on_conf_reset);
    connect(btnExplorer, &QPushButton::clicked, this, [] {
        try {
            // The folder is created first so that opening it also works before any export. A
            // failure is only logged.
            make_dirs(env().DPO_EXPCFG);
            start_file(env().DPO_EXPCFG);
        } catch (const std::exception &e) {
            peekerr("confdata: cannot open the config folder:", e);
        }
    });
    appwin()->add_debug_vars({{S("confdata"), QVariant::fromValue<QObject *>(this)}});
}

void ConfData::update_data()
{
    // The page is marked not ready while its fields are reset.
    set_data_ready(false);
    btnCoutExp->setEnabled(true);
    leCoutFile->setText(conf_export_name());
    leCinFile->clear();
    // An empty field runs no change when it was empty already.
    on_cin_file_changed(QString());
    // Any prepared restart that was not handed over is dropped, so a late restart_app then does
    // nothing.
    m_restart_req = nullptr;
    set_data_ready(true);
}

// Export is enabled only for an Acceptable, non-blank name that does not end in a dot; for
// example, "conf." stays disabled. A copy is validated because validate may change its argument.
void ConfData::on_cout_file_changed(const QString &text)
{
    const QString name = text.trimmed();
    QString probe = text;
    int pos = 0;
    const bool acceptable =
        strict_fname_validator()->validate(probe, pos) == QValidator::Acceptable;
    btnCoutExp->setEnabled(acceptable && !name.isEmpty() && !name.endsWith(u'.'));
}

// The permission is checked before any copy is made. The window receives a report whether the
// export succeeds or fails.
void ConfData::on_conf_export()
{
    const QString name = leCoutFile->text().trimmed();
    if (name.isEmpty()) return;
    if (!op_permitted(u"report_app_conf_export", store().acc)) {
        peekwarn("confdata: the account may not export the configuration");
        return;
    }
    // The path is preset to folder plus name so that a failed export still reports a path. A
    // success replaces it with the path export_conf_db returns.
    QString path = QDir(env().DPO_EXPCFG).filePath(name);
    std::optional<QString> err;
    try {
        path = export_conf_db(env().PATH_DATABASE, env().DPO_EXPCFG, name);
    } catch (const ConfCopyError &e) {
        err = e.message();
    }
    appwin()->report_app_conf_export(path, err);
    const QString act = fent(S("EXPORT"));
    if (err) {
        peekerr("copy config error:", *err);
        appwin()->open_errbox(fent(S("CFG_ACT_ERR"), {{S("act"), act}}), fent(S("ERROR")));
        return;
    }
    const QFileInfo fi(path);
    // The box shows three lines: the native folder with a trailing separator, the file name, and
    // the done text.
    appwin()->open_infobox(QDir::toNativeSeparators(fi.path()) + QDir::separator() + u'\n' +
                               fi.fileName() + u'\n' + fent(S("CFG_ACT_DONE"), {{S("act"), act}}),
                           {}, 0, {}, MsgBoxOpts::centred());
}

void ConfData::on_open_file_dialog()
{
    const QString curr = leCinFile->text();
    // The dialog starts in the current file's folder, or in the config export folder when the
    // field is empty.
    const QString dir = curr.isEmpty() ? env().DPO_EXPCFG : QFileInfo(curr).path();
    const QStringList filters = fent(S("CFG_FILE_TYPES")).split(S(";;"));
    const QString path = pick_open_file(this, fent(S("SEL_FILE")), dir, filters, m_cin_ftype);
    // A cancelled dialog returns nothing and leaves the field as it was. A new text reaches
    // on_cin_file_changed through the textChanged connection.
    if (path.isEmpty()) return;
    leCinFile->setText(QDir::toNativeSeparators(path));
}

void ConfData::on_cin_file_changed(const QString &text)
{
    // An empty field shows the select prompt with no version and keeps Import disabled.
    if (text.isEmpty()) {
        m_cin_info = S("PLS_SEL_FILE");
        m_cin_ver.reset();
        update_cin_info(false);
        btnCinImp->setEnabled(false);
        return;
    }
    const ConfCheck c = examine_conf_file(text, env().PATH_DATABASE);
    // The file is logged as failed only when the check neither accepted it nor set live, and only
    // then is the line coloured as an error.
    const bool failed = !c.accepted && !c.live;
    if (failed) peekerr(S("check cfg '%1' failed: %2").arg(text, c.reason));
    m_cin_ver = c.version;
    // "VER_V" is used only for a present, non-empty version. Any other case shows "NOT_CFG_DOC".
    m_cin_info = c.version && !c.version->isEmpty() ? S("VER_V") : S("NOT_CFG_DOC");
    update_cin_info(failed);
    btnCinImp->setEnabled(c.accepted);
}

void ConfData::update_cin_info(bool err)
{
    // The flag is stored so that retranslate_self can redraw with the same colour.
    m_cin_err = err;
    // An empty key clears the label. Otherwise the version goes in as "v", or an empty string when
    // there is none.
    lbCinInfo->setText(m_cin_info.isEmpty()
                           ? QString()
                           : fent(m_cin_info, {{S("v"), m_cin_ver.value_or(QString())}}));
    lbCinInfo->setStyleSheet(err ? S("color:#f00;") : S("color:#fff;"));
}

QString ConfData::act_key_text() const
{
    // The text is rendered at call time, so each box uses the current language.
    return fent(m_act_key);
}

void ConfData::on_conf_import()
{
    m_act_reset = false;
    m_act_key = S("IMPORT");
    do_conf_act_warn();
}

void ConfData::on_conf_reset()
{
    m_act_reset = true;
    m_act_key = S("RESET");
    do_conf_act_warn();
}

void ConfData::do_conf_act_warn()
{
    // The answer may come after the page is gone, so the QPointer keeps the callback from using a
    // deleted page.
    QPointer<ConfData> self(this);
    appwin()->open_quesbox(
        fent(S("CFG_ACT_WARN"), {{S("act"), act_key_text()}}), {},
        [self](const MsgBoxResult &r) {
            if (self) self->on_conf_act_ask(r);
        },
        MsgBoxOpts::centred());
}

void ConfData::on_conf_act_ask(const MsgBoxResult &result)
{
    // Any answer but confirm leaves everything unchanged.
    if (result.code != MBB_CONFIRM.code) return;
    if (!op_permitted(u"request_restart", store().acc)) {
        peekwarn("confdata: the account may not import or reset the configuration");
        return;
    }
    const QString live = env().PATH_DATABASE;
    const QDateTime now = QDateTime::currentDateTime();
    // Backups older than the cutoff are removed first. A failure to remove one only warns and does
    // not stop the action.
    if (const auto fail = remove_old_conf_backups(live, now))
        peekwarn(S("remove config '%1' fail: %2").arg(fail->path, fail->error));
    // The source is read now, while the field still holds it, and captured by value for the later
    // restart.
    const QString source = leCinFile->text();
    std::optional<QString> err;
    try {
        backup_conf_db(live, now);
    } catch (const ConfCopyError &e) {
        err = e.message();
    }
    // The replacing work is stored only after a successful backup. A failed backup leaves nothing
    // to restart with.
    if (!err) {
        if (m_act_reset)
            m_restart_req = [live] { reset_conf_db(live); };
        else
            m_restart_req = [source, live] { import_conf_db(source, live); };
    }
    if (m_act_reset)
        appwin()->report_app_conf_reset(err);
    else
        appwin()->report_app_conf_imoprt(source, err);
    const QString act = act_key_text();
    if (err) {
        peekerr("import config fail:", *err);
        appwin()->open_errbox(fent(S("CFG_ACT_ERR"), {{S("act"), act}}), fent(S("ERROR")));
        return;
    }
    QPointer<ConfData> self(this);
    // The restart waits until the box is answered, then runs through after_msec with self as
    // context, so a destroyed page never restarts.
    appwin()->open_infobox(fent(S("CFG_ACT_DONE"), {{S("act"), act}}), {}, 1000,
                           [self](const MsgBoxResult &) {
                               after_msec(
                                   1,
                                   [self] {
                                       if (self) self->restart_app();
                                   },
                                   self);
                           });
}

void ConfData::restart_app()
{
    if (!m_restart_req) return;
    // std::exchange empties m_restart_req before the hand-over, so a second call finds nothing to
    // do.
    appwin()->request_restart(std::exchange(m_restart_req, nullptr));
}
