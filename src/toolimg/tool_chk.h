#pragma once
// Holds a tool's settings, sequences and steps against one tool's limits
// (speed range, torque range, master downshift speed) before anything is
// written into a tool, and when a tool image is loaded. It never refuses or
// changes a record: every violation becomes an entry, rendered later as
// (place, message) pairs in the language current at that time.
// GUI thread; each owner keeps its own instance.

#include "core/error.h"
#include "core/record.h"
#include "core/strfmt.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>

// A record the checker cannot read: a missing or non-numeric field, or
// limits not set before the first check.
class ToolChkError : public TavoError
{
public:
    using TavoError::TavoError;
};

// One finding.
struct ChkErr
{
    std::optional<qint64> seq_id;  // none for an entry about the tool itself
    std::optional<qint64> step_id; // set for an entry about a step
    QString ent;                   // tool entries: glossary key of the checked setting
    QString err;                   // glossary key of the message
    // Values of the message's placeholders: vname and vname2 hold glossary
    // keys, unit a torque-unit index, the rest numbers (val2 of the
    // downshift rule a text).
    GlosValues kw;

    bool operator==(const ChkErr &o) const = default;
};
using ChkErrs = QList<ChkErr>;

// A tool's limits as the tool reports them: speeds in rpm, torques in cN.m,
// the master downshift speed in per cent of the highest speed.
struct ToolSpecs
{
    qint64 min_sp = 0;
    qint64 max_sp = 0;
    qint64 min_tor = 0;
    qint64 max_tor = 0;
    qint64 ds_sp_pct = 0;
};

// The master downshift speed of a tool: `pct` per cent of its highest
// speed, rounded to the nearest rpm with halves away from zero (1,250 rpm at
// 33 % gives 413). The checker tests the last step against it, and every
// place that shows it uses it.
qint64 master_ds_speed(double max_sp, double pct);

class ToolChecker
{
public:
    ToolChecker();

    // Forgets the current sequence and step and starts an empty entry list;
    // test mode, unit and limits stay.
    void clear();
    // Test mode: every rule a record reaches reports its entry whatever the values.
    void set_test(bool test = true);
    bool test() const { return m_test; }

    // The unit of the check and the tool's limits. The two torques are
    // converted from cN.m to `tor_unit` (rounded to its decimals); in cN.m
    // they stay the tool's whole numbers. An invalid unit throws UnitError.
    void set_specs(int tor_unit, const ToolSpecs &specs);
    int tor_unit() const { return m_tor_unit; }
    // The five limits as checked: speeds whole, torques in tor_unit (whole in
    // cN.m), the downshift per cent whole. Empty before set_specs.
    QVariantList specs() const;

    // Tool record: torque_filter, torque_unit.
    void verify_tool(const Record &r);
    // Sequence record: sequence_id, rev_rpm, rev_cnt_mode, rev_threshold_torque, torque_unit.
    void verify_seq(const Record &r);
    // Step record: step_id, step_rpm, target_type, monitoring_mode,
    // target_torque, high_torque, torque_win_target, torque_win,
    // torque_jointoffset, offset_direction, torque_unit. The step whose
    // step_id equals `tot_steps` is the last step of its sequence.
    void verify_step(const Record &r, qint64 tot_steps);

    void put_err(const QString &err, const GlosValues &kw);
    void put_ent_err(const QString &ent, const QString &err, const GlosValues &kw);

    const ChkErrs &errs() const { return m_errs; }
    std::optional<qint64> chk_seqid() const { return m_seqid; }
    std::optional<qint64> chk_stepid() const { return m_stepid; }

    // (place, message) for each entry of `errs`, or of the checker's own
    // entries when `errs` is empty.
    QList<std::pair<QString, QString>> dump_errs(const ChkErrs &errs = {}) const;

private:
    struct Limits
    {
        QVariant min_sp, max_sp, min_tor, max_tor, ds; // as shown in messages
        double sp0 = 0, sp1 = 0, q0 = 0, q1 = 0, ds_pct = 0;
    };

    const Limits &limits() const;
    // A torque of `r` in the unit of the check.
    double torque(const Record &r, const QString &key) const;
    // Rounded to the decimals of the unit of the check (never -0).
    double round_tor(double v) const;

    bool m_test = false;
    int m_tor_unit = -1;
    std::optional<Limits> m_limits;
    std::optional<qint64> m_seqid;
    std::optional<qint64> m_stepid;
    ChkErrs m_errs;
};
