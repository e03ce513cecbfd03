/*
 * Applies the step editor's rules to a whole step record without widgets. StepRules::shown_values
 * turns a stored step into the values the editor shows. fit_new and check each copy that record
 * and run one Walk over the copy: fit_new keeps the fitted copy, and check keeps only the
 * findings. The Walk reads the mode columns to learn which numeric fields are in use and visits
 * them in a fixed order. Each field's range may be derived from values visited before it, and the
 * field is either moved into that range or reported, with at most one finding per column.
 */
#include "views/frame/steprules.h"

#include "core/numfmt.h"
#include "store/recdefs.h"
#include "tooldata/units.h"
#include "views/frame/validators.h"

#include <QHash>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A numeric field of the step: its column, the glossary key of its name,
// whether it holds a real, and the unit its messages name (a torque field
// the ranges' torque unit, a percentage "%").
struct NumCol
{
    const char *col;
    const char *ent;
    bool real;
    // Torque adds the ranges' unit index to a range message and Percent adds "%"; either one
    // switches the key to ERR_VAL_RNG_U, while None keeps ERR_VAL_RNG.
    enum { None, Torque, Percent } unit;
};

// `real` decides both how text_of formats the stored value (fmt_real or a plain integer) and
// whether put stores a double or an llround-ed qint64.
constexpr NumCol TAR_TOR{"target_torque", "TAR_TOR", true, NumCol::Torque};
constexpr NumCol TAR_ANG{"target_angle", "TAR_ANG_U", false, NumCol::None};
constexpr NumCol JOINT_OFS{"torque_jointoffset", "TOR_JOINT_OFS", true, NumCol::Torque};
constexpr NumCol RD_SP{"step_rpm", "RD_SP_U", false, NumCol::None};
constexpr NumCol DELAY{"delay_time", "DELAY_TIME", true, NumCol::None};
constexpr NumCol TOR_WIN{"torque_win_target", "TOR_DIF_WIN", true, NumCol::Torque};
// The window target and its percentage share one name key, so only the unit ("%" here) tells their
// range messages apart.
constexpr NumCol TOR_WIN_PCT{"torque_win", "TOR_DIF_WIN", false, NumCol::Percent};
constexpr NumCol ANG_WIN{"angle_win_target", "ANG_DIF_WIN", false, NumCol::None};
constexpr NumCol ANG_WIN_PCT{"angle_win", "ANG_DIF_WIN", false, NumCol::Percent};
constexpr NumCol HI_TOR{"high_torque", "HI_TOR", true, NumCol::Torque};
constexpr NumCol LO_TOR{"low_torque", "LO_TOR", true, NumCol::Torque};
constexpr NumCol HI_ANG{"high_angle", "HI_ANG_U", false, NumCol::None};
constexpr NumCol LO_ANG{"low_angle", "LO_ANG_U", false, NumCol::None};
constexpr NumCol THRES_TOR{"threshold_torque", "THRES_TOR", true, NumCol::Torque};
constexpr NumCol THRES_ANG{"threshold_angle", "THRES_ANG_U", false, NumCol::None};
constexpr NumCol DS_TOR{"downshift_torque", "DS_TOR", true, NumCol::Torque};
constexpr NumCol DS_ANG{"downshift_angle", "DS_ANG_U", false, NumCol::None};
constexpr NumCol DS_SP{"downshift_speed", "DS_SP", false, NumCol::None};

// The fields in the order of the editor's form: findings are listed so.
const QStringList &form_order()
{
    // Every column a finding can carry is listed here, so the sort in run never meets an index of
    // -1.
    static const QStringList cols{
        QStringLiteral("step_name"),         QStringLiteral("target_torque"),
        QStringLiteral("target_angle"),      QStringLiteral("torque_jointoffset"),
        QStringLiteral("step_rpm"),          QStringLiteral("delay_time"),
        QStringLiteral("torque_win_target"), QStringLiteral("torque_win"),
        QStringLiteral("angle_win_target"),  QStringLiteral("angle_win"),
        QStringLiteral("high_torque"),       QStringLiteral("low_torque"),
        QStringLiteral("high_angle"),        QStringLiteral("low_angle"),
        QStringLiteral("threshold_torque"),  QStringLiteral("threshold_angle"),
        QStringLiteral("downshift_torque"),  QStringLiteral("downshift_angle"),
        QStringLiteral("downshift_speed")};
    return cols;
}

// The column whose refusal a derived range's source text names.
QString source_col(const QString &src_err)
{
    // A key not in this table gives an empty column, which no finding carries, so the refusal is
    // then always named at the dependent field.
    static const QHash<QString, QString> cols{
        {QStringLiteral("FIELD_OK_TAR_TOR_REQ"), QStringLiteral("target_torque")},
        {QStringLiteral("FIELD_OK_HI_TOR_REQ"), QStringLiteral("high_torque")},
        {QStringLiteral("FIELD_OK_WIN_TOR_REQ"), QStringLiteral("torque_win_target")},
        {QStringLiteral("FIELD_OK_WIN_TOR_PCT_REQ"), QStringLiteral("torque_win")},
        {QStringLiteral("FIELD_OK_TAR_ANG_REQ"), QStringLiteral("target_angle")},
        {QStringLiteral("FIELD_OK_HI_ANG_REQ"), QStringLiteral("high_angle")},
        {QStringLiteral("FIELD_OK_WIN_ANG_REQ"), QStringLiteral("angle_win_target")},
        {QStringLiteral("FIELD_OK_WIN_ANG_PCT_REQ"), QStringLiteral("angle_win")},
    };
    return cols.value(src_err);
}

DerivedRange fixed(const ValueRange &rng)
{
    // A range that follows no other field: the same range serves as the checked range and as the
    // typing filter, and there is no source error.
    return DerivedRange{rng, rng, QString()};
}

// The index a mode control shows for a stored value: the value when it
// names an item, else the first item (as the editor's load does).
qint64 shown_index(const Record &r, const char *col, qint64 count)
{
    // A null or missing value reads as 0. Out-of-range values also fall back to 0: with count 3, a
    // stored 5 or -1 both give index 0.
    const qint64 v = r.value(QString::fromLatin1(col)).toLongLong();
    return v >= 0 && v < count ? v : 0;
}

// One walk over the fields the step's modes enable, in the order in which
// the editor derives their ranges: each field is checked against its range
// (and, fitting, moved into it), and what it holds then serves the fields
// that follow it.
class Walk
{
public:
    // The record is held by reference and is edited in place only when `fit` is set; check and
    // fit_new therefore pass a copy.
    Walk(const StepRanges &r, Record &rec, bool fit) : m_r(r), m_rec(rec), m_fit(fit) {}

    QList<StepFinding> run();

private:
    QString text_of(const NumCol &c) const;
    void put(const NumCol &c, double v);
    // The field's value while it is valid; refusals are found unless `quiet`.
    StepSrc field(const NumCol &c, const DerivedRange &d, bool quiet = false);
    void find(const QString &col, const QString &err, const GlosValues &kw);
    void find_range(const NumCol &c, const QString &text, const ValueRange &rng);
    bool found(const QString &col) const;
    void check_name();

    const StepRanges &m_r;
    Record &m_rec;
    bool m_fit;
    // Findings in walk order until run sorts them; find keeps at most one per column.
    QList<StepFinding> m_out;
};

QString Walk::text_of(const NumCol &c) const
{
    const QVariant v = m_rec.value(QString::fromLatin1(c.col));
    // A null or absent value gives the empty text, which field reports as a required value rather
    // than a range error.
    if (v.isNull() || !v.isValid()) return QString();
    return c.real ? fmt_real(v.toDouble()) : QString::number(v.toLongLong());
}

void Walk::put(const NumCol &c, double v)
{
    const QString col = QString::fromLatin1(c.col);
    if (c.real)
        m_rec.insert(col, v + 0.0);
    else
        m_rec.insert(col, qint64(std::llround(v)));
}

bool Walk::found(const QString &col) const
{
    return std::any_of(m_out.cbegin(), m_out.cend(),
                       [&col](const StepFinding &f) { return f.col == col; });
}

void Walk::find(const QString &col, const QString &err, const GlosValues &kw)
{
    // The first finding for a column wins. The order of the checks in run therefore decides which
    // message a column shows; a cross-check after a range refusal adds nothing.
    if (!found(col)) m_out.append(StepFinding{col, err, kw});
}

void Walk::find_range(const NumCol &c, const QString &text, const ValueRange &rng)
{
    // The message gets the field's name key, the refused text as typed, and both range ends as the
    // range holds them.
    GlosValues kw{{QStringLiteral("vname"), QString::fromLatin1(c.ent)},
                  {QStringLiteral("val"), text},
                  {QStringLiteral("rng0"), rng.start()},
                  {QStringLiteral("rng1"), rng.end()}};
    QString err = QStringLiteral("ERR_VAL_RNG");
    if (c.unit == NumCol::Torque) {
        kw.insert(QStringLiteral("unit"), qint64(m_r.unit()));
        err = QStringLiteral("ERR_VAL_RNG_U");
    } else if (c.unit == NumCol::Percent) {
        kw.insert(QStringLiteral("unit"), QStringLiteral("%"));
        err = QStringLiteral("ERR_VAL_RNG_U");
    }
    find(QString::fromLatin1(c.col), err, kw);
}

StepSrc Walk::field(const NumCol &c, const DerivedRange &d, bool quiet)
{
    const QString col = QString::fromLatin1(c.col);
    const QString text = text_of(c);
    // There is no range, or it is not valid, because the field it derives from was refused. The
    // source's own finding already names the problem when that column is listed, so the error is
    // added here only when it is not.
    if (!d.rng || !d.rng->is_valid()) {
        // Its source is refused: named there, or here when the source's own
        // field is not in use.
        if (!quiet && !found(source_col(d.src_err))) find(col, d.src_err, {});
        return std::nullopt;
    }
    const ValueRange &rng = *d.rng;
    const double lo = rng.start().toDouble();
    const double hi = rng.end().toDouble();
    bool ok = false;
    // An empty or non-numeric text leaves ok false.
    const double v = text.toDouble(&ok);
    // A range whose ends crossed holds no value.
    const bool holds = lo <= hi;
    // Lying inside the range is not enough: the filter's validator must also accept the text. That
    // validator also limits the decimals and integer digits, so with 0 decimals a text like "5.5"
    // is refused.
    const bool in = ok && holds && rng.contains(v) &&
                    RangeNumValidator::state_of(text, d.filter.start(), d.filter.end(),
                                                d.filter.dp()) == QValidator::Acceptable;
    if (in) return v;
    if (m_fit && holds) {
        // With range 0..50, a stored 72.5 becomes 50. An empty or unparsable text takes the low
        // end, 0. A crossed range is never fitted and falls through to a finding.
        const double near = ok ? std::clamp(v, lo, hi) : lo;
        put(c, near);
        return near;
    }
    // In fit mode, findings of crossed ranges still collect here but fit_new discards them.
    if (!quiet) {
        if (text.isEmpty())
            find(col, QStringLiteral("FIELD_VN_REQUIRED"),
                 {{QStringLiteral("vname"), QString::fromLatin1(c.ent)}});
        else
            find_range(c, text, rng);
    }
    return std::nullopt;
}

// Runs in check mode only; the name is never fitted. An empty name is reported as required before
// the validator runs.
void Walk::check_name()
{
    QString name = m_rec.value(QStringLiteral("step_name")).toString();
    const GlosValues kw{{QStringLiteral("vname"), QStringLiteral("STEP_NAME")}};
    if (name.isEmpty()) {
        find(QStringLiteral("step_name"), QStringLiteral("FIELD_VN_REQUIRED"), kw);
        return;
    }
    int pos = 0;
    // validate takes non-const arguments, hence the local copy of the name and the unused
    // position.
    if (common_obj_name_validator()->validate(name, pos) != QValidator::Acceptable)
        find(QStringLiteral("step_name"), QStringLiteral("FIELD_VN_INVALID"), kw);
}

QList<StepFinding> Walk::run()
{
    const StepRanges &r = m_r;
    // The target box shows Angle for a type that names none.
    const bool tor = TAR_TYPES.from_int(m_rec.value(QStringLiteral("target_type")).toLongLong()) ==
                     TarType::TAR_TYPE_TOR;
    // A true value selects the window fields; any other value selects the high/low fields instead.
    const bool win = m_rec.value(QStringLiteral("monitoring_mode")).toLongLong() == 0;
    const bool stop = shown_index(m_rec, "monitoring_angle", qint64(ANG_MONS.size())) != 0;
    const auto thres =
        THRES_MODES.from_int(shown_index(m_rec, "threshold_mode", qint64(THRES_MODES.size())));
    const auto ds =
        DS_MODES.from_int(shown_index(m_rec, "downshift_mode", qint64(DS_MODES.size())));
    // Angle fields are in use with an angle target, or with a torque target when the angle monitor
    // shown is not the first item.
    const bool angles = !tor || stop;

    if (!m_fit) check_name();
    // Exactly one of t and a is set, and the other stays empty. Both are passed on to the derived
    // ranges below, which pick the one their mode uses.
    const StepSrc t = tor ? field(TAR_TOR, fixed(r.rng_tor())) : StepSrc();
    const StepSrc a = tor ? StepSrc() : field(TAR_ANG, fixed(RNG_TAR_ANG));
    // Speed and delay have fixed ranges and feed nothing, so their results are dropped.
    field(RD_SP, fixed(r.rng_sp()));
    field(DELAY, fixed(RNG_STEP_DELAY));

    // A window target that follows the target is held to the target's range
    // but not in use on its own: only what hangs on it can be refused.
    StepSrc w, p, v, q;
    if (win) {
        // w still feeds the percentage's derived range. A refused torque-target window therefore
        // shows up as the percentage's source error, not as its own finding.
        w = field(TOR_WIN, fixed(r.rng_tor()), tor);
        p = field(TOR_WIN_PCT, r.tor_win_pct(w));
        if (angles) {
            v = field(ANG_WIN, fixed(RNG_TAR_ANG), !tor);
            q = field(ANG_WIN_PCT, r.ang_win_pct(v));
        }
    }
    StepSrc ht, ha;
    if (!win) {
        const HiLoRanges tr = r.hilo_torques(tor, t);
        ht = field(HI_TOR, tr.high);
        const StepSrc lt = field(LO_TOR, tr.low);
        // The torque gap is compared only for an angle target, and only when both values passed
        // their own ranges.
        if (!tor && ht && lt) {
            const StepRanges::Gap gap = r.torque_gap(text_of(HI_TOR), text_of(LO_TOR));
            // Fitting any bad gap lowers the low to high minus the minimum gap, or raises the high
            // instead when that would go below 0. Example with a gap of 0.5: high 10 gives low
            // 9.5, while high 0.2 and low 0.1 give high 0.6.
            if (gap != StepRanges::Gap::Ok && m_fit) {
                const double low = *ht - r.min_delta_tor();
                if (low >= 0)
                    put(LO_TOR, fround(low, r.dp()));
                else
                    put(HI_TOR, fround(*lt + r.min_delta_tor(), r.dp()));
            } else if (gap == StepRanges::Gap::HighBelowLow) {
                find(QStringLiteral("high_torque"), QStringLiteral("FIELD_TOR_HI_MUST_GT_LO"), {});
                // A refused high is cleared, so the joint offset and threshold ranges derived from
                // it report a source error instead of using it.
                ht.reset();
            } else if (gap == StepRanges::Gap::TooClose) {
                find(QStringLiteral("high_torque"), QStringLiteral("FIELD_TOR_LO_HI_TOO_CLOSE"),
                     {{QStringLiteral("val"), r.min_delta_tor_text()}});
                ht.reset();
            }
        }
        if (angles) {
            const HiLoRanges ar = r.hilo_angles(tor, a);
            ha = field(HI_ANG, ar.high);
            const StepSrc la = field(LO_ANG, ar.low);
            // Angle order is enforced only for a torque target with the angle monitor on. Fitting
            // makes low equal to high.
            if (tor && stop && ha && la && *ha < *la) {
                if (m_fit) {
                    put(LO_ANG, *ha);
                } else {
                    find(QStringLiteral("high_angle"), QStringLiteral("FIELD_ANG_HI_LESS_LO"), {});
                    ha.reset();
                }
            }
        }
    }
    // The joint offset's range follows whichever of target, high or window values the modes made
    // active.
    field(JOINT_OFS, r.joint_offset(tor, win, t, ht, w, p));
    if (thres == ThresMode::THRES_MODE_TOR)
        field(THRES_TOR, r.bounded_torque(tor, win, t, ht, w, p));
    else if (thres == ThresMode::THRES_MODE_ANG)
        field(THRES_ANG, r.thres_angle(tor, win, stop, a, ha, v, q));
    if (ds == DsMode::DS_MODE_TOR)
        field(DS_TOR, r.bounded_torque(tor, win, t, ht, w, p));
    else if (ds == DsMode::DS_MODE_ANG)
        field(DS_ANG, fixed(RNG_DS_ANG));
    // The downshift speed is checked whenever a downshift mode is present and not off, whatever
    // its kind.
    if (ds && ds != DsMode::DS_MODE_OFF) field(DS_SP, fixed(r.rng_sp()));

    // Each column has at most one finding, so this only reorders the findings into the form's
    // order.
    std::stable_sort(m_out.begin(), m_out.end(), [](const StepFinding &x, const StepFinding &y) {
        return form_order().indexOf(x.col) < form_order().indexOf(y.col);
    });
    return m_out;
}

} // namespace

Record StepRules::shown_values(const Record &step, int unit)
{
    Record rec = step;
    // Any unit that is_tor_unit rejects falls back to N.m, both for the page and for the record.
    const int u = is_tor_unit(unit) ? unit : TOR_UNIT_NM;
    const QVariant stored_unit = rec.value(QStringLiteral("torque_unit"));
    qint64 rec_unit = stored_unit.isNull() ? TOR_UNIT_NM : stored_unit.toLongLong();
    if (!is_tor_unit(rec_unit)) rec_unit = TOR_UNIT_NM;
    // A missing torque_unit forces the pass even when the page is in N.m, so that torque_unit is
    // written and the values pass through conv_tor.
    if (rec_unit != u || stored_unit.isNull()) {
        static const QStringList cols{
            QStringLiteral("target_torque"),       QStringLiteral("torque_jointoffset"),
            QStringLiteral("torque_win_target"),   QStringLiteral("high_torque"),
            QStringLiteral("low_torque"),          QStringLiteral("threshold_torque"),
            QStringLiteral("downshift_torque"),    QStringLiteral("tapping_target_torque"),
            QStringLiteral("tapping_high_torque"), QStringLiteral("tapping_low_torque")};
        for (const QString &col : cols) {
            const QVariant v = rec.value(col);
            // Absent columns stay absent instead of becoming 0.
            if (!v.isNull() && v.isValid())
                rec.insert(col, conv_tor(v.toDouble(), int(rec_unit), u));
        }
        rec.insert(QStringLiteral("torque_unit"), qint64(u));
    }
    // Runs after conversion, so the sign applies to the converted offset. A missing offset then
    // becomes 0.0, and adding 0.0 keeps an offset of 0 from turning into -0.
    if (SIGNS.from_int(rec.value(QStringLiteral("offset_direction")).toLongLong()) !=
        Sign::SIGN_PLUS)
        rec.insert(QStringLiteral("torque_jointoffset"),
                   -rec.value(QStringLiteral("torque_jointoffset")).toDouble() + 0.0);
    return rec;
}

Record StepRules::fit_new(const Record &shown) const
{
    Record rec = shown;
    // The findings of the fitting walk are discarded; only the moved values matter.
    Walk(m_r, rec, true).run();
    return rec;
}

QList<StepFinding> StepRules::check(const Record &shown) const
{
    Record rec = shown;
    // The copy keeps the caller's record untouched, since Walk writes through its reference.
    return Walk(m_r, rec, false).run();
}
