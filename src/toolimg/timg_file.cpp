#include "toolimg/timg_file.h"

#include "core/textlit.h"

#include "core/safefs.h"
#include "toolimg/timg_check.h"
#include "toolimg/timg_jobs.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

TimgLoad failed(const char *key, const QString &detail)
{
    TimgLoad r;
    r.err = S(key);
    r.detail = detail;
    return r;
}

} // namespace

qint64 timg_salt(const QString &sn)
{
    return static_cast<qint64>(qovd_byte_sum(sn.toUtf8()) & 0xFFFF);
}

QByteArray make_toolimg(const Record &spec, const Record &id1, const QList<QByteArray> &jobs)
{
    if (jobs.size() != SA_JOBS)
        throw TimgError(QStringLiteral("%1 job blocks, not %2").arg(jobs.size()).arg(SA_JOBS));
    // Codecs of their own: a field the caller leaves out takes its default,
    // never a value packed for an earlier image.
    MemData spec_md(timg_spec_fldd());
    MemData id1_md(ID1_Tool_fldd());
    spec_md.update(spec);
    id1_md.update(id1);

    QByteArray body;
    body.reserve(TIMG_BODY_SIZE);
    body += spec_md.dumps();
    body += id1_md.dumps();
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (jobs[i].size() != BLK_JOB_FULL_SIZE)
            throw TimgError(QStringLiteral("job block %1 of %2 bytes, not %3")
                                .arg(i + 1)
                                .arg(jobs[i].size())
                                .arg(BLK_JOB_FULL_SIZE));
        body += jobs[i];
    }
    const qint64 salt = timg_salt(spec.value(S("sn")).toString());
    return make_qovd_head(qovd_byte_sum(body), DEFAULT_ALGO, salt) + body;
}

TimgLoad load_toolimg(QByteArrayView raw, const TimgRecordRules &rules)
{
    // The parts are views into `raw`: nothing is copied before it is decoded.
    TimgSrcViews parts;
    try {
        // The layout has no lengths of its own: the file is exactly one image.
        if (raw.size() != TIMG_FILE_SIZE)
            throw TimgError(QStringLiteral("%1 bytes, a tool image has %2")
                                .arg(raw.size())
                                .arg(TIMG_FILE_SIZE));
        parts = timg_src_views(qovd_body(raw));
    } catch (const TavoError &e) {
        return failed(NOT_TOOLIMG_FILE, e.message());
    }

    TimgLoad res;
    try {
        res.img = timg_from_parts(parts, rules);
    } catch (const TavoError &e) {
        return failed(TOOLIMG_CONTENT_ERROR, e.message());
    }
    return res;
}

ToolImage timg_settings_from(QByteArrayView spec, QByteArrayView id1, const TimgRecordRules &rules)
{
    ToolImage img;
    img.spec = timg_spec_md().load_dict(spec);
    img.id1 = timg_id1_md().load_dict(id1);
    img.sn = img.spec.value(S("sn")).toString();
    rules.check_settings(img.id1);
    return img;
}

ToolImage timg_from_parts(const TimgSrcViews &parts, const TimgRecordRules &rules)
{
    ToolImage img = timg_settings_from(parts.spec, parts.id1, rules);
    img.jobs.clear();
    img.jobs.reserve(SA_JOBS);
    for (int k = 0; k < SA_JOBS; ++k)
        img.jobs.append(unpack_job_raw(
            parts.jblk.sliced(qsizetype(k) * BLK_JOB_FULL_SIZE, BLK_JOB_FULL_SIZE), rules));
    check_timg_jobs(img);
    return img;
}

TimgLoad read_toolimg(QIODevice &dev, const TimgRecordRules &rules)
{
    if (!dev.isReadable()) return failed(READ_FILE_FAIL, QStringLiteral("device not readable"));
    // One byte more than an image tells a longer file apart without reading it all.
    QByteArray raw(TIMG_FILE_SIZE + 1, '\0');
    qsizetype got = 0;
    while (got < raw.size()) {
        const qint64 n = dev.read(raw.data() + got, raw.size() - got);
        if (n < 0) return failed(READ_FILE_FAIL, dev.errorString());
        if (n == 0) break;
        got += n;
    }
    raw.truncate(got);
    return load_toolimg(raw, rules);
}

TimgLoad read_toolimg_file(const QString &path, const TimgRecordRules &rules)
{
    // Opened without waiting (a named pipe would block the open until a
    // writer came) and read only when it is a regular file.
    FileFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return failed(READ_FILE_FAIL, sys_error_text(errno, path));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return failed(READ_FILE_FAIL, sys_error_text(errno, path));
    if (!S_ISREG(st.st_mode))
        return failed(READ_FILE_FAIL, QStringLiteral("'%1' is not a regular file").arg(path));
    QFile f;
    if (!f.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return failed(READ_FILE_FAIL, f.errorString());
    (void)fd.release();
    TimgLoad res = read_toolimg(f, rules);
    if (res.ok()) {
        const QFileInfo fi(path);
        res.img.dpo = fi.absolutePath();
        res.img.fname = fi.fileName();
    }
    return res;
}

QString open_toolimg_file(const QString &path, ToolImage &held, const TimgRecordRules &rules,
                          QString *detail)
{
    TimgLoad res = read_toolimg_file(path, rules);
    if (detail) *detail = res.detail;
    if (res.ok()) held = std::move(res.img);
    return res.err;
}

QString save_toolimg_file(const QString &path, QByteArrayView image)
{
    if (image.size() != TIMG_FILE_SIZE)
        return QStringLiteral("%1 bytes, a tool image has %2")
            .arg(image.size())
            .arg(TIMG_FILE_SIZE);
    // A link at the name is refused, never written through, and a failed
    // write (a full disk) gives the system's reason.
    const QFileInfo fi(path);
    try {
        const SafeDir dir = SafeDir::open(fi.absolutePath());
        SafeSaveFile f(dir, fi.fileName());
        if (!f.open()) return f.errorString();
        if (f.write(image) < 0 || !f.commit()) return f.errorString();
    } catch (const SafeFsError &e) {
        return e.message();
    }
    return QString();
}
