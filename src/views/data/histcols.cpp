/*
 * Holds the history table's column and field-switch tables and turns stored result rows into cell
 * values and curve snapshots. HIST_COLS is indexed by HistCol and names each column's stored
 * column, which hist_row_index looks up in fasn_row_cols to find the value's position in a row.
 * hist_cell and hist_code_text turn those values into cells and keep the stored code of direction,
 * unit and error cells, so their text can be remade on a language change. open_hist_curve checks a
 * row, reads its curve files and builds the FasnStat the curve page draws.
 */
#include "views/data/histcols.h"

#include "core/textlit.h"

#include "core/lang.h"
#include "store/curvefile.h"
#include "store/fasnrec.h"
#include "store/recdefs.h"
#include "tooldata/msgcode.h"
#include "tooldata/units.h"

#include <cmath>

namespace {

constexpr Qt::Alignment L = Qt::AlignLeft;
constexpr Qt::Alignment R = Qt::AlignRight;
constexpr Qt::Alignment C = Qt::AlignHCenter;

// Torques of a stored row are reals in the row's unit; the curve page takes
// them as whole numbers x 10000, as a tool reports them.
qint64 raw_torque(const QVariant &v)
{
    // Example: 1.25 in the row gives 12500; a NULL or non-numeric value reads as 0.
    const double x = v.toDouble() * 10000.0;
    // Infinite, NaN and values beyond 9e15 give 0, keeping the rounding inside qint64's range.
    if (!std::isfinite(x) || std::fabs(x) > 9e15) return 0;
    return fround_int(x);
}

QVariantHash escaped(const Record &vals)
{
    // Each value's string form is HTML-escaped, because the error text it fills is rich text.
    QVariantHash out;
    for (const auto &[key, value] : vals)
        out.insert(key, value.toString().toHtmlEscaped());
    return out;
}

} // namespace

// Entries follow HistCol order, so HIST_COLS[c] describes column c; a null sort kind marks a
// column that is not sorted.
const std::array<HistColDef, COL_CNT> HIST_COLS = {{
    {"NO.", C, 136, "value", "system_sn"},
    {"TBL_DATA_SN", R, 136, "value", "data_sn"},
    {"DATA_DT", L, 166, "value", "data_time"},
    {"JOB_NAME", L, 180, "natsort", "job_name"},
    {"SEQ_NAME", L, 180, nullptr, "sequence_name"},
    {"TOOL_NAME", L, 280, "natsort", "tool_name"},
    {"STEP_ID", C, 88, nullptr, "step_id"},
    {"FINAL_TIME", R, 102, nullptr, "fasten_time"},
    {"DIRs", C, 88, nullptr, "tool_direction"},
    {"TORQUE", R, 114, nullptr, "fasten_torque"},
    {"TOR_UNIT_S", R, 94, nullptr, "torque_unit"},
    {"STEP_ANGs_U", R, 114, nullptr, "fasten_angle"},
    {"TOT_ANGs_U", R, 114, nullptr, "total_angle"},
    {"TRCNT", R, 72, nullptr, "last_screw_count"},
    {"TOTAL", R, 72, nullptr, "max_screw_count"},
    {"STATUS", L, 88, nullptr, "fasten_status"},
    {"ERRMSG", L, 184, nullptr, "error_message"},
    {"BARCODE", L, 200, nullptr, "barcode"},
    {"SP", R, 88, nullptr, "rpm"},
    {"TAR_TORs", R, 124, nullptr, "target_torque"},
    {"TAR_ANGs_U", R, 124, nullptr, "target_angle"},
    {"HI_TOR", R, 124, nullptr, "high_torque"},
    {"LO_TOR", R, 124, nullptr, "low_torque"},
    {"HI_ANG_U", R, 124, nullptr, "high_angle"},
    {"LO_ANG_U", R, 124, nullptr, "low_angle"},
    {"THR_TOR", R, 124, nullptr, "threshold_torque"},
    {"THR_ANG_U", R, 124, nullptr, "threshold_angle"},
    {"DSs_TOR", R, 124, nullptr, "downshift_torque"},
    {"DSs_ANG_U", R, 124, nullptr, "downshift_angle"},
    {"DSs_SP", R, 104, nullptr, "downshift_speed"},
}};

// Entry i switches column FIXED_COLS + i: job_name is column 3 (C_JN), direction column 8 (C_DIR),
// downshfit_speed column 29 (C_DS_SP).
const std::array<HistField, HIST_FIELD_CNT> HIST_FIELDS = {{
    {"job_name", "JOB_NAME"},
    {"sequence_name", "SEQX_NAME"},
    {"tool_name", "TOOL_NAME"},
    {"step_id", "STEP_ID"},
    {"final_time", "FINAL_TIME"},
    {"direction", "DIR"},
    {"torque", "TORQUE"},
    {"unit", "TOR_UNIT"},
    {"step_angle", "STEP_ANG"},
    {"total_angle", "TOT_ANG"},
    {"count", "TRCNT"},
    {"total_count", "TOTCNT"},
    {"status", "STATUS"},
    {"error_message", "ERRMSG"},
    {"barcode", "BARCODE"},
    {"rundown_speed", "RD_SP"},
    {"target_torque", "TAR_TOR"},
    {"target_angle", "TAR_ANG"},
    {"high_torque", "HI_TOR"},
    {"low_torque", "LO_TOR"},
    {"high_angle", "HI_ANG"},
    {"low_angle", "LO_ANG"},
    {"threshold_torque", "THRES_TOR"},
    {"threshold_angle", "THRES_ANG"},
    {"downshfit_torque", "DS_TOR"},
    {"downshfit_angle", "DS_ANG"},
    {"downshfit_speed", "DS_SP"},
}};

// Indexed by the DATA_SEL_* values.
const std::array<const char *, 3> DATA_SELS = {"DATA_SEL_ALL", "DATA_SEL_OK", "DATA_SEL_NG"};

QList<qint64> data_sel_sts(int idx)
{
    // OK keeps the three OK statuses; NG keeps ST_NG and ST_NS.
    switch (idx) {
    case DATA_SEL_OK:
        return {ST_OK, ST_OK_SEQ, ST_OK_JOB};
    case DATA_SEL_NG:
        return {ST_NG, ST_NS};
    default:
        return {};
    }
}

QString hist_code_text(int col, const QVariant &org)
{
    if (!org.isValid() || org.isNull()) return {};
    const qint64 code = org.toLongLong();
    switch (col) {
    case C_DIR:
        // Any non-zero direction code reads as counter-clockwise, 0 as clockwise.
        return fent(code != 0 ? S("DIR_CCW") : S("DIR_CW"));
    case C_UNIT:
        // An index past the unit table (a file from elsewhere) is shown as
        // it is, never looked up.
        if (!is_tor_unit(code)) return S("Unit(%1)").arg(code);
        return fent(QString::fromLatin1(TOR_UNITS[size_t(code)]));
    case C_ERR:
        return fent_errmsg(code);
    default:
        return org.toString();
    }
}

HistCell hist_cell(int col, const QVariant &raw)
{
    switch (col) {
    case C_DIR:
    case C_UNIT:
    case C_ERR:
        // The raw value is kept as the org, so the text can be remade from it later.
        return {hist_code_text(col, raw), raw};
    case C_ST:
        // A status cell shows get_stcode's result for the code and keeps no org; a NULL or invalid
        // value stays empty.
        if (raw.isNull() || !raw.isValid()) return {QVariant(), std::nullopt};
        return {get_stcode(raw.toLongLong()), std::nullopt};
    default:
        return {raw, std::nullopt};
    }
}

int hist_row_index(int col)
{
    // Built once, on the first call, from the names fasn_row_cols gives then; a name it lacks maps
    // to -1.
    static const std::array<int, COL_CNT> idx = [] {
        std::array<int, COL_CNT> out{};
        const QStringList &cols = fasn_row_cols();
        for (int c = 0; c < COL_CNT; ++c)
            out[size_t(c)] = int(cols.indexOf(QLatin1String(HIST_COLS[size_t(c)].rec_col)));
        return out;
    }();
    // A column outside 0 to COL_CNT - 1 also gives -1, which callers treat as having no value.
    return col >= 0 && col < COL_CNT ? idx[size_t(col)] : -1;
}

QVariantList fasn_row_of(const Record &rec)
{
    const QStringList &cols = fasn_row_cols();
    QVariantList row;
    row.reserve(cols.size());
    for (const QString &c : cols)
        row.append(rec.value(c));
    return row;
}

bool row_has_curve(const QVariantList &row)
{
    if (row.size() < FASN_ROW_COLS) return false;
    // The rate index is the row's last stored column.
    const QVariant &sr = row.at(FASN_ROW_COLS - 1);
    return sr.isValid() && !sr.isNull();
}

HistCurve open_hist_curve(const QVariantList &row, const QString &curve_root,
                          const QString &device_name, int vscrl_pos)
{
    HistCurve out;
    const QStringList &cols = fasn_row_cols();
    // Looks a value up by column name; a name not in fasn_row_cols, or past the row's end, gives
    // an invalid QVariant.
    const auto val = [&](const char *name) {
        const qsizetype i = cols.indexOf(QLatin1String(name));
        return i >= 0 && i < row.size() ? row.at(i) : QVariant();
    };
    // The curve page converts torques from the row's unit and draws at the
    // row's interval: a row naming neither correctly cannot be drawn.
    const QVariant unit = val("torque_unit");
    // row.value does not index past a short row, which is rejected just below.
    const std::optional<double> rate = curve_rate_ms(row.value(FASN_ROW_COLS - 1));
    if (row.size() < FASN_ROW_COLS || !rate || unit.isNull() || !is_tor_unit(unit.toLongLong())) {
        out.error = fent(S("REC_ERROR"));
        return out;
    }
    const qint64 dsn = val("system_sn").toLongLong();
    const CurveImport curve = import_curve_data(curve_root, dsn, row, device_name);
    if (!curve.ok()) {
        // The import's error key becomes the text, filled with its values after escaping.
        out.error = fent(curve.error_key, escaped(curve.error_vals));
        return out;
    }

    FasnStat st;
    st.tool_sn = val("tool_sn").toString();
    st.tool_text = val("tool_name").toString();
    st.tor_unit = unit.toLongLong();
    // The file's own times: a tool sampling more coarsely than the station
    // asked has its points further apart than the row's rate says.
    st.curve_sr = curve.interval_ms > 0 ? curve.interval_ms : *rate;
    st.curve_time = 0;
    // The chunks are copied into a new shared buffer held by the snapshot.
    st.done_curve_rawdata = std::make_shared<CurveChunks>(curve.chunks);
    Record d;
    d.insert(S("system_sn"), val("system_sn"));
    // The row's storing time is passed on under the key db_ttag.
    d.insert(S("db_ttag"), val("data_time"));
    for (const char *k : {"job_id", "sequence_id", "step_id", "fasten_status", "downshift_angle",
                          "downshift_speed", "high_angle", "low_angle"})
        d.insert(S(k), val(k));
    // The three torque limits go from real row values to the tool's whole-number form; for
    // example, 1.5 becomes 15000.
    for (const char *k : {"downshift_torque", "high_torque", "low_torque"})
        d.insert(S(k), raw_torque(val(k)));
    // HistList reads system_sn and _vscrl_pos back from this record when the curve page returns,
    // to reselect the row and restore the scroll.
    d.insert(S("_vscrl_pos"), vscrl_pos);
    st.fasn_data = d;
    out.stat = std::move(st);
    return out;
}
