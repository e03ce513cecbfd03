#pragma once
// Record count and record export of a date range of one year's fastening
// database: the date bounds, the CSV lines, the export file (CSV, or a ZIP
// holding it) and the pool tasks that the export page starts.
// The work functions run on a pool thread with a connection of their own;
// the task starters are called on the GUI thread.

#include "core/error.h"
#include "qtx/base/basetask.h"
#include "store/fasnline.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <functional>

inline constexpr int FASN_EXPORT_BATCH = 1200;

// A failed count or export, in the station's own words.
class RecExportError : public TavoError
{
public:
    using TavoError::TavoError;
};

// Texts of `data_time` that bound a range: rows whose stamp is greater than
// `start` (the start day as YYYYMMDD) and less than `end` (the end day's year,
// month and day + 1, "20260132" for 31 January) cover both whole days.
struct FasnRecBounds
{
    QString start;
    QString end;
    int year = 0; // the start day's year: the only database read
};
FasnRecBounds fasn_rec_bounds(const QDate &sd, const QDate &ed);

// The texts of the current language.
FasnOutTexts fasn_out_texts();

// One CSV field: quoted, with inner quotes doubled, only when it holds a
// comma, a quote or a line break.
QString csv_field(const QString &text);
// The CSV line (ending "\r\n") of a stored row: its first 44 columns, seven
// coded columns written as texts (see FasnLineWriter).
QByteArray fasn_out_line(const QVariantList &row, const FasnOutTexts &texts);

// Rows of `data` between the bounds in the start day's yearly database under
// `db_folder`: 0 for a missing file, a file of another version or without
// tables. Other failures throw.
qint64 count_fasn_db_recs(const QString &db_folder, const QDate &sd, const QDate &ed);

struct FasnExportJob
{
    QString db_folder;  // where the yearly databases are
    QString out_folder; // the export folder's data folder
    QDate sd, ed;
    QString fmt; // "csv" or "zip", any case
    FasnOutTexts texts;
    const std::atomic_bool *finish = nullptr; // stops the export before the next batch
    // After each batch: the rows written so far and the rows the file will
    // hold, counted in the same read of the database as the rows themselves
    // (results stored meanwhile are in neither), so rows <= total.
    std::function<void(qint64 rows, qint64 total)> progress;
    QDateTime now = QDateTime::currentDateTime(); // names the file
    int batch = FASN_EXPORT_BATCH;
};

// Writes the export file and returns its full path; throws RecExportError
// (logged as "export_fasn_db_recs error: ..."). A year without a database
// gives "No records found" and writes nothing. The file is written under a
// temporary name and renamed into place; an existing file of the same name
// is never overwritten: the new one gets "_2", "_3", ... after its stem.
QString export_fasn_db_recs(const FasnExportJob &job);

// The ZIP `zip_path` holding `file_path` under `entry_name`, stored without
// compression; throws RecExportError.
void write_store_zip(const QString &zip_path, const QString &file_path, const QString &entry_name);

// The pool tasks of the export page. The count answers the number of rows,
// the export the file's path; either answers its failure instead. The export
// reports the rows written so far and the rows it writes in all through
// `exp_cnt` (called on the pool thread: the page emits its queued progress
// signal from it), the last time with both equal. Without folders, the
// environment's database and data-export folders are used.
void count_fasn_recs(TaskReply<qint64> reply, const QDate &sd, const QDate &ed,
                     const QString &db_folder);
void count_fasn_recs(TaskReply<qint64> reply, const QDate &sd, const QDate &ed);
// The texts are rendered when the task starts unless the job has them; the
// file is named after the time the task starts.
void export_fasn_recs(TaskReply<QString> reply, FasnExportJob job);
void export_fasn_recs(TaskReply<QString> reply, const QDate &sd, const QDate &ed,
                      const QString &fmt, std::function<void(qint64, qint64)> exp_cnt,
                      const std::atomic_bool *finish);
