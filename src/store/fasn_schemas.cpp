/*
 * Describes the result database's tables as column specs: a wide "data" table and a one-column
 * "info" table with a version. It also lists the tables kept apart from those schemas, and extra
 * table-level text for "data". Each accessor builds its value once, in a function-local static,
 * and returns that same object on every later call.
 */
#include "store/fasn_schemas.h"

#include "store/recdefs.h"

namespace {

// Flags are 0 here, so only the primary key, built directly with CF_PK, carries flags; the typed
// helpers below just fix the DataType.
ColSpec col(DataType type, const QVariant &def = QVariant(), const ColOptions &opts = {})
{
    return ColSpec(0, type, def, opts);
}

ColSpec col_int(const QVariant &def = QVariant(), const ColOptions &opts = {})
{
    return col(DataType::Integer, def, opts);
}

ColSpec col_real(const QVariant &def = QVariant())
{
    return col(DataType::Real, def);
}

ColSpec col_text(const ColOptions &opts = {})
{
    return col(DataType::Text, QVariant(), opts);
}

TableSchema data_table()
{
    TableSchema t = {
        // The row id: SQLite assigns it when a row is inserted without it.
        {"system_sn", ColSpec(CF_PK, DataType::Integer, qint64(0))},
        {"data_sn", col_int(qint64(0))},
        {"data_time", col_text()},
        {"device_type", col_int(qint64(DEF_DEVICE_TYPE))},
        {"device_id", col_int(qint64(1))},
        {"device_sn", col_text(RNG_DEV_SN)},
        {"tool_type", col_text(RNG_TOOL_MDL)},
        {"tool_sn", col_text(RNG_TOOL_SN)},
        {"tool_name", col_text(RNG_TOOL_NAME)},
        {"tool_status", col_int()},
        {"job_id", col_int()},
        {"job_name", col_text(RNG_JOB_NAME)},
        {"sequence_id", col_int()},
        {"sequence_name", col_text(RNG_SEQ_NAME)},
        {"step_id", col_int()},
        {"fasten_torque", col_real()},
        {"torque_unit", col_int()},
        {"fasten_time", col_real()},
        {"fasten_angle", col_int()},
        {"total_angle", col_int()},
        {"count_direction", col_int()},
        {"last_screw_count", col_int()},
        {"max_screw_count", col_int()},
        {"fasten_status", col_int()},
        {"error_message", col_int()},
        {"barcode", col_text(RNG_BACODE_TEXT)},
        {"target_type", col_int()},
        {"tool_direction", col_int()},
        {"rpm", col_int()},
        {"target_torque", col_real()},
        {"high_torque", col_real()},
        {"low_torque", col_real()},
        {"target_angle", col_int()},
        {"high_angle", col_int()},
        {"low_angle", col_int()},
        {"delay_time", col_real()},
        {"threshold_torque", col_real()},
        {"threshold_angle", col_int()},
        {"downshift_torque", col_real()},
        {"downshift_angle", col_int()},
        {"downshift_speed", col_int()},
        {"seq_high_angle", col_int(qint64(30600), RNG_HI_ANG)},
        {"seq_low_angle", col_int(qint64(0), RNG_LO_ANG)},
        {"total_count", col_int()},
    };
    // The per-step columns are added after the fixed ones, three per step. For example, n = 2
    // gives step2_id defaulting to 2, step2_torque defaulting to 0.0 and step2_angle defaulting to
    // 0.
    for (int n = 1; n <= MAX_SEQ_STEPS; ++n) {
        t.insert(QStringLiteral("step%1_id").arg(n), col_int(qint64(n)));
        t.insert(QStringLiteral("step%1_torque").arg(n), col_real(0.0));
        t.insert(QStringLiteral("step%1_angle").arg(n), col_int(qint64(0)));
    }
    // The default is the 1 ms rate, and the column's options come from DATA_SRS.
    t.insert(QStringLiteral("datalog_frequency"),
             col_int(enum_value(DataSr::DATA_SR_1MS), DATA_SRS.options()));
    return t;
}

TableSchema info_table()
{
    return {{"ver", col_int(qint64(0))}};
}

} // namespace

const Schemas &fasn_schemas()
{
    // C++ initializes function-local statics once, even under concurrent first calls, so both
    // schemas are built a single time.
    static const Schemas s = {{"data", data_table()}, {"info", info_table()}};
    return s;
}

const QStringList &fasn_ignored_tables()
{
    // These names are not keys of fasn_schemas(), so the schemas do not describe them.
    static const QStringList names = {"row_count", "sqlite_sequence",
                                      QString::fromLatin1(FASN_DUP_TABLE)};
    return names;
}

const QHash<QString, QString> &fasn_ext_tlcons()
{
    // Only "data" has an entry; a lookup for "info" finds nothing.
    static const QHash<QString, QString> cons = {
        {QStringLiteral("data"), QString::fromLatin1(FASN_DATA_TLCONS)}};
    return cons;
}
