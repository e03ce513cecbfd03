#include "store/fasnreplay.h"

#include "store/fasnrec.h"
#include "store/storelog.h"
#include "tooldata/tool_mdata.h"

#include <QMap>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

std::optional<QVariantList> journal_rec_vals(const JournalRec &rec)
{
    if (rec.raw.size() != BLK_FASN_DATA_SIZE) return std::nullopt;
    const Record auth{{QStringLiteral("sn"), rec.sn},
                      {QStringLiteral("model"), rec.model},
                      {QStringLiteral("repr_name"), rec.repr_name}};
    return fasn_row_vals(fasn_data_md().load_dict(rec.raw), auth, rec.device_id,
                         rec.kind == JournalRec::Current ? rec.sridx : QVariant());
}

JournalReplay replay_journal_recs(const QList<JournalRec> &recs, const QString &folder,
                                  FasnDbGuard &guard, const JournalReplayOptions &opts)
{
    JournalReplay out;
    const auto cancelled = [&opts] { return opts.cancel && opts.cancel(); };
    // Each year's records in journal order; their rows are made a group at
    // a time, so that a large journal is never held twice over as rows.
    QMap<int, std::vector<qsizetype>> years;
    for (qsizetype i = 0; i < recs.size(); ++i)
        years[recs.at(i).year].push_back(i);
    const std::size_t group = std::size_t(std::max<qsizetype>(1, opts.group));
    std::optional<FasnLogSync> own;
    FasnLogSync &log = opts.logs ? *opts.logs : own.emplace(folder, opts.datasync);
    for (auto it = years.cbegin(); it != years.cend(); ++it) {
        if (cancelled()) {
            out.stopped = true;
            return out;
        }
        try {
            // The log as the earlier runs left it, held before this run's
            // connection can merge it or hear of its failures (the one held
            // before an earlier try is kept too).
            log.hold(it.key());
            std::unique_ptr<Dbi> dbi;
            {
                QMutexLocker lock(&guard.fasndb_synced_mutex);
                const bool first = !guard.fasndb_synced.contains(it.key());
                dbi = get_fasn_dbi(folder, it.key(), first ? FasnDbSetup::Sync : FasnDbSetup::None,
                                   false, false, opts.cancel);
                if (first) guard.fasndb_synced.insert(it.key());
            }
            const std::vector<qsizetype> &idx = it.value();
            for (std::size_t from = 0; from < idx.size(); from += group) {
                if (cancelled()) {
                    out.stopped = true;
                    break;
                }
                const std::size_t to = std::min(idx.size(), from + group);
                QList<FasnGroupRow> rows;
                rows.reserve(qsizetype(to - from));
                for (std::size_t k = from; k < to; ++k) {
                    if (auto vals = journal_rec_vals(recs.at(idx[k])))
                        rows.append({std::move(*vals), true});
                    else
                        ++out.skipped;
                }
                const QList<FasnInsert> ins = insert_fasn_group(*dbi, rows);
                for (const FasnInsert &r : ins) {
                    if (r.outcome == FasnInsert::Stored)
                        ++out.stored;
                    else if (r.outcome == FasnInsert::AlreadyStored)
                        ++out.already;
                    else
                        ++out.skipped;
                }
            }
            if (out.stopped) {
                dbi->close();
                return out;
            }
            // What was found stored is on disk too before the records go.
            QString why;
            if (!log.flush(it.key(), &why)) {
                dbi->close();
                out.error = QStringLiteral("data%1.db: %2").arg(it.key()).arg(why);
                out.refused = true;
                return out;
            }
            dbi->close();
        } catch (const std::exception &e) {
            out.error =
                QStringLiteral("data%1.db: %2").arg(it.key()).arg(QString::fromUtf8(e.what()));
            // An I/O error on the file refused its log: final for the run.
            out.refused = !log.refusal(it.key()).isEmpty();
            // A wait for a locked file that the cancel ended.
            out.stopped = !out.refused && cancelled();
            return out;
        }
    }
    return out;
}
