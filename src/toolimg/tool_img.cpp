/*
 * Defines the field tables of a tool image's spec record and of its body split into three raw
 * parts, the shared codec instances built once from them, and the tag and version test at the
 * front of a body. make_timg_spec assembles a spec record from a connection record and throws
 * TimgError at the first missing field. timg_src_unpack and timg_src_views both run the front test
 * first; the first copies the three parts into a record, the second returns views into the
 * caller's bytes.
 */
#include "toolimg/tool_img.h"

#include "core/textlit.h"

namespace {

// Field entries with an empty name, the given type, length (0 for fixed-size numbers) and default.
FieldEntry u8(qint64 def)
{
    return {QString(), MdType::u8, 0, def};
}

FieldEntry u16(qint64 def)
{
    return {QString(), MdType::u16, 0, def};
}

FieldEntry zstr(int len)
{
    return {QString(), MdType::zstr, len, QString()};
}

FieldEntry raw(int len, QByteArray def = QByteArray())
{
    return {QString(), MdType::bytes, len, def};
}

// Bytes as a byte-string literal: printable ASCII as it is, others as \xNN.
QString bytes_literal(QByteArrayView b)
{
    QString out = QStringLiteral("b'");
    for (const char c : b) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out + u'\'';
}

QVariant need(const Record &r, const QString &key, const QString &what)
{
    // The message names the part and the key, as in: system block lacks the field 'Max_RPM'.
    if (!r.contains(key)) throw TimgError(QStringLiteral("%1 lacks the field '%2'").arg(what, key));
    return r.value(key);
}

Record need_rec(const Record &r, const QString &key)
{
    const QVariant v = need(r, key, QStringLiteral("connection record"));
    // A field that cannot convert to a Record throws rather than yielding an empty record.
    if (!v.canConvert<Record>())
        throw TimgError(QStringLiteral("connection record field '%1' is not a record").arg(key));
    return v.value<Record>();
}

} // namespace

const Fldd &timg_spec_fldd()
{
    // Defaults are the image tag, the current version and the tool spec constants for the limits.
    static const Fldd t = {
        {"tag", raw(TIMG_TAG_SIZE, QByteArray(TIMG_TAG, TIMG_TAG_SIZE))},
        {"ver", u16(TIMG_VER)},
        {"fwv", u16(0)},
        {"fwv_sa", u16(0)},
        {"model", zstr(TOOL_SPEC_TOOL_MODEL_LEN)},
        {"sn", zstr(TOOL_SPEC_TOOL_SN_LEN)},
        {"min_sp", u16(TOOL_SPEC_MIN_RPM)},
        {"max_sp", u16(TOOL_SPEC_MAX_RPM)},
        {"min_tor", u16(TOOL_SPEC_MIN_TOR_CNM)},
        {"max_tor", u16(TOOL_SPEC_MAX_TOR_CNM)},
        {"ds_sp_pct", u8(0)},
    };
    return t;
}

const Fldd &timg_src_fldd()
{
    // The defaults only hold places; a body is only ever read with this table.
    static const Fldd t = {
        {"spec", raw(BLK_TIMG_SPEC_SIZE)},
        {"id1", raw(BLK_TOOL_SIZE)},
        {"jblk", raw(TIMG_JBLK_SIZE)},
    };
    return t;
}

MemData &timg_spec_md()
{
    static MemData md(timg_spec_fldd());
    return md;
}

MemData &timg_src_md()
{
    static MemData md(timg_src_fldd());
    return md;
}

MemData &timg_id1_md()
{
    static MemData md(ID1_Tool_fldd());
    return md;
}

Record make_timg_spec(const Record &auth)
{
    const QString what = QStringLiteral("connection record");
    const Record sys = need_rec(auth, S("sys"));
    const Record tool = need_rec(auth, S("tool"));
    Record spec;
    // Tag and version are always the station's own, never taken from the connection record.
    spec.insert(S("tag"), QByteArray(TIMG_TAG, TIMG_TAG_SIZE));
    spec.insert(S("ver"), qint64(TIMG_VER));
    // Fields are required in this order, so the first missing one is the one reported.
    spec.insert(S("fwv"), need(auth, S("fwv"), what));
    spec.insert(S("fwv_sa"), need(auth, S("fwv_sa"), what));
    spec.insert(S("model"), need(auth, S("model"), what));
    spec.insert(S("sn"), need(auth, S("sn"), what));
    spec.insert(S("min_sp"), need(sys, S("Min_RPM"), QStringLiteral("system block")));
    spec.insert(S("max_sp"), need(sys, S("Max_RPM"), QStringLiteral("system block")));
    spec.insert(S("min_tor"), need(sys, S("Min_Torque"), QStringLiteral("system block")));
    spec.insert(S("max_tor"), need(sys, S("Max_Torque"), QStringLiteral("system block")));
    spec.insert(S("ds_sp_pct"),
                need(tool, S("Global_DS_RPM_Percent"), QStringLiteral("settings block")));
    return spec;
}

namespace {

// The tag and version at the front of an image body.
void timg_check_front(QByteArrayView img)
{
    // A body shorter than the tag gives a shorter slice, which mismatches and is shown; that throw
    // also keeps the version slice below in range.
    const QByteArrayView tag = img.first(std::min<qsizetype>(img.size(), TIMG_TAG_SIZE));
    if (tag != QByteArrayView(TIMG_TAG, TIMG_TAG_SIZE))
        throw TimgError(QStringLiteral("invalid tool image tag: ") + bytes_literal(tag));
    const QByteArrayView ver =
        img.sliced(TIMG_TAG_SIZE).first(std::min<qsizetype>(img.size() - TIMG_TAG_SIZE, 2));
    // The version is compared as its two little-endian bytes; a body that ends early gives a short
    // slice that fails as well.
    if (ver != QByteArrayView(TIMG_VER_BYTES))
        throw TimgError(QStringLiteral("invalid tool image version: ") + bytes_literal(ver));
}

} // namespace

Record timg_src_unpack(QByteArrayView img)
{
    timg_check_front(img);
    // The size is left to load_dict.
    return timg_src_md().load_dict(img);
}

TimgSrcViews timg_src_views(QByteArrayView img)
{
    timg_check_front(img);
    const MemData &md = timg_src_md();
    // The size is checked before slicing, so each field's offset and size lie inside img; the
    // views share img's bytes and must not outlive them.
    md.check_size(img);
    const auto part = [&](const char *key) {
        const MemField &f = md.field(S(key));
        return img.sliced(f.offset, f.size);
    };
    return {part("spec"), part("id1"), part("jblk")};
}

QString TimgFinding::ent() const
{
    return job == TIMG_ENT_TOOL ? QStringLiteral("TOOL") : QString::number(job);
}

// jobs starts with SA_JOBS default entries, one per job block.
ToolImage::ToolImage(QString sn_) : sn(std::move(sn_)), jobs(SA_JOBS) {}

// Default-constructed: empty serial and spec, so has_spec() is false.
const ToolImage EMPTY_TIMG;
