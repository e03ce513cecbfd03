#pragma once
// The history list's table: its 30 columns, the 27 history field switches
// that show or hide columns 3 to 29, the status filters, the texts of its
// cells, and what opening a stored row's curve gives the curve page.
// Constant tables any thread; the texts follow the current language and
// are made on the GUI thread.

#include "core/record.h"
#include "store/fasnstat.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <array>
#include <optional>

// Rows loaded and most rows held.
inline constexpr int HIST_ROWS = 100;

enum HistCol : int {
    C_SN,
    C_DSN,
    C_DT,
    C_JN,
    C_QN,
    C_TN,
    C_STEP_ID,
    C_TM,
    C_DIR,
    C_Q,
    C_UNIT,
    C_STEP_ANG,
    C_TOT_ANG,
    C_CNT,
    C_TOT,
    C_ST,
    C_ERR,
    C_BC,
    C_SP,
    C_TQ,
    C_TA,
    C_HQ,
    C_LQ,
    C_HA,
    C_LA,
    C_THR_TOR,
    C_THR_ANG,
    C_DS_TOR,
    C_DS_ANG,
    C_DS_SP,
    COL_CNT
};

// The first three columns are always shown; column FIXED_COLS + i follows
// switch i.
inline constexpr int FIXED_COLS = 3;
inline constexpr int HIST_FIELD_CNT = COL_CNT - FIXED_COLS;

// One column: header key, alignment, width, sort kind (none: no sort) and
// the stored column it shows.
struct HistColDef
{
    const char *key;
    Qt::Alignment align;
    int width;
    const char *sort;
    const char *rec_col;
};
extern const std::array<HistColDef, COL_CNT> HIST_COLS;

// One history field switch: its name in the settings row (three keep the
// spelling "downshfit") and the key of its check box.
struct HistField
{
    const char *name;
    const char *ent;
};
extern const std::array<HistField, HIST_FIELD_CNT> HIST_FIELDS;

// Status filters; their names are also the keys of the filter's items.
inline constexpr int DATA_SEL_ALL = 0;
inline constexpr int DATA_SEL_OK = 1;
inline constexpr int DATA_SEL_NG = 2;
extern const std::array<const char *, 3> DATA_SELS;
// The statuses a filter keeps; empty for All (and for an unknown filter).
QList<qint64> data_sel_sts(int idx);

// What a cell holds: the value it sorts by and shows, and for the
// direction, unit and error cells the stored value its text is made from.
struct HistCell
{
    QVariant value;
    std::optional<QVariant> org;
};
// The cell of column `col` for the stored value `raw`.
HistCell hist_cell(int col, const QVariant &raw);
// The text of a direction, unit or error cell for its stored value; NULL
// gives the empty text.
QString hist_code_text(int col, const QVariant &org);

// The 60 values of a stored row (system_sn first) from the record the
// facade's signal carries; columns it lacks are NULL.
QVariantList fasn_row_of(const Record &rec);
// Where each column's value lies in a stored row.
int hist_row_index(int col);
// A stored row has a curve exactly when its rate index is not NULL.
bool row_has_curve(const QVariantList &row);

// Reading a row's curve for the curve page: the snapshot, or the error
// text to show (rich text: names from the row are escaped).
struct HistCurve
{
    std::optional<FasnStat> stat;
    QString error;
};
// `vscrl_pos` is the list's scroll position, handed back on Close.
HistCurve open_hist_curve(const QVariantList &row, const QString &curve_root,
                          const QString &device_name, int vscrl_pos);
