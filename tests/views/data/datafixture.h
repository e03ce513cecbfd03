#pragma once
// What the data-page tests share: a year of stored results and curve files
// in a temporary folder, stored rows made from a few named values, and a
// facade that keeps the texts of its boxes and where it was sent.

#include "../live/livefixture.h"

#include "store/curvefile.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/store.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>

namespace datafix {

constexpr int kYear = 2030;

// A stored result: every column of the row, the named ones as given.
inline Record hist_row(qint64 data_sn, qint64 status, const Record &over = {})
{
    Record r;
    for (const QString &c : fasn_row_cols().mid(1))
        r.insert(c, QVariant());
    const Record base{
        {S("data_sn"), data_sn},
        {S("data_time"), S("20300102 03:04:%1").arg(data_sn % 60, 2, 10, QChar(u'0'))},
        {S("device_type"), qint64(10)},
        {S("device_id"), qint64(1)},
        {S("tool_type"), S("MX-12")},
        {S("tool_sn"), S("SN0001")},
        {S("tool_name"), S("Tool 1")},
        {S("job_id"), qint64(1)},
        {S("job_name"), S("JOB-1")},
        {S("sequence_id"), qint64(2)},
        {S("sequence_name"), S("SEQ-2")},
        {S("step_id"), qint64(1)},
        {S("fasten_torque"), 1.5},
        {S("torque_unit"), qint64(1)},
        {S("fasten_time"), 0.25},
        {S("fasten_angle"), qint64(360)},
        {S("total_angle"), qint64(720)},
        {S("last_screw_count"), qint64(1)},
        {S("max_screw_count"), qint64(4)},
        {S("fasten_status"), status},
        {S("error_message"), qint64(0)},
        {S("tool_direction"), qint64(0)},
        {S("rpm"), qint64(300)},
        {S("high_torque"), 2.5},
        {S("low_torque"), 1.0},
        {S("high_angle"), qint64(900)},
        {S("low_angle"), qint64(100)},
        {S("downshift_torque"), 0.8},
        {S("downshift_angle"), qint64(0)},
        {S("downshift_speed"), qint64(0)}};
    r.update(base);
    r.update(over);
    return r;
}

// The year's database and the curve folder in a temporary folder, set into
// the store; taken out again at the end.
class FasnYear
{
public:
    FasnYear()
    {
        Store &st = store();
        {
            // A year set up by an earlier fixture lies in another folder.
            QMutexLocker lock(&st.fasndb_guard.fasndb_synced_mutex);
            st.fasndb_guard.fasndb_synced.clear();
        }
        st.fasn_db_dir = m_dir.path();
        st.curve_dir = QDir(m_dir.path()).filePath(S("graph"));
        st.fasn_db =
            std::make_unique<FasnDbConn>(st.fasndb_guard, m_dir.path(), [] { return kYear; });
        st.device.insert(S("device_name"), S("DEVICE"));
    }
    ~FasnYear()
    {
        Store &st = store();
        st.close_fasn_dbi();
        st.fasn_db.reset();
        st.fasn_db_dir.clear();
        st.curve_dir.clear();
    }

    QString path() const { return m_dir.path(); }
    QString curve_root() const { return store().curve_folder(); }

    // Stores the rows in one transaction; their serials.
    QList<qint64> add(const QList<Record> &rows)
    {
        Dbi &dbi = store().acquire_fasn_dbi();
        QList<SqlStmt> sts;
        for (const Record &r : rows)
            sts << sql_insert(S("data"), r);
        dbi.execbatch(sts);
        // Row ids follow one another in a table nothing was deleted from.
        const qint64 last = dbi.last_insert_rowid();
        QList<qint64> sns;
        for (qint64 sn = last - rows.size() + 1; sn <= last; ++sn)
            sns << sn;
        return sns;
    }
    qint64 add(const Record &row) { return add(QList<Record>{row}).first(); }

    // n rows; row i (from 1) made by `make`.
    QList<qint64> add_many(int n, const std::function<Record(int)> &make)
    {
        QList<Record> rows;
        for (int i = 1; i <= n; ++i)
            rows << make(i);
        return add(rows);
    }

    // The stored row of a serial, as the page holds it.
    static QVariantList stored(qint64 sn)
    {
        return store()
            .acquire_fasn_dbi()
            .fetchone_list(SqlStmt(S("select * from data where system_sn=?"), {sn}))
            .value_or(QVariantList());
    }

    // Writes the curve file of a stored row as the station does after
    // storing it: `tool_rate` is the tool's own interval (0: 0.5 ms).
    static QString write_curve(qint64 sn, const QList<QByteArray> &chunks, int tool_rate = 1)
    {
        const QVariantList row = stored(sn);
        const QStringList &cols = fasn_row_cols();
        const auto val = [&](const char *c) { return row.at(cols.indexOf(S(c))); };
        CurveFileJob job;
        job.curve_root = store().curve_folder();
        job.tool_name = val("tool_name").toString();
        QString ttag = val("data_time").toString();
        ttag.remove(QLatin1Char(' ')).remove(QLatin1Char(':'));
        job.fname = curve_file_stem(val("tool_sn").toString(), ttag,
                                    store().device.value(S("device_name")).toString(), sn,
                                    *curve_rate_tag(val("datalog_frequency")));
        job.torque_unit = qint64(1);
        job.tool_sample_rate = qint64(tool_rate);
        job.chunks = chunks;
        job.station_rate_ms = *curve_rate_ms(val("datalog_frequency"));
        QString err;
        const auto path = export_curve_data(job, &err);
        return path.value_or(QString());
    }

private:
    QTemporaryDir m_dir;
};

// n curve points of step 1 with rising torque, in one chunk.
inline QByteArray curve_points(int n, int step = 1)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += livefix::curve_point(step, i, quint32(1000 + 100 * i), 10 * i, 300, 5 * i);
    return b;
}

// A facade that keeps what the pages asked of it.
class BoxAppWin : public FakeAppWin
{
public:
    QStringList infos, errors, error_heads;
    QList<MsgResultCb> info_cbs;
    QStringList routes;
    QList<QVariant> route_args;
    QList<FasnStatPtr> curves;
    QList<Record> datafields_saved;
    bool datafields_fail = false;

    MsgBox *open_infobox(const QString &msg, const QString &h, int t, MsgResultCb cb,
                         const MsgBoxOpts &o) override
    {
        infos << msg;
        info_cbs << cb;
        return FakeAppWin::open_infobox(msg, h, t, cb, o);
    }
    MsgBox *open_errbox(const QString &msg, const QString &h, int t, MsgResultCb cb,
                        const MsgBoxOpts &o) override
    {
        errors << msg;
        error_heads << h;
        return FakeAppWin::open_errbox(msg, h, t, cb, o);
    }
    void goto_page(const QString &route, const QVariant &args) override
    {
        routes << route;
        route_args << args;
        FakeAppWin::goto_page(route, args);
    }
    void goto_curve_page(const FasnStatPtr &st) override
    {
        curves << st;
        FakeAppWin::goto_curve_page(st);
    }
    bool update_datafields(const Record &fields) override
    {
        FakeAppWin::update_datafields(fields);
        if (datafields_fail) {
            open_errbox(S("write failed"), {}, 0, {}, {});
            return false;
        }
        store().datafield.update(fields);
        datafields_saved << fields;
        return true;
    }
};

} // namespace datafix
