#pragma once
// Curve CSV files of stored fastening results: their folder and name, the
// writing of a curve right after its result was stored, the reading back for
// the curve page, and the clean-up of old files. Free functions, called from
// pool tasks or the GUI thread; each call touches only the files it names.

#include "core/record.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <optional>

inline constexpr int CURVE_POINT_SIZE = 15;
inline constexpr int CURVE_CHUNK_POINTS = 50;
inline constexpr int CURVE_MAX_POINT_NO = 65535;

// The rate tag of a sample-rate index ("0p5", "1", "2", "5", "10"); nullopt
// for a NULL or out-of-range index.
std::optional<QString> curve_rate_tag(const QVariant &sridx);
// The sample period in ms of a sample-rate index (0.5, 1, 2, 5, 10).
std::optional<double> curve_rate_ms(const QVariant &sridx);
// English torque unit name ("Kgf.m", "N.m", "Kgf.cm", "In.lbs", "cN.m").
std::optional<QString> curve_unit_name(const QVariant &unit);

// "<sn>_<file_ttag>_<device name>_<system_sn, 10 digits>_<rate tag>", the
// serial and the device name made safe as parts of one file name.
QString curve_file_stem(const QString &tool_sn, const QString &file_ttag,
                        const QString &device_name, qint64 system_sn, const QString &rate_tag);

// The folder of one tool's curve files under `curve_root`, its name made safe;
// nullopt when it would leave the root.
std::optional<QString> curve_tool_dir(const QString &curve_root, const QString &tool_name);

// Everything the writer needs; the caller copies it from the connection
// record, the stored result and the device settings, and nobody changes it
// afterwards.
struct CurveFileJob
{
    QString curve_root;         // the export folder's graph folder
    QString tool_name;          // the tool's shown name: its sub-folder
    QString fname;              // file name without ".csv"
    QVariant torque_unit;       // tool block's Torque_Unit
    QVariant tool_sample_rate;  // tool block's Data_Sample_Rate in ms, 0 meaning 0.5
    Record result;              // the stored result (step summaries, torques x 10000)
    QList<QByteArray> chunks;   // the curve as received
    double station_rate_ms = 1; // the station's rate: 0.5, 1, 2, 5 or 10
    // Off: the file is not flushed to disk on its own; the writer of a group
    // of files flushes them together.
    bool sync = true;
};

// Writes the curve file of `job` through a temporary file renamed into place,
// so a reader never sees a short file. The tool's folder and the file are
// opened without following links; a link at either is refused. Returns the
// path written, or nullopt with `error` set to the reason, the system's own
// for a failed write (also logged as "<name> saving failed: ...").
std::optional<QString> export_curve_data(const CurveFileJob &job, QString *error = nullptr);

// Chunks read back from a curve file, or the key and values of the glossary
// text to show instead: REC_ERROR, CURVE_FILE_NOT_EXIST or
// CURVE_FILE_BAD_CONTENT (with `tool` and `doc`).
struct CurveImport
{
    QList<QByteArray> chunks;
    // The interval between points in ms as the file's time column gives it;
    // 0 when the column gives none (the row's rate index then stands in).
    double interval_ms = 0;
    QString error_key;
    Record error_vals;
    bool ok() const { return error_key.isEmpty(); }
};

// Reads back the curve of a stored row (60 values in column order) whose
// system serial is `dsn`, under `curve_root`. A link where the tool's folder
// or the file should be is refused (logged, CURVE_FILE_BAD_CONTENT).
CurveImport import_curve_data(const QString &curve_root, qint64 dsn, const QVariantList &row,
                              const QString &device_name);

// The points of a curve file's text as chunks of 50, or the reason it is
// refused: the header line is skipped; each further line gives one point
// (torque, total angle, step angle, rpm, step; the step summaries are not
// read), numbered from 0. The time column only gives the interval: the
// difference of the first two times (the first time for a single point); a
// time that is no positive number leaves it unknown without refusing the
// file, since the points themselves are whole.
struct CurveCsv
{
    QList<QByteArray> chunks;
    double interval_ms = 0; // 0: unknown
    QString error;
    bool ok() const { return error.isEmpty(); }
};
CurveCsv parse_curve_csv(QByteArrayView text);

// Deletes "*.csv" files last modified before local midnight of `now`'s day
// minus (`days` - 1) days in the sub-folders of `root`, and removes the
// sub-folders left empty. Files directly in `root`, other files and symbolic
// links are left alone. `days` below 1 deletes nothing. Stops at once when
// `finish` is set. Returns the number of files deleted.
int cleanup_subdir_csvfiles(const QString &root, int days, const std::atomic_bool *finish = nullptr,
                            const QDateTime &now = QDateTime::currentDateTime());

// Writes `raw` to `fname` (made safe) in `folder`, creating the folder, through
// a temporary file; a link at the name is refused. Returns nullopt on success,
// else the error text (the system's reason for a failed write).
std::optional<QString> write_bin_file(const QString &folder, const QString &fname,
                                      const QByteArray &raw);

// The writer's job for a stored result `d` (with `system_sn` and `file_ttag`)
// of the tool whose connection record is `auth` (`sn`, `repr_name` and its
// tool block `tool` with Torque_Unit and Data_Sample_Rate), at the device's
// name and rate index `sridx`; nullopt for a rate index out of range.
std::optional<CurveFileJob> make_curve_file_job(const QString &curve_root, const Record &auth,
                                                const Record &d, const QList<QByteArray> &chunks,
                                                const QString &device_name, const QVariant &sridx);

// Pool tasks without answers: the curve file of one result, and the clean-up.
void start_export_curve_data(CurveFileJob job);
void start_cleanup_subdir_csvfiles(const QString &root, int days, const std::atomic_bool *finish);
