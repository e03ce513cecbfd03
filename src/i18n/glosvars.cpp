/*
 * Defines the fixed list of record-kind presets and a lookup by kind. Most kinds share the shape
 * built by record_names: vname takes the kind's own glossary key, vid an identifier key, unit and
 * ps common keys. The two mds kinds instead fill vname1 and vname2 with the same two keys in
 * opposite order.
 */
#include "i18n/glosvars.h"

namespace {

QList<std::pair<QString, QString>> record_names(const QString &vname_key,
                                                const QString &vid_key = QStringLiteral("ID_NO"))
{
    return {
        {QStringLiteral("vname"), vname_key},
        {QStringLiteral("vid"), vid_key},
        {QStringLiteral("unit"), QStringLiteral("REC_UNIT")},
        {QStringLiteral("ps"), QStringLiteral("PS_S")},
    };
}

} // namespace

const QList<GlosVarPreset> &glosvar_presets()
{
    // Built once on first use; glosvar_preset hands out pointers into this list, which stay valid
    // for the rest of the program.
    static const QList<GlosVarPreset> presets = {
        {QStringLiteral("job"), record_names(QStringLiteral("JOB"))},
        {QStringLiteral("seq"), record_names(QStringLiteral("SEQ"))},
        {QStringLiteral("seqx"), record_names(QStringLiteral("SEQX"))},
        {QStringLiteral("step"), record_names(QStringLiteral("STEP"))},
        {QStringLiteral("bc"), record_names(QStringLiteral("BARCODE"), QStringLiteral("NO."))},
        {QStringLiteral("mbustool"), record_names(QStringLiteral("TOOL_MAPPING"))},
        {QStringLiteral("mds_tor_sp"),
         {{QStringLiteral("vname1"), QStringLiteral("MDS_TOR")},
          {QStringLiteral("vname2"), QStringLiteral("MDS_SP")}}},
        {QStringLiteral("mds_sp_tor"),
         {{QStringLiteral("vname1"), QStringLiteral("MDS_SP")},
          {QStringLiteral("vname2"), QStringLiteral("MDS_TOR")}}},
    };
    return presets;
}

const GlosVarPreset *glosvar_preset(const QString &kind)
{
    // Returns the first preset with this kind; each kind appears once in the list.
    for (const GlosVarPreset &p : glosvar_presets()) {
        if (p.kind == kind) return &p;
    }
    return nullptr;
}
