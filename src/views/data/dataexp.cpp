/*
 * A page that exports the stored results of a date range within one year as CSV or ZIP.
 * update_data limits both dates to the years that have yearly database files. The date handlers
 * keep both dates in one year and clear the count. on_rec_count runs a pool task tagged with
 * m_query_sess, and its answers are dropped once the session changes. on_rec_export starts the
 * spinner and keeps the range and format for the report. Progress arrives on the GUI thread
 * through the queued exporting_count signal, and the finish handler reports the last row count
 * received.
 */
#include "views/data/dataexp.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/env.h"
#include "core/hostutils.h"
#include "core/lang.h"
#include "core/numfmt.h"
#include "qtx/base/baseloading.h"
#include "qtx/base/basetask.h"
#include "qtx/wxutils.h"
#include "store/recexport.h"
#include "tooldata/datautils.h"
#include "views/frame/appwin.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>

// The combo's label keys and the format values passed to the export share one index order.
const QStringList DataExp::FMTS = {S("FMT_CSV"), S("FMT_ZIP")};
const QStringList DataExp::FMT_VALS = {S("csv"), S("zip")};

DataExp::DataExp(AppWin *appwin, QWidget *parent)
    : BasePage(appwin, parent), m_tasks(new TaskContext(this)), m_query_sess(suid())
{
    setObjectName(S("DataExp"));
    // The queued connection runs progress emitted on the export's pool thread on the GUI thread.
    connect(this, &DataExp::exporting_count, this, &DataExp::on_exporting_count,
            Qt::QueuedConnection);
}

QDate DataExp::min_date_of(const QStringList &names, const QDate &today)
{
    const QDate first(today.year(), 1, 1);
    if (names.isEmpty()) return first;
    int oldest = 0;
    for (const QString &name : names) {
        const QString stem = QFileInfo(name).completeBaseName();
        bool ok = false;
        const int year = stem.right(4).toInt(&ok);
        if (!ok || stem.size() < 4 || !stem.right(4).at(0).isDigit()) return first;
        if (oldest == 0 || year < oldest) oldest = year;
    }
    return QDate(oldest, 1, 1);
}

void DataExp::setup_ui()
{
    setupUi(this);
    btnOpen->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    btnOpen->setCursor(Qt::PointingHandCursor);
    // The items are left blank here, and retranslate_self fills them in FMTS order.
    for (int i = 0; i < FMTS.size(); ++i)
        cbxDoutFmt->addItem(QString());
    deStart->setDisplayFormat(S("yyyy-MM-dd"));
    deEnd->setDisplayFormat(S("yyyy-MM-dd"));
}

void DataExp::retranslate_self()
{
    gbDout->setTitle(fent(S("EXP_DATA")));
    lbDoutFmt->setText(fent(S("EXP_FMT")));
    for (int i = 0; i < FMTS.size(); ++i)
        cbxDoutFmt->setItemText(i, fent(FMTS.at(i)));
    lbStartDate->setText(fent(S("START_DATE")));
    lbEndDate->setText(fent(S("END_DATE")));
    btnDoutCnt->setText(fent(S("QRYCOUNT")));
    btnDoutExp->setText(fent(S("EXPORT")));
    btnClose->setText(fent(S("CLOSE")));
    const QLocale loc = lang().locale();
    // The date edits follow the current language's locale.
    deStart->setLocale(loc);
    deEnd->setLocale(loc);
}

void DataExp::retranslate_always()
{
    // The count line is rebuilt on every language pass, including passes that skip
    // retranslate_self.
    update_dout_cnt();
}

void DataExp::init_self()
{
    m_rec_cnt = 0;
    const QDate today = QDate::currentDate();
    // Both dates are set before the handlers are connected, so this first setting clears no count.
    deStart->setDate(today);
    deEnd->setDate(today);
    connect(deStart, &QDateEdit::dateChanged, this, &DataExp::on_start_date_changed);
    connect(deEnd, &QDateEdit::dateChanged, this, &DataExp::on_end_date_changed);
    connect(btnDoutCnt, &QPushButton::clicked, this, &DataExp::on_rec_count);
    connect(btnDoutExp, &QPushButton::clicked, this, &DataExp::on_rec_export);
    connect(btnClose, &QPushButton::clicked, this, &DataExp::on_close_clicked);
    connect(btnOpen, &QPushButton::clicked, this, [] {
        try {
            // Errors from opening the folder are only logged.
            start_file(env().DPO_DATAOUT);
        } catch (const std::exception &e) {
            peekerr("dataexp: cannot open the export folder:", e);
        }
    });
    appwin()->add_debug_vars({{S("dataexp"), QVariant::fromValue<QObject *>(this)}});
}

void DataExp::update_data()
{
    set_data_ready(false);
    const QDir dbdir(env().DPO_DATABASE);
    const QString glob = QFileInfo(env().GLOB_DATABASE).fileName();
    // Only files matching the name part of the database glob are listed, sorted by name.
    const QStringList names = dbdir.entryList({glob}, QDir::Files, QDir::Name);
    const QDate today = QDate::currentDate();
    m_min_date = min_date_of(names, today);
    m_max_date = QDate(today.year(), 12, 31);
    // A database of a year to come: the range still holds that year.
    if (m_min_date > m_max_date) m_max_date = QDate(m_min_date.year(), 12, 31);
    // A date outside the new range moves to its nearer end, and the other
    // date follows by the usual rules.
    deStart->setDateRange(m_min_date, m_max_date);
    deEnd->setDateRange(m_min_date, m_max_date);
    // The count and any awaited query are dropped. The group is enabled again in case a hide
    // abandoned a count that had disabled it.
    m_rec_cnt = 0;
    m_querying.clear();
    gbDout->setEnabled(true);
    update_dout_cnt();
    set_data_ready(true);
}

void DataExp::on_hidden()
{
    m_querying.clear();
    // A new session makes any count answer that arrives later stale.
    m_query_sess = suid();
}

void DataExp::on_start_date_changed(const QDate &date)
{
    const QDate e = deEnd->date();
    QDate pulled;
    // If the end falls before the new start, the end moves to the start. If it lies in another
    // year, it moves to 31 December of the start's year. For example, a start of 2023-03-05
    // against an end of 2024-02-01 gives 2023-12-31.
    if (e < date)
        pulled = date;
    else if (e.year() != date.year())
        pulled = QDate(date.year(), 12, 31);
    if (pulled.isValid()) {
        // The end is blocked so that pulling it does not run on_end_date_changed back.
        const QSignalBlocker block(deEnd);
        deEnd->setDate(pulled);
    }
    // Any change of range clears the count, so Export stays disabled until the next Count.
    m_rec_cnt = 0;
    update_dout_cnt();
}

void DataExp::on_end_date_changed(const QDate &date)
{
    const QDate s = deStart->date();
    QDate pulled;
    // If the start falls after the new end, the start moves to the end. If it lies in another
    // year, it moves to 1 January of the end's year.
    if (s > date)
        pulled = date;
    else if (s.year() != date.year())
        pulled = QDate(date.year(), 1, 1);
    if (pulled.isValid()) {
        const QSignalBlocker block(deStart);
        deStart->setDate(pulled);
    }
    m_rec_cnt = 0;
    update_dout_cnt();
}

void DataExp::update_dout_cnt()
{
    if (!inited()) return;
    // During a query the buttons are left alone, because the whole group is disabled.
    if (!m_querying.isEmpty()) {
        lbDoutCnt->setText(fent(m_querying));
    } else if (m_rec_cnt > 0) {
        // For example, 12345 results are shown with grouped digits through fmt_int_grouped.
        lbDoutCnt->setText(fent(S("N_RECS"), {{S("n"), fmt_int_grouped(m_rec_cnt)}}));
        btnDoutExp->setEnabled(true);
    } else {
        lbDoutCnt->setText(fent(S("Z_RECS")));
        btnDoutExp->setEnabled(false);
    }
}

void DataExp::on_rec_count()
{
    m_querying = S("COUNTING");
    // A fresh session makes any earlier count still in flight stale. Each callback carries the
    // session it started with.
    m_query_sess = suid();
    update_dout_cnt();
    gbDout->setEnabled(false);
    const qint64 sess = m_query_sess;
    count_fasn_recs(TaskReply<qint64>(
                        m_tasks, [this, sess](qint64 n) { on_rec_count_finished(sess, n); },
                        [this, sess](const TaskError &e) { on_rec_count_error(sess, e); }),
                    deStart->date(), deEnd->date());
}

void DataExp::on_rec_count_finished(qint64 sess, qint64 n)
{
    // An answer is taken only while a query is pending and its session is still the latest.
    if (m_querying.isEmpty() || sess != m_query_sess) return;
    m_querying.clear();
    m_rec_cnt = n;
    update_dout_cnt();
    gbDout->setEnabled(true);
}

void DataExp::on_rec_count_error(qint64 sess, const TaskError &err)
{
    if (m_querying.isEmpty() || sess != m_query_sess) return;
    peekerr("dataexp: count failed:", err.message);
    m_querying.clear();
    update_dout_cnt();
    gbDout->setEnabled(true);
    appwin()->open_errbox(fent(S("DB_QRY_ERR")), fent(S("COUNT_FAIL")));
}

QString DataExp::fmt_val() const
{
    // An index out of range falls back to the first value, "csv".
    return FMT_VALS.value(cbxDoutFmt->currentIndex(), FMT_VALS.first());
}

void DataExp::on_rec_export()
{
    // Export needs a positive count from the last Count.
    if (m_rec_cnt <= 0) return;
    gbDout->setEnabled(false);
    appwin()->loading().start(QString(), fent(S("EXPORTING")));
    m_exp_sd = deStart->date();
    m_exp_ed = deEnd->date();
    m_exp_fmt = fmt_val();
    m_exp_rows = 0;
    // The progress comes from the pool thread: a queued signal brings it here.
    QPointer<DataExp> self(this);
    appwin()->export_fasn_recs(TaskReply<QString>(
                                   m_tasks,
                                   [this](const QString &path) { on_rec_export_finished(path); },
                                   [this](const TaskError &e) { on_rec_export_error(e); }),
                               m_exp_sd, m_exp_ed, m_exp_fmt, [self](qint64 rows, qint64 total) {
                                   if (self) emit self->exporting_count(rows, total);
                               });
}

void DataExp::on_exporting_count(qint64 rows, qint64 total)
{
    m_exp_rows = rows;
    // Not against rec_cnt: results stored since Count are written too.
    if (total <= 0) return;
    // For example, 250 rows of 1000 show "25%". Results added since the count could push the
    // figure past 100, so it is capped there.
    appwin()->loading().set_text(QString::number(std::min<qint64>(rows * 100 / total, 100)) + u'%');
}

void DataExp::on_rec_export_finished(const QString &path)
{
    gbDout->setEnabled(true);
    appwin()->loading().stop();
    // The last progress came before this answer (both are queued from the
    // export's thread, in that order): m_exp_rows is what the file holds.
    appwin()->report_fasn_recs_export(m_exp_sd, m_exp_ed, m_exp_fmt, m_exp_rows);
    const QFileInfo fi(path);
    appwin()->open_infobox(
        fent(S("F_EXPORT_DONE"), {{S("p"), QDir::toNativeSeparators(fi.path()) + QDir::separator()},
                                  {S("f"), fi.fileName()}}),
        {}, 0, {}, MsgBoxOpts::centred());
}

void DataExp::on_rec_export_error(const TaskError &err)
{
    gbDout->setEnabled(true);
    peek("data export error:", err.message);
    // While finish_event holds true, the spinner and the error box are skipped, and the failure is
    // only logged.
    if (AppWin::finish_event().load()) return;
    appwin()->loading().stop();
    appwin()->open_errbox(fent(S("DB_EXP_ERR")), fent(S("EXPORT_FAIL")));
}

void DataExp::on_close_clicked()
{
    // Close returns to the history list.
    appwin()->goto_page(S("histlist"));
}
