/*
 * Runs a ToolChecker over a loaded image, set up with the image's own torque unit and spec limits.
 * The settings block's display filter is checked as the tool entry, then each job's sequences and
 * steps as a numbered entry. Checker and findings reach the image only at the end, so a throw
 * leaves it unchanged.
 */
#include "toolimg/timg_check.h"

#include "core/textlit.h"

#include "core/numfmt.h"
#include "tooldata/units.h"

namespace {

// A missing or non-integer settings field throws with its name instead of reading as zero.
qint64 id1_int(const Record &id1, const char *key)
{
    const QVariant v = id1.value(S(key));
    if (!is_integer_variant(v))
        throw TimgError(QStringLiteral("settings block lacks the field '%1'").arg(S(key)));
    return v.toLongLong();
}

} // namespace

void check_timg_jobs(ToolImage &img)
{
    const qint64 unit = id1_int(img.id1, "Torque_Unit");
    if (!is_tor_unit(unit))
        throw TimgError(QStringLiteral("settings block Torque_Unit %1 out of range (0..%2)")
                            .arg(unit)
                            .arg(MAX_TOR_UNITS - 1));
    auto spec = [&](const char *key) {
        const QVariant v = img.spec.value(S(key));
        if (!is_integer_variant(v))
            throw TimgError(QStringLiteral("spec record lacks the field '%1'").arg(S(key)));
        return v.toLongLong();
    };
    ToolSpecs specs;
    specs.min_sp = spec("min_sp");
    specs.max_sp = spec("max_sp");
    specs.min_tor = spec("min_tor");
    specs.max_tor = spec("max_tor");
    specs.ds_sp_pct = spec("ds_sp_pct");

    auto chk = std::make_shared<ToolChecker>();
    chk->set_specs(static_cast<int>(unit), specs);

    QList<TimgFinding> errs;
    // Torque_Disp_Filter is divided by 1000 and rounded to 3 decimals, so 1234 becomes 1.234,
    // passed with the N.m unit index.
    const double filter =
        fround(static_cast<double>(id1_int(img.id1, "Torque_Disp_Filter")) / 1000, TOR_UNIT_DP_NM);
    chk->verify_tool(Record{{QStringLiteral("torque_filter"), filter},
                            {QStringLiteral("torque_unit"), qint64(TOR_UNIT_NM)}});
    if (!chk->errs().isEmpty()) errs.append({TIMG_ENT_TOOL, chk->errs()});

    for (qsizetype j = 0; j < img.jobs.size(); ++j) {
        const TimgJob &job = img.jobs.at(j);
        if (job.seqs.isEmpty()) continue;
        chk->clear();
        for (qsizetype q = 0; q < job.seqs.size(); ++q) {
            // steps.at(q) pairs with seqs.at(q) because unpack_job_raw appends both in the same
            // pass; a sequence without steps is skipped whole, verify_seq included.
            const QList<Record> &steps = job.steps.at(q);
            if (steps.isEmpty()) continue;
            chk->verify_seq(job.seqs.at(q));
            for (const Record &step : steps)
                chk->verify_step(step, steps.size());
        }
        // Entries are keyed by the 1-based job number, so the first block is 1.
        if (!chk->errs().isEmpty()) errs.append({int(j) + 1, chk->errs()});
    }
    img.chkr = std::move(chk);
    img.errs = std::move(errs);
}
