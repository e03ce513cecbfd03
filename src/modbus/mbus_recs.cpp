/*
 * Encodes records into the Modbus word images of the result, step and tool-settings blocks. Each
 * block's layout is a constant table of fields, each giving a word offset, a kind and a key.
 * encode walks one table over a zero-filled vector of the block's size, converting each value
 * through whole, scaling torques to the record's unit and times to milliseconds. Live and stored
 * records differ in torque and time scale, date format and batch key, chosen by FasnSource. A bad
 * date or torque unit is appended to the optional faults list; other unreadable values just encode
 * as 0.
 */
#include "modbus/mbus_recs.h"

#include "tooldata/specs.h"
#include "tooldata/units.h"

#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// How the words of one field are made.
enum class W {
    U16,      // one word
    U32,      // two words
    Text,     // `n` words of ASCII text
    Torque,   // two words, scaled to the record's torque unit
    TimeMs,   // one word, the fastening time in ms
    Status,   // one word, the status code - 100
    Date,     // six words: year, month, day, hour, minute, second
    Batch,    // one word: batch_mode (live) or count_direction (stored)
    DeviceSn, // ten words: the station serial
    DeviceId, // one word: the station's device_id
    MapId,    // one word: the block's map id
    One,      // one word: 1
};

// One field of a layout: its first word in the block, its kind, and the record key it reads (null
// for kinds that take no key).
struct Field
{
    int at;
    W kind;
    const char *key = nullptr;
    int n = 0; // words of a text
};

// The 210-word result record; words not listed are 0.
constexpr Field kFasnRec[] = {
    {0, W::Date},
    {6, W::DeviceSn},
    {16, W::Text, "tool_type", 10},
    {26, W::Text, "tool_sn", 10},
    {36, W::Text, "tool_name", 10},
    {46, W::Text, "job_name", 6},
    {52, W::Text, "sequence_name", 6},
    {58, W::U16, "device_type"},
    {59, W::DeviceId},
    {60, W::U32, "total_count"},
    {62, W::U16, "job_id"},
    {63, W::U16, "sequence_id"},
    {65, W::U16, "step_id"},
    {66, W::U16, "tool_direction"},
    {67, W::U16, "target_type"},
    {68, W::MapId},
    {69, W::Torque, "fasten_torque"},
    {75, W::U16, "torque_unit"},
    {76, W::TimeMs, "fasten_time"},
    {77, W::U32, "fasten_angle"},
    {79, W::U32, "total_angle"},
    {83, W::Batch},
    {84, W::U16, "last_screw_count"},
    {85, W::U16, "max_screw_count"},
    {86, W::Status, "fasten_status"},
    {87, W::U32, "system_sn"},
    {90, W::U16, "error_message"},
    {91, W::U16, "rpm"},
    {92, W::Torque, "target_torque"},
    {94, W::Torque, "high_torque"},
    {96, W::Torque, "low_torque"},
    {98, W::U32, "target_angle"},
    {100, W::U32, "high_angle"},
    {102, W::U32, "low_angle"},
    {104, W::Torque, "threshold_torque"},
    {106, W::U32, "threshold_angle"},
    {110, W::Torque, "downshift_torque"},
    {112, W::U32, "downshift_angle"},
    {114, W::U16, "downshift_speed"},
    {115, W::U32, "seq_high_angle"},
    {117, W::U32, "seq_low_angle"},
    {119, W::U32, "data_sn"},
    {160, W::Text, "barcode", 50},
};

// The 146-word last stored result.
constexpr Field kFasnData[] = {
    {0, W::Date},
    {6, W::DeviceSn},
    {16, W::Text, "tool_type", 10},
    {26, W::Text, "tool_sn", 10},
    {36, W::Text, "job_name", 6},
    {42, W::Text, "sequence_name", 6},
    {48, W::U16, "device_type"},
    {49, W::DeviceId},
    {50, W::U32, "total_count"},
    {52, W::U16, "job_id"},
    {53, W::U16, "sequence_id"},
    {55, W::U16, "step_id"},
    {56, W::U16, "tool_direction"},
    {57, W::U16, "target_type"},
    {58, W::One},
    {59, W::Torque, "fasten_torque"},
    {61, W::U16, "torque_unit"},
    {62, W::TimeMs, "fasten_time"},
    {63, W::U32, "fasten_angle"},
    {65, W::Batch},
    {66, W::U16, "last_screw_count"},
    {67, W::U16, "max_screw_count"},
    {68, W::Status, "fasten_status"},
    {69, W::U32, "system_sn"},
    {72, W::U16, "error_message"},
    {73, W::U16, "rpm"},
    {74, W::Torque, "target_torque"},
    {76, W::Torque, "high_torque"},
    {78, W::Torque, "low_torque"},
    {80, W::U32, "target_angle"},
    {82, W::U32, "high_angle"},
    {84, W::U32, "low_angle"},
    {86, W::Torque, "threshold_torque"},
    {88, W::Torque, "downshift_torque"},
    {90, W::U16, "downshift_speed"},
    {94, W::U32, "total_angle"},
    {96, W::Text, "barcode", 50},
};

// Five steps of torque and angle, two words each, filling all 20 words.
constexpr Field kSfd[] = {
    {0, W::Torque, "step1_torque"},  {2, W::U32, "step1_angle"},
    {4, W::Torque, "step2_torque"},  {6, W::U32, "step2_angle"},
    {8, W::Torque, "step3_torque"},  {10, W::U32, "step3_angle"},
    {12, W::Torque, "step4_torque"}, {14, W::U32, "step4_angle"},
    {16, W::Torque, "step5_torque"}, {18, W::U32, "step5_angle"},
};

// The tool settings block: word, ID1 field, two words or one.
struct CfgField
{
    int at;
    const char *key;
    bool w2;
};
// Word 0 is set from Trigger_Source in toolcfg_words. Torque_Disp_Filter fills words 10 and 11.
// Word 3 is in no field and stays 0.
constexpr CfgField kToolCfg[] = {
    {1, "Tool_LED", false},
    {2, "Trigger_Sensitivity_Percent", false},
    {4, "Trigger_Interval", false},
    {5, "Torque_Unit", false},
    {6, "Language", false},
    {7, "Batch_Mode", false},
    {8, "Buzzer_En", false},
    {9, "Rec_Now_Count", false},
    {10, "Torque_Disp_Filter", true},
    {12, "Global_DS_Trq_Percent", false},
    {13, "Global_DS_RPM_Percent", false},
    {14, "Tool_Connect_Mode", false},
    {15, "UI_Jump_Job_En", false},
    {16, "Disconnect_Dis_Mode", false},
    {17, "Data_Retention_Cycle", false},
    {18, "Fastening_Data_Type", false},
    {19, "Auto_LCD_Off", false},
    {20, "Auto_PWR_Off", false},
};

// 10000 / 10^decimals of each torque unit.
constexpr std::array<qint64, MAX_TOR_UNITS> kTorDivxs = {1, 10, 100, 100, 1000};

// Ample for any value a record holds; keeps rounding inside 64 bits.
constexpr double kMaxWhole = 9.0e15;

// A value as a whole number: integers as they are, reals rounded half away
// from zero, text of a number read as that number; 0 for anything else
// (absent, NULL, not a number).
qint64 whole(const QVariant &v)
{
    // Absent and NULL values both read 0.
    if (!v.isValid() || v.isNull()) return 0;
    bool ok = false;
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float) {
        const qint64 i = v.toLongLong(&ok);
        if (ok) return i;
    }
    const double x = v.toDouble(&ok);
    // Non-finite values and values beyond kMaxWhole give 0 rather than overflowing the 64-bit
    // rounding.
    if (!ok || !std::isfinite(x) || std::fabs(x) > kMaxWhole) return 0;
    return fround_int(x);
}

// A real number times `by`, rounded; 0 when it is not a number.
qint64 whole_times(const QVariant &v, double by)
{
    if (!v.isValid() || v.isNull()) return 0;
    bool ok = false;
    // A stored torque of 1.25 times 10000 gives 12500.
    const double x = v.toDouble(&ok) * by;
    if (!ok || !std::isfinite(x) || std::fabs(x) > kMaxWhole) return 0;
    return fround_int(x);
}

void put1(Words &w, int at, qint64 v)
{
    // Keeps only the low 16 bits: -1 becomes 0xFFFF, and 70000 becomes 4464.
    w[at] = quint16(quint64(v) & 0xFFFF);
}

void put2(Words &w, int at, qint64 v)
{
    const Words p = int_to_w2(v);
    w[at] = p[0];
    w[at + 1] = p[1];
}

void put_text(Words &w, int at, int n, const QString &s)
{
    const Words t = ascii_to_words(s, n);
    std::copy(t.begin(), t.end(), w.begin() + at);
}

// Year, month, day, hour, minute and second of a result.
std::array<qint64, 6> date_of(const Record &d, FasnSource src, QStringList *faults)
{
    std::array<qint64, 6> out{};
    // Live records carry the date as six separate keys.
    if (src == FasnSource::Live) {
        static const char *const keys[] = {"year", "month", "day", "hour", "minute", "second"};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = whole(d.value(QLatin1String(keys[i])));
        return out;
    }
    // "YYYYMMDD HH:MM:SS"
    static constexpr int from[] = {0, 4, 6, 9, 12, 15};
    static constexpr int len[] = {4, 2, 2, 2, 2, 2};
    // Stored records carry one data_time string. from and len slice it, so the hour is read from
    // index 9, after the space at index 8.
    const QString t = d.value(QStringLiteral("data_time")).toString();
    for (std::size_t i = 0; i < out.size(); ++i) {
        bool ok = false;
        out[i] = t.mid(from[i], len[i]).toLongLong(&ok);
        // A string shorter than 17 characters, or any slice that is not a number, fails the whole
        // date. All six words then read 0, and the fault quotes the string.
        if (!ok || t.size() < 17) {
            if (faults) faults->append(QStringLiteral("bad data_time '%1'").arg(t));
            return {};
        }
    }
    return out;
}

Words encode(const Record &d, FasnSource src, int size, const Field *begin, const Field *end,
             int map_id, const MbusStation *st, QStringList *faults)
{
    // Zero-filled, so unlisted words and failed values read 0.
    Words w(size, 0);
    const bool stored = src == FasnSource::Stored;
    // One unit serves every torque field of the record.
    const qint64 unit = whole(d.value(QStringLiteral("torque_unit")));
    // Reports a bad unit once per record, not once per torque field.
    bool unit_told = false;
    for (const Field *f = begin; f != end; ++f) {
        const QLatin1String key(f->key ? f->key : "");
        switch (f->kind) {
        case W::U16:
            put1(w, f->at, whole(d.value(key)));
            break;
        case W::U32:
            put2(w, f->at, whole(d.value(key)));
            break;
        case W::Text:
            put_text(w, f->at, f->n, d.value(key).toString());
            break;
        case W::Torque: {
            // Live torques are taken as whole numbers already at the 10000 scale. Stored ones are
            // multiplied by 10000 here.
            const qint64 v10000 = stored ? whole_times(d.value(key), 10000) : whole(d.value(key));
            const std::optional<qint64> v = mbus_scaled_torque(v10000, unit);
            if (!v && faults && !unit_told) {
                faults->append(QStringLiteral("torque unit %1 out of range (0..%2): torques read 0")
                                   .arg(unit)
                                   .arg(MAX_TOR_UNITS - 1));
                unit_told = true;
            }
            put2(w, f->at, v.value_or(0));
            break;
        }
        case W::TimeMs: {
            // Live times are multiplied by 10. Stored ones are multiplied by 100 and then 10, so a
            // stored 1.5 becomes 1500. A result of 70000 is clamped to 65535.
            const qint64 ms = (stored ? whole_times(d.value(key), 100) : whole(d.value(key))) * 10;
            // One word: a time past 65.535 s reads as the largest, not wrapped.
            w[f->at] = quint16(std::clamp<qint64>(ms, 0, 0xFFFF));
            break;
        }
        case W::Status:
            // Status codes are sent less 100: 101 becomes 1, and 99 becomes -1, which put1 writes
            // as 0xFFFF.
            put1(w, f->at, whole(d.value(key)) - 100);
            break;
        case W::Date: {
            const std::array<qint64, 6> t = date_of(d, src, faults);
            for (std::size_t i = 0; i < t.size(); ++i)
                put1(w, f->at + int(i), t[i]);
            break;
        }
        case W::Batch:
            // Stored records supply count_direction and live ones batch_mode, into the same word.
            put1(w, f->at,
                 whole(d.value(stored ? QStringLiteral("count_direction")
                                      : QStringLiteral("batch_mode"))));
            break;
        case W::DeviceSn:
            // st is null only from sfd_words, whose layout has no station fields.
            put_text(w, f->at, 10, st ? st->device_sn : QString());
            break;
        case W::DeviceId:
            put1(w, f->at, st ? st->device_id : 0);
            break;
        case W::MapId:
            // Only fasnrec_words passes a map id. The other callers pass 0, and their layouts have
            // no MapId field.
            put1(w, f->at, map_id);
            break;
        case W::One:
            w[f->at] = 1;
            break;
        }
    }
    return w;
}

} // namespace

QString mbus_device_sn(const QString &host_name)
{
    return host_name.left(20);
}

std::optional<qint64> mbus_scaled_torque(qint64 v10000, qint64 unit)
{
    // A unit that is_tor_unit rejects gives nullopt, which encode writes as 0 and reports once.
    if (!is_tor_unit(unit)) return std::nullopt;
    const qint64 div = kTorDivxs[std::size_t(unit)];
    // A divisor of 1 keeps the value exact, without a trip through double.
    if (div == 1) return v10000;
    // With unit 2 (divisor 100), 12345 becomes 123.45, then rounds to 123.
    return fround_int(double(v10000) / double(div));
}

Words fasnrec_words(const Record &d, FasnSource src, int map_id, const MbusStation &st,
                    QStringList *faults)
{
    // 210 words, as SZ_FASNREC.
    return encode(d, src, 210, std::begin(kFasnRec), std::end(kFasnRec), map_id, &st, faults);
}

Words fasndata_words(const Record &d, const MbusStation &st, QStringList *faults)
{
    // 146 words, as SZ_FASNDATA. This block is always encoded as a live record, without a map id.
    return encode(d, FasnSource::Live, 146, std::begin(kFasnData), std::end(kFasnData), 0, &st,
                  faults);
}

Words sfd_words(const Record &d, QStringList *faults)
{
    return encode(d, FasnSource::Live, 20, std::begin(kSfd), std::end(kSfd), 0, nullptr, faults);
}

Words toolcfg_words(const Record &tool)
{
    // 21 words, as SZ_TOOLCFG.
    Words w(21, 0);
    // Trigger source: remote 0, lever 2, any 7.
    switch (whole(tool.value(QStringLiteral("Trigger_Source")))) {
    case 0:
        w[0] = 0;
        break;
    case 1:
        w[0] = 2;
        break;
    case 2:
        w[0] = 7;
        break;
    default:
        w[0] = 0xFFFF;
        break;
    }
    for (const CfgField &f : kToolCfg) {
        const qint64 v = whole(tool.value(QLatin1String(f.key)));
        // A value that is absent or not a number reads 0. put1 keeps the low 16 bits of a one-word
        // value.
        if (f.w2)
            put2(w, f.at, v);
        else
            put1(w, f.at, v);
    }
    return w;
}
