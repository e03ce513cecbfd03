/*
 * Builds the table of named helpers that the debug console evaluates against. Each function is a
 * DebugFn wrapped in a QVariant. The dv_* helpers take a call's argument list, check how many
 * values it has and their types, and throw DebugEvalError with the function's name when a check
 * fails. "s" is a DebugStoreView that reads the store each time a property is asked for. Its
 * records pass through dv_record, and the getters that walk registrations or connections hold the
 * store mutex. "mbusc" builds a Modbus client map, and that client stays alive for as long as any
 * of the map's closures exists.
 */
#include "shell/debugvars.h"

#include "core/hostnet.h"
#include "core/hostutils.h"
#include "core/textlit.h"
#include "shell/debugeval.h"
#include "shell/mbusclient.h"
#include "store/store.h"
#include "tooldata/datautils.h"
#include "tooldata/units.h"
#include "views/frame/validators.h"

#include <QValidator>

#include <memory>

namespace {

using Args = QVariantList;

// The name is written twice: once as the key in the caller's map and once inside the DebugFn,
// where it becomes part of the function's own text.
QVariant debug_fn(const char *name, const char *doc, std::function<QVariant(const Args &)> fn)
{
    return QVariant::fromValue(DebugFn{S(name), S(doc), std::move(fn)});
}

// Argument `i` of a call, or `def` when the call has fewer.
QVariant dv_arg(const Args &a, qsizetype i, const QVariant &def = {})
{
    // A value that was passed is returned as it stands, even when it is null. For example,
    // dv_arg({5}, 1, 2) gives 2 and dv_arg({5}, 0, 2) gives 5.
    return i < a.size() ? a.at(i) : def;
}

// `i` is zero-based, so the message counts i + 1 values. For example, dv_need on a single argument
// with i = 1 reports "conv_tor() takes at least 2 values".
QVariant dv_need(const Args &a, qsizetype i, const char *fn)
{
    if (i >= a.size())
        throw DebugEvalError(S("%1() takes at least %2 values").arg(S(fn)).arg(i + 1));
    return a.at(i);
}

int dv_int(const QVariant &v, const char *fn)
{
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // The value must convert to a number and fit in an int. For example, "abc" and 3000000000 both
    // raise the error, and "42" gives 42.
    if (!ok || n < INT_MIN || n > INT_MAX)
        throw DebugEvalError(S("%1() takes a whole number, not %2").arg(S(fn), v.toString()));
    return int(n);
}

double dv_real(const QVariant &v, const char *fn)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) throw DebugEvalError(S("%1() takes a number, not %2").arg(S(fn), v.toString()));
    return d;
}

// Each list item must be a whole number from 0 to 65535. For example, [1, 65535] passes, while -1
// or 70000 raises "is not a word".
Words dv_words(const QVariant &v, const char *fn)
{
    Words w;
    for (const QVariant &x : v.toList()) {
        const int n = dv_int(x, fn);
        if (n < 0 || n > 0xFFFF)
            throw DebugEvalError(S("%1(): %2 is not a word").arg(S(fn)).arg(n));
        w.append(quint16(n));
    }
    return w;
}

// Each word becomes a qint64 entry, so a list produced here can be passed straight back into
// dv_words.
QVariant dv_list(const Words &w)
{
    QVariantList l;
    l.reserve(w.size());
    for (quint16 x : w)
        l.append(qint64(x));
    return l;
}

QVariant dv_opt(const std::optional<QString> &s)
{
    // An absent result becomes an invalid QVariant rather than an empty string.
    return s ? QVariant(*s) : QVariant();
}

// A record as a map, its secrets left out.
QVariantMap dv_record(const Record &rec)
{
    QVariantMap m;
    // Values whose keys are secret are replaced by "****", and every other value is kept as it is.
    // The QVariantMap orders the keys by name.
    for (const auto &[key, value] : rec)
        m.insert(key, DebugEval::is_secret(key) ? QVariant(S("****")) : value);
    return m;
}

// The "utils" map. The `add` lambda stores each function under the same name that its DebugFn
// carries.
QVariantMap utils_vars()
{
    QVariantMap u;
    const auto add = [&u](const char *name, const char *doc,
                          std::function<QVariant(const Args &)> f) {
        u.insert(S(name), debug_fn(name, doc, std::move(f)));
    };
    add("conv_tor",
        "conv_tor(value, unit_from[, unit_to=2]): a torque in another unit (0 Kgf.m, 1 N.m, 2 "
        "Kgf.cm, 3 In.lbs, 4 cN.m)",
        [](const Args &a) -> QVariant {
            // This checks that both value and unit_from are present. The result is discarded, and
            // after the check a.at(0) and a.at(1) are within range.
            dv_need(a, 1, "conv_tor");
            const int from = dv_int(a.at(1), "conv_tor"), to = dv_int(dv_arg(a, 2, 2), "conv_tor");
            // The units are checked before the conversion, so a unit outside 0 to 4 gives a
            // console error instead of reaching conv_tor. For example, conv_tor(10, 1) converts
            // from unit 1 to the default unit 2.
            if (!is_tor_unit(from) || !is_tor_unit(to))
                throw DebugEvalError(S("conv_tor() takes units 0 to 4"));
            return conv_tor(dv_real(a.at(0), "conv_tor"), from, to);
        });
    add("fround", "fround(value[, decimals=0]): rounded half away from zero",
        [](const Args &a) -> QVariant {
            return fround(dv_real(dv_need(a, 0, "fround"), "fround"),
                          dv_int(dv_arg(a, 1, 0), "fround"));
        });
    add("frounds",
        "frounds(value[, decimals=0]): the rounded value's text with exactly those decimals",
        [](const Args &a) -> QVariant {
            return frounds(dv_real(dv_need(a, 0, "frounds"), "frounds"),
                           dv_int(dv_arg(a, 1, 0), "frounds"));
        });
    add("ascii_to_words", "ascii_to_words(text, words): the text packed into Modbus words",
        [](const Args &a) -> QVariant {
            // The second argument is the number of words to produce. It must be a whole number,
            // while the text argument is taken with toString.
            return dv_list(
                ascii_to_words(dv_need(a, 0, "ascii_to_words").toString(),
                               dv_int(dv_need(a, 1, "ascii_to_words"), "ascii_to_words")));
        });
    add("words_to_ascii", "words_to_ascii(words): the text packed in Modbus words",
        [](const Args &a) -> QVariant {
            return words_to_ascii(dv_words(dv_need(a, 0, "words_to_ascii"), "words_to_ascii"));
        });
    add("int_to_w2", "int_to_w2(value): a 32-bit integer as two Modbus words",
        [](const Args &a) -> QVariant {
            return dv_list(int_to_w2(dv_need(a, 0, "int_to_w2").toLongLong()));
        });
    add("w2_to_int", "w2_to_int(words[, signed=false]): the 32-bit integer of two Modbus words",
        [](const Args &a) -> QVariant {
            const Words w = dv_words(dv_need(a, 0, "w2_to_int"), "w2_to_int");
            // Exactly two words are accepted. For example, [1, 2] passes, and both [1] and [1, 2,
            // 3] are rejected.
            if (w.size() != 2) throw DebugEvalError(S("w2_to_int() takes two words"));
            // The signed flag defaults to false, and any value is read through toBool.
            return w2_to_int(w, dv_arg(a, 1, false).toBool());
        });
    add("dtnow", "dtnow(): the local date and time",
        [](const Args &) -> QVariant { return dtnow().toString(Qt::ISODateWithMs); });
    add("get_host_ip", "get_host_ip(): the local IPv4 address of the outbound route",
        [](const Args &) -> QVariant { return dv_opt(get_host_ip()); });
    add("get_network_info", "get_network_info(): the IPv4 address, netmask and default gateway",
        [](const Args &) -> QVariant {
            const NetworkInfo n = get_network_info();
            // Each of the three entries can be absent on its own, in which case it shows as a null
            // value.
            return QVariantMap{{S("ip"), dv_opt(n.ip)},
                               {S("netmask"), dv_opt(n.netmask)},
                               {S("gateway"), dv_opt(n.gateway)}};
        });
    add("get_arp_mac", "get_arp_mac(ip): the MAC address of ip from the ARP table",
        [](const Args &a) -> QVariant {
            return dv_opt(get_arp_mac(dv_need(a, 0, "get_arp_mac").toString()));
        });
    add("check_storage_space", "check_storage_space(): used and free space of the data volume",
        [](const Args &) -> QVariant {
            const auto s = check_storage_space();
            // When no storage figures are available, the function returns an invalid value instead
            // of a map.
            if (!s) return {};
            return QVariantMap{{S("used_gb"), s->used_gb},
                               {S("free_gb"), s->free_gb},
                               {S("used_pct"), s->used_pct},
                               {S("free_pct"), s->free_pct}};
        });
    add("wifi_signal_to_rssi", "wifi_signal_to_rssi(percent): an estimated RSSI in dBm",
        [](const Args &a) -> QVariant {
            return wifi_signal_to_rssi(
                dv_real(dv_need(a, 0, "wifi_signal_to_rssi"), "wifi_signal_to_rssi"));
        });
    return u;
}

// The validator book: `v.book()` maps each range key ("i:<start>:<end>",
// "f:<start>:<end>:<dp>") to its validator; `v.req_int(start, end)` and
// `v.req_float(start, end, dp)` give the validator of a range.
QVariantMap validator_vars()
{
    // The const is cast away only so that the validator can be stored as a QObject pointer.
    const auto obj = [](const QValidator *q) {
        // Shown and read, never changed: the console has no setter for them.
        return QVariant::fromValue<QObject *>(const_cast<QValidator *>(q));
    };
    QVariantMap v;
    v.insert(S("book"), debug_fn("book", "book(): every validator made so far, by its range key",
                                 [obj](const Args &) -> QVariant {
                                     QVariantMap m;
                                     // The registry is read on each call, so validators made after
                                     // the table was built also appear.
                                     for (const auto &[key, q] : validator_registry().book())
                                         m.insert(key, obj(q.get()));
                                     return m;
                                 }));
    v.insert(S("req_int"),
             debug_fn("req_int", "req_int(start, end): the integer validator of a range",
                      [obj](const Args &a) -> QVariant {
                          // start and end are passed to the validator as QVariants, without
                          // conversion.
                          return obj(req_int_validator(dv_need(a, 0, "req_int"),
                                                       dv_need(a, 1, "req_int")));
                      }));
    v.insert(S("req_float"),
             debug_fn("req_float", "req_float(start, end, decimals): the real validator of a range",
                      [obj](const Args &a) -> QVariant {
                          return obj(req_float_validator(
                              dv_need(a, 0, "req_float"), dv_need(a, 1, "req_float"),
                              dv_int(dv_need(a, 2, "req_float"), "req_float")));
                      }));
    return v;
}

// A Modbus test client as a map of its operations, each answering the
// client's line of text. The client lives while a name holds the map.
QVariant mbusc_client(const Args &a)
{
    std::shared_ptr<MbusClient> c(
        new MbusClient(dv_int(dv_arg(a, 0, 1), "mbusc"), dv_arg(a, 1, S("127.0.0.1")).toString(),
                       dv_int(dv_arg(a, 2, 502), "mbusc"), dv_int(dv_arg(a, 3, 20), "mbusc")),
        [](MbusClient *p) { p->deleteLater(); });
    QVariantMap m;
    // Each operation's closure captures `c` by value. Those copies are what keep the client alive
    // while a name holds the map.
    const auto op = [&m, c](const char *name, const char *doc,
                            std::function<QVariant(MbusClient &, const Args &)> f) {
        m.insert(S(name),
                 debug_fn(name, doc, [c, f = std::move(f)](const Args &x) { return f(*c, x); }));
    };
    // A missing id argument gives 0.
    const auto mid = [](const Args &x, qsizetype i) { return dv_int(dv_arg(x, i, 0), "mbusc"); };
    op("connected", "connected(): whether the client is connected",
       [](MbusClient &k, const Args &) -> QVariant { return k.connected(); });
    op("set_mid", "set_mid(id): the Modbus id of later requests",
       [](MbusClient &k, const Args &x) -> QVariant {
           return k.set_mid(dv_int(dv_need(x, 0, "set_mid"), "set_mid"));
       });
    op("read", "read(address[, count=1]): read holding registers",
       [](MbusClient &k, const Args &x) -> QVariant {
           // The count defaults to 1.
           return k.read(dv_int(dv_need(x, 0, "read"), "read"), dv_int(dv_arg(x, 1, 1), "read"));
       });
    op("write", "write(address, words): write holding registers",
       [](MbusClient &k, const Args &x) -> QVariant {
           return k.write(dv_int(dv_need(x, 0, "write"), "write"),
                          dv_words(dv_need(x, 1, "write"), "write"));
       });
    op("w6r", "w6r(command[, id, d0, d1]): write the command block, wait, read the result block",
       [mid](MbusClient &k, const Args &x) -> QVariant {
           // The command is required. id, d0 and d1 each default to 0.
           return k.w6r(dv_int(dv_need(x, 0, "w6r"), "w6r"), mid(x, 1), mid(x, 2), mid(x, 3));
       });
    op("r1", "r1(): read the result block",
       [](MbusClient &k, const Args &) -> QVariant { return k.r1(); });
    op("cfm", "cfm([id]): confirm",
       [mid](MbusClient &k, const Args &x) -> QVariant { return k.cfm(mid(x, 0)); });
    op("skip", "skip([id]): skip",
       [mid](MbusClient &k, const Args &x) -> QVariant { return k.skip(mid(x, 0)); });
    op("clr", "clr([id]): clear",
       [mid](MbusClient &k, const Args &x) -> QVariant { return k.clr(mid(x, 0)); });
    op("seqclr", "seqclr([id]): clear the sequence",
       [mid](MbusClient &k, const Args &x) -> QVariant { return k.seqclr(mid(x, 0)); });
    op("en", "en([id]): enable the tool",
       [mid](MbusClient &k, const Args &x) -> QVariant { return k.en(mid(x, 0)); });
    op("dis", "dis([id]): disable the tool",
       [mid](MbusClient &k, const Args &x) -> QVariant { return k.dis(mid(x, 0)); });
    op("swjob", "swjob([job block=1, sequence=1, id]): switch the job",
       [mid](MbusClient &k, const Args &x) -> QVariant {
           // The job block and the sequence both default to 1, and the id defaults to 0.
           return k.swjob(dv_int(dv_arg(x, 0, 1), "swjob"), dv_int(dv_arg(x, 1, 1), "swjob"),
                          mid(x, 2));
       });
    op("bc", "bc(text[, id]): send a barcode", [mid](MbusClient &k, const Args &x) -> QVariant {
        return k.bc(dv_need(x, 0, "bc").toString(), mid(x, 1));
    });
    op("get_hist", "get_hist(data_sn[, id]): stage a stored result",
       [mid](MbusClient &k, const Args &x) -> QVariant {
           // data_sn is taken with toLongLong and is not checked by dv_int.
           return k.get_hist(dv_need(x, 0, "get_hist").toLongLong(), mid(x, 1));
       });
    op("rspn", "rspn(): the exception name of the last answer",
       [](MbusClient &k, const Args &) -> QVariant { return dv_opt(k.rspn()); });
    op("dstr", "dstr(): the last words as text",
       [](MbusClient &k, const Args &) -> QVariant { return dv_opt(k.dstr()); });
    op("help", "help(): the client's operations",
       [](MbusClient &, const Args &) -> QVariant { return MbusClient::help(); });
    return m;
}

} // namespace

// Builds the top-level helper names. `writable` is captured by the "mbusc" function, and `owner`
// becomes the parent of the store view.
QVariantMap debug_helper_vars(Store &store, bool writable, QObject *owner)
{
    QVariantMap vars;
    // The view is parented to `owner`, so its lifetime is tied to the owner and not to this map.
    vars.insert(S("s"), QVariant::fromValue<QObject *>(new DebugStoreView(store, owner)));
    vars.insert(S("v"), validator_vars());
    // This does the same look-up as utils.get_arp_mac, under a shorter name.
    vars.insert(S("mac"), debug_fn("mac", "mac(ip): the MAC address of ip from the ARP table",
                                   [](const Args &a) -> QVariant {
                                       return dv_opt(get_arp_mac(dv_need(a, 0, "mac").toString()));
                                   }));
    vars.insert(
        S("mbusc"),
        debug_fn("mbusc",
                 "mbusc([id=1, address=\"127.0.0.1\", port=502, wait=20]): a Modbus test client",
                 [writable](const Args &a) -> QVariant {
                     // The check runs at call time. "mbusc" is therefore listed in every build,
                     // but it refuses to make a client when the console is not writable.
                     if (!writable)
                         throw DebugEvalError(
                             S("read-only: the Modbus test client needs a developer build"));
                     return mbusc_client(a);
                 }));
    vars.insert(S("utils"), utils_vars());
    return vars;
}

// ---- DebugStoreView -------------------------------------------------------------

DebugStoreView::DebugStoreView(Store &store, QObject *parent) : QObject(parent), m_store(store)
{
    // The view's object name is "store".
    setObjectName(S("store"));
}

QVariantMap DebugStoreView::device() const
{
    // Each getter reads the store on every call. The record getters mask secret keys through
    // dv_record.
    return dv_record(m_store.device);
}
QVariantMap DebugStoreView::operator_() const
{
    return dv_record(m_store.operator_);
}
QVariantMap DebugStoreView::datafield() const
{
    return dv_record(m_store.datafield);
}
bool DebugStoreView::logined() const
{
    return m_store.logined;
}
QString DebugStoreView::user() const
{
    return m_store.acc.name;
}
bool DebugStoreView::debug_mode() const
{
    return m_store.debug_mode;
}
bool DebugStoreView::autorun_enabled() const
{
    return m_store.autorun_enabled;
}
bool DebugStoreView::curve_lie_mode_disp() const
{
    return m_store.curve_lie_mode_disp;
}
QString DebugStoreView::host_ip() const
{
    return m_store.host_ip;
}
int DebugStoreView::chart_type() const
{
    return m_store.chart_type;
}
bool DebugStoreView::chart_use_step_angle() const
{
    return m_store.chart_use_step_angle;
}
int DebugStoreView::ready() const
{
    return m_store.ready;
}

QVariantList DebugStoreView::outputs() const
{
    // Returns one masked map per output record, in the store's order.
    QVariantList l;
    for (const Record &r : m_store.outputs)
        l.append(dv_record(r));
    return l;
}

QVariantList DebugStoreView::reg_tools() const
{
    QVariantList l;
    // The store mutex is held for the whole walk. Empty positions are skipped, so "pos" keeps the
    // index into reg_tool_pos. For example, if slot 0 is empty, the first map has pos 1.
    const auto lock = m_store.mutex.scope();
    for (qsizetype pos = 0; pos < qsizetype(m_store.reg_tool_pos.size()); ++pos) {
        const RegToolPtr &reg = m_store.reg_tool_pos.at(size_t(pos));
        if (!reg) continue;
        QVariantMap m = dv_record(reg->rec);
        m.insert(S("pos"), qint64(pos));
        // "online" is true when reg->auth, converted to bool, is true.
        m.insert(S("online"), bool(reg->auth));
        l.append(m);
    }
    return l;
}

int DebugStoreView::tool_conn_count() const
{
    // The count is read while the store mutex is held.
    const auto lock = m_store.mutex.scope();
    return int(m_store.tool_conns.size());
}

QVariantMap DebugStoreView::mbus_tool_cids() const
{
    QVariantMap m;
    // The key–value pairs are copied while the lock is held, so the returned map is a snapshot of
    // that moment.
    const auto lock = m_store.mutex.scope();
    for (auto it = m_store.mbus_tool_cids.cbegin(); it != m_store.mbus_tool_cids.cend(); ++it)
        m.insert(it.key(), it.value());
    return m;
}
