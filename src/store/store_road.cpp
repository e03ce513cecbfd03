// The last stretch of a result's road on the GUI thread: its row into the
// year's file.
#include "store/store.h"

#include "core/textlit.h"

#include "core/numfmt.h"
#include "store/fasnrec.h"
#include "store/storelog.h"
#include "tooldata/tool_mdata.h"

QList<QVariantList> Store::save_resent_fasn_recs(const ToolConnPtr &conn, const QByteArray &records)
{
    Record auth;
    {
        const auto lock = mutex.scope();
        auth = conn->auth();
    }
    const qint64 devid = device.value(S("device_id")).toLongLong();
    QList<QVariantList> stored;
    for (qsizetype off = 0; off < records.size(); off += BLK_FASN_DATA_SIZE) {
        if (records.size() - off < BLK_FASN_DATA_SIZE) {
            store_peekerr(QStringLiteral("%1 re-sent record at %2 has %3 of %4 bytes")
                              .arg(conn->mid())
                              .arg(off)
                              .arg(records.size() - off)
                              .arg(BLK_FASN_DATA_SIZE));
            break;
        }
        const std::optional<QVariantList> row_vals =
            fasn_row_vals(fasn_data_md().load_dict(records, off), auth, devid);
        if (!row_vals) continue;
        const QVariantList &vals = *row_vals;
        FasnInsert ins;
        try {
            ins = insert_fasn_row(acquire_fasn_dbi(), vals, true);
        } catch (const std::exception &e) {
            ins.error = QString::fromUtf8(e.what());
        }
        switch (ins.outcome) {
        case FasnInsert::Stored: {
            QVariantList row{ins.system_sn};
            row.append(vals);
            store_peek(S("save_resent_fasn_rec ") + values_repr(row));
            stored.append(row);
            break;
        }
        case FasnInsert::AlreadyStored:
            store_peekwarn(S("save_resent_fasn_rec 出現相同 data_sn:") + values_repr(vals));
            break;
        case FasnInsert::Failed:
            store_peekerr(S("save_resent_fasn_rec error: ") + ins.error + QLatin1Char(' ') +
                          values_repr(vals));
            break;
        }
    }
    return stored;
}
