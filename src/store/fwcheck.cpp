/*
 * Builds the tool record that a settings read of the ID1 block would give, and holds each column
 * of the tool table against that column's options, throwing on the first value outside them. The
 * connection record wraps empty serial, type and name values, so the identity columns are skipped
 * rather than checked.
 */
#include "store/fwcheck.h"

#include "core/textlit.h"

#include "core/numfmt.h"
#include "store/dbrec.h"
#include "store/schemas.h"

#include <cmath>

namespace {

// Columns of the tool record that name the tool rather than come from its
// settings block.
const QStringList &identity_cols()
{
    static const QStringList c = {S("tool_sn"), S("tool_type"), S("tool_id"), S("tool_name")};
    return c;
}

bool is_index(const QVariant &v, qint64 count)
{
    if (is_integer_variant(v)) return v.toLongLong() >= 0 && v.toLongLong() < count;
    if (!is_real_variant(v)) return false;
    const double d = v.toDouble();
    return std::trunc(d) == d && d >= 0 && d < double(count);
}

// The first option present decides: an enumeration, then a name list, then a range. A column with
// none of these takes any value.
bool column_accepts(const ColSpec &spec, const QVariant &v)
{
    if (const EnumMap *m = spec.opts.enum_map())
        return is_integer_variant(v) && m->contains(v.toLongLong());
    if (const NameList *l = spec.opts.name_list()) return is_index(v, l->size());
    if (const ValueRange *r = spec.opts.value_range()) return r->contains(v);
    return true;
}

} // namespace

void check_tool_fwdat(const Record &id1)
{
    // The connection record a settings read would give, its identity left
    // empty: it is not checked.
    const Record sys{{S("Tool_SN"), QString()}, {S("Type_Name"), QString()}};
    const Record auth{{S("tool"), QVariant::fromValue(id1)},
                      {S("sys"), QVariant::fromValue(sys)},
                      {S("repr_name"), QString()}};
    const Record rec = make_tool_dbrec(auth);
    const TableSchema &table = schemas().at(S("tool"));
    for (const auto &[col, spec] : table) {
        if (identity_cols().contains(col)) continue;
        const QVariant v = rec.value(col);
        if (!column_accepts(spec, v))
            throw DbRecError(QStringLiteral("settings give the tool %1 %2, outside %3")
                                 .arg(col, value_text(v), spec.opts.toString()));
    }
}
