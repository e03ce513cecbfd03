#include "store/fasnreplay.h"

#include "store/fasnrec.h"
#include "store/storelog.h"
#include "tooldata/tool_mdata.h"

#include <QMap>
#include <QMutexLocker>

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
                                  FasnDbGuard &guard)
{
    JournalReplay out;
    QMap<int, QList<FasnGroupRow>> years;
    for (const JournalRec &r : recs) {
        if (const auto vals = journal_rec_vals(r))
            years[r.year].append({*vals, true});
        else
            ++out.skipped;
    }
    for (auto it = years.cbegin(); it != years.cend(); ++it) {
        try {
            std::unique_ptr<Dbi> dbi;
            {
                QMutexLocker lock(&guard.fasndb_synced_mutex);
                const bool first = !guard.fasndb_synced.contains(it.key());
                dbi = get_fasn_dbi(folder, it.key(), first ? FasnDbSetup::Sync : FasnDbSetup::None);
                if (first) guard.fasndb_synced.insert(it.key());
            }
            const QList<FasnInsert> ins = insert_fasn_group(*dbi, it.value());
            for (const FasnInsert &r : ins) {
                if (r.outcome == FasnInsert::Stored)
                    ++out.stored;
                else if (r.outcome == FasnInsert::AlreadyStored)
                    ++out.already;
                else
                    ++out.skipped;
            }
            dbi->close();
        } catch (const std::exception &e) {
            out.error =
                QStringLiteral("data%1.db: %2").arg(it.key()).arg(QString::fromUtf8(e.what()));
            return out;
        }
    }
    return out;
}
