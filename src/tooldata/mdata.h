#pragma once
// The packed record codec: every block exchanged with a tool is a fixed run of
// fields, back to back with no gaps, declared once as an ordered field table
// (Fldd). MemData builds the layout from the table, holds one current value per
// field, packs them to bytes and unpacks bytes to values.
//
// Threads: the layout (size, keys, offsets) and load_dict may be used from any
// thread. loads, set, update and everything that reads current values belong
// to the one thread that owns the instance; a thread that packs a block kind
// builds its own instance.

#include "core/error.h"
#include "core/record.h"
#include "tooldata/mdtype.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

// Items of a field table entry, for FieldEntry::operator[].
constexpr int FLD_NAME = 0;  // label in the tool firmware's vocabulary ("" = same as the key)
constexpr int FLD_DTYPE = 1; // type name ("u8", "zstr", ...)
constexpr int FLD_LEN = 2;   // 0 for a number; n > 0: array of n (numeric) or n bytes (text/bytes)
constexpr int FLD_DEFAULT = 3; // initial value; a list of n element defaults for an array

// One entry of a field table. Items after the fourth are kept in `extra` and
// ignored by the codec.
struct FieldEntry
{
    FieldEntry() = default;
    FieldEntry(QString label_, MdType dtype_, int len_, QVariant def_, QVariantList extra_ = {})
        : label(std::move(label_)), dtype(dtype_), len(len_), def(std::move(def_)),
          extra(std::move(extra_))
    {
    }

    QString label;
    MdType dtype = MdType::u8;
    int len = 0;
    QVariant def;
    QVariantList extra;

    // The item at FLD_NAME, FLD_DTYPE (as the type name), FLD_LEN or
    // FLD_DEFAULT, or an extra item; NULL past the end.
    QVariant operator[](int item) const;
};

// An ordered field table: key -> entry, in the record's byte order.
class Fldd
{
public:
    using Item = std::pair<QString, FieldEntry>;
    using const_iterator = QList<Item>::const_iterator;

    Fldd() = default;
    Fldd(std::initializer_list<Item> items);

    qsizetype size() const { return m_items.size(); }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    qsizetype indexOf(const QString &key) const;
    // The entry of `key`; throws MemDataError when the table lacks it.
    const FieldEntry &operator[](const QString &key) const;
    // Replaces the entry in place, or appends the key at the end.
    void insert(const QString &key, const FieldEntry &entry);
    QStringList keys() const;
    const Item &at(qsizetype i) const { return m_items.at(i); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

private:
    QList<Item> m_items;
};

class MemDataError : public TavoError
{
public:
    enum Kind { ShortData, BadValue, BadLength, NoField, BadTable };
    MemDataError(Kind kind, QString message) : TavoError(std::move(message)), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

class MemData;

// One field of a codec.
class MemField
{
public:
    MemField();
    MemField(const MemField &other);
    MemField &operator=(const MemField &other);
    MemField(MemField &&) noexcept;
    MemField &operator=(MemField &&) noexcept;
    ~MemField();

    QString key;  // the table key
    QString name; // the label, or the key when the label is empty
    MdType type = MdType::u8;
    int offset = 0; // byte offset in the record
    int size = 0;   // width in bytes
    int length = 0; // the count from the table
    QVariant def;   // the table's default
    ByteOrder order = ByteOrder::Little;

    // The element type and count as packed, in struct notation ("<B", "<6B", "<20s").
    QString format() const;
    // The current value (a list for an array).
    QVariant value() const;
    // The nested codec holding an array's elements; nullptr for other fields.
    const MemData *ext() const { return m_ext.get(); }
    // The packed bytes of this one field.
    QByteArray raw() const;

private:
    friend class MemData;
    QVariant m_value;
    QVariant m_default; // the default in the held form
    std::unique_ptr<MemData> m_ext;
};

class MemData
{
public:
    static constexpr ByteOrder default_byteorder = ByteOrder::Little;

    // Builds the layout; every field starts at its default. A table whose
    // defaults do not fit their types throws MemDataError (BadTable).
    explicit MemData(const Fldd &fldd, ByteOrder order = default_byteorder);
    MemData(const MemData &) = default;
    MemData &operator=(const MemData &) = default;
    MemData(MemData &&) noexcept = default;
    MemData &operator=(MemData &&) noexcept = default;

    int size() const { return m_size; }
    int calc_size() const { return m_size; }
    ByteOrder byteorder() const { return m_order; }

    // Packs the current values in table order: exactly size() bytes. Values
    // are checked when set, so packing cannot fail.
    QByteArray dumps() const;
    // Packs into `dst`, which must hold size() bytes.
    void dumps_into(char *dst) const;

    // Unpacks size() bytes of `raw` from `offset` into the current values.
    // Fewer bytes throw MemDataError (ShortData) and change nothing.
    MemData &loads(QByteArrayView raw, qsizetype offset = 0);
    // The same decoding into a new record; the current values stay as they are.
    Record load_dict(QByteArrayView raw, qsizetype offset = 0) const;
    // load_dict(raw, offset).toString(), made straight from the bytes without
    // building the record: a log line of a decoded block. Any thread.
    QString load_text(QByteArrayView raw, qsizetype offset = 0) const;
    // What loads and load_dict refuse first: fewer than size() bytes of
    // `raw` from `offset` throw MemDataError (ShortData). Any thread.
    void check_size(QByteArrayView raw, qsizetype offset = 0) const;

    // Makes the keys of the records load_dict and dict make refer to text
    // that lives as long as the process: copying and freeing such a record's
    // keys then touch no reference count. For the shared codec of a block
    // decoded for every result; the text is never freed.
    void keep_keys_forever();

    QStringList keys() const;
    QVariantList values() const;
    QList<std::pair<QString, QVariant>> items() const;
    Record dict() const;

    bool contains(const QString &key) const { return m_index.contains(key); }
    // The current value of `key` (a list for an array); unknown keys throw NoField.
    QVariant value(const QString &key) const;
    QVariant operator[](const QString &key) const { return value(key); }
    // Sets one field after checking the value against its type (an array
    // element by element). On any failure nothing changes.
    MemData &set(const QString &key, const QVariant &value);
    // Sets every field named in `map`, in the map's order. Every key and value
    // is checked first; one bad entry throws and leaves every field unchanged.
    MemData &update(const Record &map);
    // Puts every field back to its table default.
    MemData &reset();

    const MemField &field(const QString &key) const;
    const std::vector<MemField> &fields() const { return m_fields; }

private:
    const MemField &fieldAt(const QString &key) const;
    // The value in the form the field holds, or throws BadValue/BadLength.
    QVariant checked(const MemField &f, const QVariant &value) const;
    void assign(MemField &f, const QVariant &normalized);
    QVariant decodeField(const MemField &f, const char *src) const;

    std::vector<MemField> m_fields;
    QHash<QString, int> m_index;
    Record m_template; // keys in order with NULL values, copied by load_dict
    int m_size = 0;
    ByteOrder m_order = default_byteorder;
};
