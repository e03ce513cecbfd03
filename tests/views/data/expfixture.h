#pragma once
// What the export and configuration page tests share (the run's environment
// in a temporary folder comes from the shell tests' helper): yearly databases
// filled there, the main window's overlay keeping what it showed, and a
// facade that runs the store's record export and keeps the journal reports,
// questions and restart requests the pages hand it.

#include "../../shell/stationenv.h"
#include "datafixture.h"

#include "core/env.h"
#include "qtx/spinner.h"
#include "store/fasndb.h"
#include "store/recexport.h"

#include <QLabel>
#include <QTemporaryDir>

#include <atomic>

namespace expfix {

// n results of `year` in its database of the environment, stamped on the
// given day, numbered from `first_sn` on.
inline void fill_year(int year, int n, const QDate &day, qint64 first_sn = 1)
{
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(env().DPO_DATABASE, year, FasnDbSetup::Sync);
    QList<SqlStmt> sts;
    const QString stamp = day.toString(S("yyyyMMdd")) + S(" 10:00:00");
    for (qint64 i = first_sn; i < first_sn + n; ++i)
        sts << sql_insert(S("data"), datafix::hist_row(i, 1, {{S("data_time"), stamp}}));
    dbi->execbatch(sts);
    dbi->close();
}

// The main window's busy overlay, over the facade, keeping what its labels
// showed: the centre text after each change, and the message of the last
// start.
class TextSpinner : public Spinner
{
public:
    explicit TextSpinner(QWidget *over) : Spinner(over, main_spinner_opts()) {}

    QStringList texts;
    QString msg;
    int stops = 0;
    void start(const QString &t, const QString &m) override
    {
        Spinner::start(t, m);
        msg = msg_label()->text();
    }
    void stop() override
    {
        Spinner::stop();
        ++stops;
    }
    void set_text(const QString &t) override
    {
        Spinner::set_text(t);
        texts << text_label()->text();
    }
};

class ExpAppWin : public datafix::BoxAppWin
{
public:
    ExpAppWin() { set_spinner(&spinner); }
    ~ExpAppWin() override { set_spinner(nullptr); }

    TextSpinner spinner{this};
    std::atomic_bool stop_flag{false};
    QStringList reports;
    QStringList questions;
    QList<MsgResultCb> question_cbs;
    QList<std::function<void()>> restarts;

    void export_fasn_recs(TaskReply<QString> reply, const QDate &sd, const QDate &ed,
                          const QString &fmt, std::function<void(qint64, qint64)> progress) override
    {
        calls << S("export_fasn_recs");
        ::export_fasn_recs(std::move(reply), sd, ed, fmt, std::move(progress), &stop_flag);
    }
    void report_fasn_recs_export(const QDate &sd, const QDate &ed, const QString &fmt,
                                 qint64 cnt) override
    {
        reports << S("recs %1 %2 %3 %4")
                       .arg(sd.toString(Qt::ISODate), ed.toString(Qt::ISODate), fmt)
                       .arg(cnt);
    }
    void report_app_conf_export(const QString &path, const std::optional<QString> &err) override
    {
        reports << S("export '%1'%2").arg(path, err ? S(" failed: ") + *err : QString());
    }
    void report_app_conf_imoprt(const QString &path, const std::optional<QString> &err) override
    {
        reports << S("import '%1'%2").arg(path, err ? S(" failed: ") + *err : QString());
    }
    void report_app_conf_reset(const std::optional<QString> &err) override
    {
        reports << S("reset%1").arg(err ? S(" failed: ") + *err : QString());
    }
    MsgBox *open_quesbox(const QString &msg, const QString &h, MsgResultCb cb,
                         const MsgBoxOpts &o) override
    {
        questions << msg;
        question_cbs << cb;
        return FakeAppWin::open_quesbox(msg, h, cb, o);
    }
    void request_restart(std::function<void()> action) override
    {
        calls << S("request_restart");
        restarts << action;
    }
};

} // namespace expfix
