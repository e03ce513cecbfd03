/*
 * Counts and exports the rows of one year's fastening database that fall in a date range. Both the
 * count and the export turn the dates into text bounds with fasn_rec_bounds and query `data`
 * between them. The export writes a byte order mark, a header and CSV lines in batches to a file
 * saved under a free name. When asked, it then packs that file into an uncompressed ZIP and
 * removes the CSV. export_fasn_db_recs turns every failure into a logged RecExportError. The
 * count_fasn_recs and export_fasn_recs starters hand the work to start_task; the export fills in
 * missing texts and its timestamp when the task runs.
 */
#include "store/recexport.h"

#include "core/env.h"
#include "core/lang.h"
#include "core/numfmt.h"
#include "core/safefs.h"
#include "db/dberror.h"
#include "qtx/base/basetask.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/storelog.h"
#include "tooldata/msgcode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>

namespace {

struct ZipDiscard
{
    // Discards the archive without writing it, so an archive abandoned by a throw in
    // write_store_zip is never written; a null pointer is skipped.
    void operator()(zip_t *z) const
    {
        if (z) zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

QString zip_error_text(zip_t *z)
{
    return QString::fromUtf8(zip_strerror(z));
}

// A name in `dir` for "<stem>.csv" (and "<stem>.zip" when `with_zip`) that
// nothing takes yet, a link included.
QString free_stem(const SafeDir &dir, const QString &stem, bool with_zip)
{
    // Tries the stem itself, then stem_2, stem_3 and so on: with "data_2026_01_31_1405" taken, the
    // next try is "data_2026_01_31_1405_2". Any kind other than Missing counts as taken.
    for (int n = 1;; ++n) {
        const QString s = n == 1 ? stem : QStringLiteral("%1_%2").arg(stem).arg(n);
        if (dir.kind(s + QStringLiteral(".csv")) == SafeDir::Kind::Missing &&
            !(with_zip && dir.kind(s + QStringLiteral(".zip")) != SafeDir::Kind::Missing))
            return s;
    }
}

// The rows of `data` within the bounds.
SqlStmt count_stmt(const FasnRecBounds &b)
{
    // Uses the same strict bounds as the export's select, so a count and an export of one range
    // take the same rows.
    return SqlStmt(QStringLiteral("select count(*) from data where data_time>? and data_time<?"),
                   {b.start, b.end});
}

} // namespace

FasnRecBounds fasn_rec_bounds(const QDate &sd, const QDate &ed)
{
    FasnRecBounds b;
    b.start = sd.toString(QStringLiteral("yyyyMMdd"));
    // The end is the end day's year and month with day + 1, zero-padded: 31 January 2026 gives
    // "20260132". With a start of "20260115", any longer stamp beginning 20260115 compares greater
    // than the start, so both end days are wholly inside.
    b.end = ed.toString(QStringLiteral("yyyyMM")) +
            QStringLiteral("%1").arg(ed.day() + 1, 2, 10, QLatin1Char('0'));
    // Only the start day's year picks the database, so a range that crosses a year end reads one
    // year's file.
    b.year = sd.year();
    return b;
}

FasnOutTexts fasn_out_texts()
{
    FasnOutTexts t;
    t.header = fent(QStringLiteral("FASN_OUT_HEADER"));
    t.stcode = [](qint64 c) { return get_stcode(c); };
    t.errmsg = [](qint64 c) { return fent_errmsg(c); };
    return t;
}

QString csv_field(const QString &text)
{
    // Text without a comma, quote, CR or LF is returned as it is; a"b becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QByteArray fasn_out_line(const QVariantList &row, const FasnOutTexts &texts)
{
    FasnLineWriter w(texts);
    // Columns beyond FASN_OUT_COLS are dropped, and a shorter row writes only the columns it has.
    const int n = static_cast<int>(qMin<qsizetype>(row.size(), FASN_OUT_COLS));
    for (int i = 0; i < n; ++i)
        w.put(i, row.at(i));
    w.end_line();
    return QByteArray::fromStdString(w.text());
}

void write_store_zip(const QString &zip_path, const QString &file_path, const QString &entry_name)
{
    // The entry is read without following a link planted in its place.
    const QFileInfo entry_file(file_path);
    FILE *in = nullptr;
    try {
        const SafeDir dir = SafeDir::open(entry_file.path());
        // fd owns the descriptor until fdopen succeeds; its release then hands the descriptor to
        // the FILE. A failed fdopen leaves fd to close it.
        FileFd fd = dir.open_file(entry_file.fileName(), O_RDONLY);
        in = ::fdopen(fd.get(), "rb");
        if (!in) throw SafeFsError(sys_error_text(errno, file_path), errno);
        (void)fd.release();
    } catch (const SafeFsError &e) {
        throw RecExportError(QStringLiteral("cannot read %1: %2").arg(file_path, e.message()));
    }
    std::unique_ptr<FILE, int (*)(FILE *)> input(in, &std::fclose);
    int zerr = 0;
    // ZIP_EXCL makes an existing file at zip_path an error rather than a target.
    ZipPtr z(zip_open(QFile::encodeName(zip_path).constData(), ZIP_CREATE | ZIP_EXCL, &zerr));
    if (!z) {
        // zip_open reports only an error code, so the code is wrapped in a zip_error_t to get its
        // text.
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        const QString why = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw RecExportError(QStringLiteral("cannot create %1: %2").arg(zip_path, why));
    }
    // A start of 0 and a length of -1 take the whole stream.
    zip_source_t *src = zip_source_filep(z.get(), input.get(), 0, -1);
    if (!src)
        throw RecExportError(
            QStringLiteral("cannot read %1: %2").arg(file_path, zip_error_text(z.get())));
    // The source closes the stream from here on.
    (void)input.release();
    const zip_int64_t idx =
        zip_file_add(z.get(), entry_name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        // After a failed add the source still belongs to the caller, so it is freed here, and the
        // stream goes with it.
        zip_source_free(src);
        throw RecExportError(
            QStringLiteral("cannot add %1: %2").arg(entry_name, zip_error_text(z.get())));
    }
    // ZIP_CM_STORE keeps the CSV bytes unchanged in the entry.
    if (zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0) < 0)
        throw RecExportError(
            QStringLiteral("cannot store %1: %2").arg(entry_name, zip_error_text(z.get())));
    // libzip writes the archive to a temporary file and renames it on close.
    if (zip_close(z.get()) < 0)
        throw RecExportError(
            QStringLiteral("cannot write %1: %2").arg(zip_path, zip_error_text(z.get())));
    (void)z.release();
}

qint64 count_fasn_db_recs(const QString &db_folder, const QDate &sd, const QDate &ed)
{
    const FasnRecBounds b = fasn_rec_bounds(sd, ed);
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(db_folder, b.year, FasnDbSetup::None, true, true);
    // No connection counts as 0 rows.
    if (!dbi) return 0;
    try {
        const auto n = dbi->fetchone_col0(count_stmt(b));
        dbi->close();
        return n ? n->toLongLong() : 0;
    } catch (const DbError &) {
        // A failed count on a file with no tables answers 0. If the tables cannot even be listed,
        // the count's own error is rethrown.
        bool no_tables = false;
        try {
            no_tables = dbi->get_tables().isEmpty();
        } catch (const DbError &) {
            no_tables = false;
        }
        dbi->close();
        if (no_tables) return 0;
        throw;
    }
}

namespace {

QString export_recs(const FasnExportJob &job)
{
    const FasnRecBounds b = fasn_rec_bounds(job.sd, job.ed);
    // The format is compared without regard to case, but the error message shows it as given.
    const QString fmt = job.fmt.toLower();
    if (fmt != QLatin1String("csv") && fmt != QLatin1String("zip"))
        throw RecExportError(QStringLiteral("unknown export format '%1'").arg(job.fmt));
    // Opening a missing file would create an empty database: a year without
    // one has nothing to export, and no file is made.
    const QString dbpath = fasndb_path(job.db_folder, b.year);
    if (!QFileInfo(dbpath).isFile()) throw RecExportError(QStringLiteral("No records found"));
    SafeDir out;
    try {
        out = SafeDir::open(job.out_folder, {}, true);
    } catch (const SafeFsError &e) {
        throw RecExportError(QStringLiteral("cannot open the export folder: %1").arg(e.message()));
    }

    const bool zip = fmt == QLatin1String("zip");
    // When zipping, the stem must also be free as a ZIP name, because the CSV made first and the
    // ZIP that replaces it share one stem.
    const QString stem = free_stem(
        out, QStringLiteral("data_") + job.now.toString(QStringLiteral("yyyy_MM_dd_HHmm")), zip);
    const QString csvname = stem + QStringLiteral(".csv");
    const QString csvpath = out.file_path(csvname);

    std::unique_ptr<Dbi> dbi = Dbi::open(dbpath, true, MSEC_FASNDB_BUSY_TMOUT);
    {
        // Results keep coming while the user looks at the count and while
        // the file is written: one read counts and writes the same rows, so
        // the progress ends at its total and the total is what the file holds.
        dbi->begin_read();
        const auto counted = dbi->fetchone_col0(count_stmt(b));
        const qint64 total = counted ? counted->toLongLong() : 0;
        // Only the first FASN_OUT_COLS columns are selected, in fasn_row_cols order; that order is
        // the column index c passed to put().
        const QStringList cols = fasn_row_cols().mid(0, FASN_OUT_COLS);
        DbCursor cur = dbi->cursor(
            SqlStmt(QStringLiteral("select %1 from data where data_time>? and data_time<?")
                        .arg(cols.join(QLatin1Char(','))),
                    {b.start, b.end}));
        SafeSaveFile f(out, csvname);
        if (!f.open())
            throw RecExportError(
                QStringLiteral("cannot write %1: %2").arg(csvpath, f.errorString()));
        // A UTF-8 byte order mark comes before the header text, which ends in '\n'.
        const QByteArray head = QByteArray("\xEF\xBB\xBF") + job.texts.header.toUtf8() + '\n';
        if (f.write(head) != head.size())
            throw RecExportError(
                QStringLiteral("cannot write %1: %2").arg(csvpath, f.errorString()));
        // One buffer for every batch, filled straight from the rows.
        const int batch = job.batch > 0 ? job.batch : FASN_EXPORT_BATCH;
        FasnLineWriter lines(job.texts);
        // Reserves 384 bytes a row once, before the loop: 1200 rows reserve 460800 bytes.
        lines.reserve(size_t(batch) * 384);
        qint64 count = 0;
        for (;;) {
            lines.clear();
            int rows = 0;
            // Stops at the batch size or when the cursor has no row left; rows counts what was
            // filled.
            for (const SqliteStmt *row; rows < batch && (row = cur.next_row()); ++rows) {
                for (int c = 0; c < FASN_OUT_COLS; ++c)
                    lines.put(c, row->cell(c));
                lines.end_line();
            }
            // An empty batch ends the loop, so a range with no rows gives a file holding only the
            // header.
            if (rows == 0) break;
            // Checked after a batch is read but before it is counted or written. cancelWriting
            // drops the temporary file, so nothing appears under the export name.
            if (job.finish && job.finish->load()) {
                f.cancelWriting();
                throw RecExportError(QStringLiteral("Recs export break cuz app finished"));
            }
            count += rows;
            // Reported before the write. Because the count and the rows come from one read, the
            // last call has count equal to total.
            if (job.progress) job.progress(count, total);
            const std::string &text = lines.text();
            if (f.write(QByteArrayView(text.data(), qsizetype(text.size()))) != qint64(text.size()))
                throw RecExportError(
                    QStringLiteral("cannot write %1: %2").arg(csvpath, f.errorString()));
        }
        // commit renames the temporary file into place; a failure throws with the file's error
        // text.
        if (!f.commit())
            throw RecExportError(
                QStringLiteral("cannot write %1: %2").arg(csvpath, f.errorString()));
    }
    // Ends the read begun above, and only after the file is committed.
    dbi->commit();
    dbi->close();
    if (!zip) return csvpath;
    const QString zippath = out.file_path(stem + QStringLiteral(".zip"));
    // The CSV is removed only after the ZIP is closed; if zipping throws, the CSV stays in the
    // folder.
    write_store_zip(zippath, csvpath, csvname);
    out.remove_file(csvname);
    return zippath;
}

} // namespace

QString export_fasn_db_recs(const FasnExportJob &job)
{
    // A RecExportError passes through after logging. A DbError or any other std::exception is
    // logged and rethrown as a RecExportError carrying its message.
    try {
        return export_recs(job);
    } catch (const RecExportError &e) {
        store_peekerr(
            QStringLiteral("export_fasn_db_recs error: RecExportError %1").arg(e.message()));
        throw;
    } catch (const DbError &e) {
        store_peekerr(QStringLiteral("export_fasn_db_recs error: DbError %1").arg(e.message()));
        throw RecExportError(e.message());
    } catch (const std::exception &e) {
        store_peekerr(
            QStringLiteral("export_fasn_db_recs error: %1").arg(QString::fromUtf8(e.what())));
        throw RecExportError(QString::fromUtf8(e.what()));
    }
}

void count_fasn_recs(TaskReply<qint64> reply, const QDate &sd, const QDate &ed,
                     const QString &db_folder)
{
    start_task(
        [db_folder, sd, ed] {
            try {
                // A failure is logged here, then rethrown to start_task.
                return count_fasn_db_recs(db_folder, sd, ed);
            } catch (const std::exception &e) {
                store_peekerr(
                    QStringLiteral("count_fasn_recs error: %1").arg(QString::fromUtf8(e.what())));
                throw;
            }
        },
        std::move(reply));
}

void count_fasn_recs(TaskReply<qint64> reply, const QDate &sd, const QDate &ed)
{
    // Uses the environment's DPO_DATABASE folder.
    count_fasn_recs(std::move(reply), sd, ed, env().DPO_DATABASE);
}

void export_fasn_recs(TaskReply<QString> reply, FasnExportJob job)
{
    start_task(
        [job = std::move(job)]() mutable {
            // Rendered on the pool thread in the language current at the start.
            if (job.texts.header.isEmpty()) job.texts = fasn_out_texts();
            // Replaces the time set when the job was built, so the file is named after the moment
            // the task runs.
            job.now = QDateTime::currentDateTime();
            return export_fasn_db_recs(job);
        },
        std::move(reply));
}

void export_fasn_recs(TaskReply<QString> reply, const QDate &sd, const QDate &ed,
                      const QString &fmt, std::function<void(qint64, qint64)> exp_cnt,
                      const std::atomic_bool *finish)
{
    // Builds the job from the environment's DPO_DATABASE and DPO_DATAOUT folders. Its texts stay
    // empty, so the task renders them.
    FasnExportJob job;
    job.db_folder = env().DPO_DATABASE;
    job.out_folder = env().DPO_DATAOUT;
    job.sd = sd;
    job.ed = ed;
    job.fmt = fmt;
    job.finish = finish;
    job.progress = std::move(exp_cnt);
    export_fasn_recs(std::move(reply), std::move(job));
}
