/*
 * Implements the field tables and the record codec built from them. A Fldd keeps field entries in
 * insertion order. MemData lays them out as MemFields back to back, and each numeric array is held
 * by a nested MemData with one field per element. Values go in through set or update, which
 * normalise them first, and come out through value, dict or dumps. loads decodes bytes into the
 * fields; load_dict and load_text decode into a new record or text. m_index maps keys to field
 * positions, and m_template holds the keys in field order.
 */
#include "tooldata/mdata.h"

#include "core/numfmt.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

QString quoted_key(const QString &key)
{
    return QStringLiteral("field['%1']").arg(key);
}

} // namespace

// ---- FieldEntry / Fldd ------------------------------------------------------

QVariant FieldEntry::operator[](int item) const
{
    switch (item) {
    case FLD_NAME:
        return label;
    case FLD_DTYPE:
        return QString::fromLatin1(mdtype_spec(dtype).name);
    case FLD_LEN:
        return qint64(len);
    case FLD_DEFAULT:
        return def;
    default:
        break;
    }
    // Items not named above index extra from 4 up: item 4 reads extra[0], and an index outside
    // extra gives an invalid QVariant.
    const qsizetype i = item - 4;
    return i >= 0 && i < extra.size() ? extra.at(i) : QVariant();
}

Fldd::Fldd(std::initializer_list<Item> items)
{
    // insert replaces the entry of a repeated key in place, so a duplicate keeps the first
    // position but holds the last entry.
    for (const auto &it : items)
        insert(it.first, it.second);
}

qsizetype Fldd::indexOf(const QString &key) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].first == key) return i;
    return -1;
}

const FieldEntry &Fldd::operator[](const QString &key) const
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        throw MemDataError(MemDataError::NoField, QStringLiteral("unknown field '%1'").arg(key));
    return m_items[i].second;
}

void Fldd::insert(const QString &key, const FieldEntry &entry)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        m_items[i].second = entry;
    else
        m_items.append({key, entry});
}

QStringList Fldd::keys() const
{
    QStringList out;
    out.reserve(m_items.size());
    for (const auto &it : m_items)
        out.append(it.first);
    return out;
}

// ---- MemField ---------------------------------------------------------------

MemField::MemField() = default;
MemField::~MemField() = default;
MemField::MemField(MemField &&) noexcept = default;
MemField &MemField::operator=(MemField &&) noexcept = default;

// m_ext is owned through a unique_ptr, so a copy deep-copies the nested array codec, and the
// defaulted moves hand it over.
MemField::MemField(const MemField &o)
    : key(o.key), name(o.name), type(o.type), offset(o.offset), size(o.size), length(o.length),
      def(o.def), order(o.order), m_value(o.m_value), m_default(o.m_default),
      m_ext(o.m_ext ? std::make_unique<MemData>(*o.m_ext) : nullptr)
{
}

MemField &MemField::operator=(const MemField &o)
{
    // The copy is made first and then moved in, so a copy that throws leaves *this unchanged.
    if (this != &o) {
        MemField copy(o);
        *this = std::move(copy);
    }
    return *this;
}

QString MemField::format() const
{
    const MdTypeSpec &spec = mdtype_spec(type);
    // The text is '<' or '>' for the byte order, then a count for an array or a non-numeric type,
    // then the type's format character.
    const QChar bo = order == ByteOrder::Little ? u'<' : u'>';
    QString out(bo);
    if (m_ext || !mdtype_is_numeric(type)) out += QString::number(length);
    out += QLatin1Char(spec.format);
    return out;
}

QVariant MemField::value() const
{
    return m_ext ? QVariant(m_ext->values()) : m_value;
}

QByteArray MemField::raw() const
{
    if (m_ext) return m_ext->dumps();
    QByteArray out(size, Qt::Uninitialized);
    mdtype_pack(type, m_value, size, order, out.data());
    return out;
}

// ---- MemData ----------------------------------------------------------------

MemData::MemData(const Fldd &fldd, ByteOrder order) : m_order(order)
{
    m_fields.reserve(size_t(fldd.size()));
    // Fields are laid out back to back with no padding, so each offset is the sum of the sizes
    // before it.
    int offset = 0;
    for (const auto &[key, entry] : fldd) {
        if (m_index.contains(key))
            throw MemDataError(MemDataError::BadTable,
                               QStringLiteral("duplicate field '%1'").arg(key));
        MemField f;
        f.key = key;
        f.name = entry.label.isEmpty() ? key : entry.label;
        f.type = entry.dtype;
        f.length = entry.len;
        f.def = entry.def;
        f.order = order;
        f.offset = offset;
        const MdTypeSpec &spec = mdtype_spec(entry.dtype);
        if (entry.len < 0)
            throw MemDataError(MemDataError::BadTable,
                               QStringLiteral("%1: negative count").arg(quoted_key(key)));
        // A numeric type with a positive len is an array; len 0 means a single value.
        if (mdtype_is_numeric(entry.dtype) && entry.len > 0) {
            // An array: one run of elements held by a nested codec.
            const QVariantList defs =
                entry.def.typeId() == QMetaType::QVariantList ? entry.def.toList() : QVariantList();
            Fldd sub;
            for (int i = 0; i < entry.len; ++i) {
                // A list default gives element defaults by position, a scalar default applies to
                // every element, and the rest are 0: def [1, 2] with len 3 gives 1, 2, 0, and def
                // 7 gives 7, 7, 7.
                QVariant d = i < defs.size()                         ? defs.at(i)
                             : defs.isEmpty() && entry.def.isValid() ? entry.def
                                                                     : QVariant(qint64(0));
                // Elements are keyed "0", "1", ... and named "<name>[i]", with len 0 so that none
                // of them nests further.
                sub.insert(
                    QString::number(i),
                    FieldEntry{QStringLiteral("%1[%2]").arg(f.name).arg(i), entry.dtype, 0, d, {}});
            }
            f.m_ext = std::make_unique<MemData>(sub, order);
            // The array's size is the nested codec's size, which is len times the element width.
            f.size = f.m_ext->size();
        } else {
            f.size = mdtype_is_numeric(entry.dtype) ? spec.width : qMax(1, entry.len);
            QVariant d = entry.def;
            if (!d.isValid())
                d = entry.dtype == MdType::zstr    ? QVariant(QString())
                    : entry.dtype == MdType::bytes ? QVariant(QByteArray())
                                                   : QVariant(qint64(0));
            QString why;
            const auto norm = mdtype_normalize(entry.dtype, d, &why);
            // A default the type cannot hold fails the whole table at construction, not at a later
            // set.
            if (!norm)
                throw MemDataError(MemDataError::BadTable,
                                   QStringLiteral("%1 default: %2").arg(quoted_key(key), why));
            f.m_value = *norm;
            f.m_default = *norm;
        }
        offset += f.size;
        m_index.insert(key, int(m_fields.size()));
        // m_template gets each key in field order with an empty value; dict and load_dict fill it
        // by position.
        m_template.insert(key, QVariant());
        m_fields.push_back(std::move(f));
    }
    m_size = offset;
}

QByteArray MemData::dumps() const
{
    // dumps_into fills the buffer field by field, and the fields cover m_size with no gaps.
    QByteArray out(m_size, Qt::Uninitialized);
    dumps_into(out.data());
    return out;
}

void MemData::dumps_into(char *dst) const
{
    for (const MemField &f : m_fields) {
        // A nested array writes at its field's offset inside the parent's buffer, so the whole
        // record needs one allocation.
        if (f.m_ext)
            f.m_ext->dumps_into(dst + f.offset);
        else
            mdtype_pack(f.type, f.m_value, f.size, f.order, dst + f.offset);
    }
}

void MemData::check_size(QByteArrayView raw, qsizetype offset) const
{
    if (offset < 0)
        throw MemDataError(
            MemDataError::ShortData,
            QStringLiteral("bad offset %1 for a record of %2 bytes").arg(offset).arg(m_size));
    // An offset past the end gives negative room, which also fails, and the message clamps what is
    // available to 0: 10 bytes from offset 8 for a 4-byte record shows 2 available.
    if (raw.size() - offset < m_size) {
        const qsizetype avail = qMax<qsizetype>(0, raw.size() - offset);
        throw MemDataError(
            MemDataError::ShortData,
            QStringLiteral("short data: the record needs %1 bytes from offset %2, %3 available")
                .arg(m_size)
                .arg(offset)
                .arg(avail));
    }
}

QVariant MemData::decodeField(const MemField &f, const char *src) const
{
    // Arrays are decoded here element by element at width steps, without the nested codec, so a
    // const decode leaves m_ext untouched.
    if (!f.m_ext) return mdtype_unpack(f.type, src, f.size, f.order);
    const MdTypeSpec &spec = mdtype_spec(f.type);
    QVariantList list;
    list.reserve(f.length);
    for (int i = 0; i < f.length; ++i)
        list.append(mdtype_unpack(f.type, src + i * spec.width, spec.width, f.order));
    return list;
}

MemData &MemData::loads(QByteArrayView raw, qsizetype offset)
{
    // The size check comes first, so a short buffer throws before any field is written.
    check_size(raw, offset);
    const char *base = raw.data() + offset;
    for (MemField &f : m_fields) {
        if (f.m_ext)
            f.m_ext->loads(QByteArrayView(base + f.offset, f.size));
        else
            f.m_value = mdtype_unpack(f.type, base + f.offset, f.size, f.order);
    }
    return *this;
}

Record MemData::load_dict(QByteArrayView raw, qsizetype offset) const
{
    check_size(raw, offset);
    const char *base = raw.data() + offset;
    return Record::shaped(m_template, [&](qsizetype i, auto put) {
        const MemField &f = m_fields[size_t(i)];
        // Integers of scalar fields take the mdtype_unpack_le_int path and give a plain qint64;
        // every other field goes through decodeField.
        if (qint64 v; !f.m_ext && mdtype_unpack_le_int(f.type, base + f.offset, f.order, &v))
            put(v);
        else
            put(decodeField(f, base + f.offset));
    });
}

QString MemData::load_text(QByteArrayView raw, qsizetype offset) const
{
    check_size(raw, offset);
    const char *base = raw.data() + offset;
    // Written straight into the text's buffer, grown when a value needs it:
    // a result record's line is made for every result.
    QString out;
    // The first guess allows 16 characters of value and separators per field, plus the braces;
    // room grows the buffer when that is too short.
    qsizetype guess = 2;
    for (const MemField &f : m_fields)
        guess += f.key.size() + 16;
    out.resize(guess);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    qsizetype len = 0;
    const auto room = [&](qsizetype more) {
        if (len + more <= out.size()) return;
        // Growth at least doubles, so repeated small overruns stay amortised, and p is fetched
        // again because resize may move the buffer.
        out.resize(std::max(out.size() * 2, len + more));
        p = reinterpret_cast<char16_t *>(out.data());
    };
    const auto put_latin1 = [&](const char *s, qsizetype n) {
        for (qsizetype i = 0; i < n; ++i)
            p[len + i] = char16_t(uchar(s[i]));
        len += n;
    };
    p[len++] = u'{';
    bool first = true;
    for (const MemField &f : m_fields) {
        // Reserves the key, ", ", ": " and 24 characters, which is more than the 20 any qint64
        // needs, so the integer path needs no further check.
        room(f.key.size() + 4 + 24);
        if (!first) put_latin1(", ", 2);
        first = false;
        std::memcpy(p + len, f.key.constData(), size_t(f.key.size()) * sizeof(char16_t));
        len += f.key.size();
        put_latin1(": ", 2);
        // Integers print through to_chars; other values go through append_value_repr, and room is
        // reserved for their actual length.
        if (qint64 v; !f.m_ext && mdtype_unpack_le_int(f.type, base + f.offset, f.order, &v)) {
            char buf[24];
            const char *end = std::to_chars(buf, buf + sizeof buf, v).ptr;
            put_latin1(buf, end - buf);
        } else {
            QString value;
            append_value_repr(value, decodeField(f, base + f.offset));
            room(value.size() + 1);
            std::memcpy(p + len, value.constData(), size_t(value.size()) * sizeof(char16_t));
            len += value.size();
        }
    }
    room(1);
    p[len++] = u'}';
    out.truncate(len);
    return out;
}

void MemData::keep_keys_forever()
{
    qsizetype chars = 0;
    for (const MemField &f : m_fields)
        chars += f.key.size();
    // Held by a pointer that is never freed, so the text stays reachable.
    static auto *const kept = new std::vector<std::unique_ptr<char16_t[]>>;
    static std::mutex kept_mutex;
    char16_t *text = nullptr;
    {
        const std::lock_guard<std::mutex> lock(kept_mutex);
        // The mutex guards only the shared list. Each call allocates one buffer for all keys of
        // this codec, with at least one unit, so a set of empty keys still allocates.
        kept->push_back(std::make_unique<char16_t[]>(size_t(std::max<qsizetype>(chars, 1))));
        text = kept->back().get();
    }
    Record keys;
    keys.reserve(qsizetype(m_fields.size()));
    for (MemField &f : m_fields) {
        std::copy_n(f.key.utf16(), f.key.size(), text);
        // fromRawData makes each key refer to the kept buffer without copying, and the buffer is
        // never freed, so these keys stay valid for the rest of the process.
        f.key = QString::fromRawData(reinterpret_cast<const QChar *>(text), f.key.size());
        text += f.key.size();
        keys.insert(f.key, QVariant());
    }
    // The template is rebuilt from the raw-data keys, so records made from it later use them too.
    m_template = keys;
}

QStringList MemData::keys() const
{
    return m_template.keys();
}

QVariantList MemData::values() const
{
    QVariantList out;
    out.reserve(qsizetype(m_fields.size()));
    for (const MemField &f : m_fields)
        out.append(f.value());
    return out;
}

QList<std::pair<QString, QVariant>> MemData::items() const
{
    QList<std::pair<QString, QVariant>> out;
    out.reserve(qsizetype(m_fields.size()));
    for (const MemField &f : m_fields)
        out.append({f.key, f.value()});
    return out;
}

Record MemData::dict() const
{
    // Values are written by position into a copy of the template, which depends on its entries
    // following field order.
    Record out = m_template;
    auto it = out.begin();
    for (const MemField &f : m_fields) {
        it->second = f.value();
        ++it;
    }
    return out;
}

const MemField &MemData::fieldAt(const QString &key) const
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        throw MemDataError(MemDataError::NoField, QStringLiteral("unknown field '%1'").arg(key));
    return m_fields[size_t(*it)];
}

const MemField &MemData::field(const QString &key) const
{
    return fieldAt(key);
}

QVariant MemData::value(const QString &key) const
{
    return fieldAt(key).value();
}

QVariant MemData::checked(const MemField &f, const QVariant &value) const
{
    QString why;
    if (!f.m_ext) {
        const auto norm = mdtype_normalize(f.type, value, &why);
        if (!norm)
            throw MemDataError(MemDataError::BadValue,
                               QStringLiteral("%1: %2").arg(quoted_key(f.key), why));
        return *norm;
    }
    // An array value may be a variant list, a string list or bytes; any other type, or an invalid
    // value, throws BadValue.
    const int vt = value.isValid() ? value.typeId() : QMetaType::UnknownType;
    if (vt != QMetaType::QVariantList && vt != QMetaType::QStringList &&
        vt != QMetaType::QByteArray)
        throw MemDataError(MemDataError::BadValue,
                           QStringLiteral("%1: a list is required").arg(quoted_key(f.key)));
    QVariantList in;
    if (vt == QMetaType::QByteArray) {
        // Bytes become one unsigned integer element per byte, so "\x01\xFF" gives [1, 255].
        for (char c : value.toByteArray())
            in.append(qint64(static_cast<unsigned char>(c)));
    } else {
        in = value.toList();
    }
    // The count must match exactly: a 3-element field rejects a 2-item list with BadLength.
    if (in.size() != f.length)
        throw MemDataError(MemDataError::BadLength,
                           QStringLiteral("value-length(%1) must be equal to %2.length(%3)")
                               .arg(in.size())
                               .arg(quoted_key(f.key))
                               .arg(f.length));
    QVariantList out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto norm = mdtype_normalize(f.type, in.at(i), &why);
        if (!norm)
            throw MemDataError(MemDataError::BadValue,
                               QStringLiteral("%1[%2]: %3").arg(quoted_key(f.key)).arg(i).arg(why));
        out.append(*norm);
    }
    return out;
}

void MemData::assign(MemField &f, const QVariant &normalized)
{
    if (!f.m_ext) {
        f.m_value = normalized;
        return;
    }
    const QVariantList list = normalized.toList();
    // The nested fields' values are written directly, since checked has already matched the list's
    // length to the field's length.
    for (qsizetype i = 0; i < list.size(); ++i)
        f.m_ext->m_fields[size_t(i)].m_value = list.at(i);
}

MemData &MemData::set(const QString &key, const QVariant &value)
{
    const MemField &f = fieldAt(key);
    // checked throws before assign runs, so a bad value leaves the field unchanged.
    const QVariant norm = checked(f, value);
    assign(m_fields[size_t(m_index.value(key))], norm);
    return *this;
}

MemData &MemData::update(const Record &map)
{
    std::vector<std::pair<int, QVariant>> staged;
    staged.reserve(size_t(map.size()));
    for (const auto &[key, value] : map) {
        const MemField &f = fieldAt(key);
        // Every value is checked before any is assigned, so one bad entry throws and leaves all
        // fields as they were.
        staged.emplace_back(m_index.value(key), checked(f, value));
    }
    for (const auto &[idx, norm] : staged)
        assign(m_fields[size_t(idx)], norm);
    return *this;
}

MemData &MemData::reset()
{
    for (MemField &f : m_fields) {
        // Nested arrays reset their elements to the per-element defaults the constructor set up.
        if (f.m_ext)
            f.m_ext->reset();
        else
            f.m_value = f.m_default;
    }
    return *this;
}
