/*
 * Compares, for each sequence of a tool image that has steps, the firmware map read from the tool
 * against the one make_seq_fwdat and make_step_fwdat build from the image's records, and does the
 * same for each step. Every differing map is logged as one error line with its differences, and a
 * sequence whose maps cannot be built is logged once and skipped. The caller gets the number of
 * lines logged.
 */
#include "views/tools/timgcomp.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "store/dbrec.h"

Record diff_dict(const Record &d1, const Record &d2)
{
    Record out;
    // Only d1's keys are walked, so keys found only in d2 are never reported. For d1 {a:1, b:2}
    // and d2 {a:1, b:3, c:4} the result is {b:[2, 3]}.
    for (const auto &[key, value] : d1) {
        const QVariant other = d2.value(key);
        if (value != other) out.insert(key, QVariantList{value, other});
    }
    return out;
}

int log_timg_fw_diffs(const ToolImage &img)
{
    int lines = 0;
    // Logs one line per non-empty difference and counts it.
    const auto report = [&lines](const QString &what, const Record &made, const Record &read) {
        const Record diff = diff_dict(made, read);
        if (diff.isEmpty()) return;
        peekerr(what + S(" not match\n") + diff.toString());
        ++lines;
    };
    for (qsizetype j = 0; j < img.jobs.size(); ++j) {
        const TimgJob &job = img.jobs.at(j);
        for (qsizetype i = 0; i < job.seqs.size(); ++i) {
            // value(i) gives an empty list for a missing index, so a sequence without steps is
            // skipped.
            const QList<Record> steps = job.steps.value(i);
            if (steps.isEmpty()) continue;
            // Labels count from 1: index 0 of job 0 reads "job-1 seq-1".
            const QString at = S("job-%1 seq-%2").arg(j + 1).arg(i + 1);
            try {
                // The built map is given the step count; a missing firmware map compares as an
                // empty record, so each built key shows as a difference.
                report(at + S(" fw_seq"), make_seq_fwdat(job.seqs.at(i), int(steps.size())),
                       job.fw_seqs.value(i));
                const QList<Record> fw_steps = job.fw_steps.value(i);
                for (qsizetype p = 0; p < steps.size(); ++p)
                    report(at + S(" step-%1 fw_step").arg(p + 1), make_step_fwdat(steps.at(p)),
                           fw_steps.value(p));
            } catch (const TavoError &e) {
                peekerr(at + S(" not compared: ") + e.message());
                ++lines;
            }
        }
    }
    return lines;
}
