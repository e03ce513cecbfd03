/*
 * Works out the run's environment from an EnvInputs snapshot: mode switches, every folder and file
 * path, and creation of the data folders. Env::compute is pure string work over the inputs and the
 * vendor configuration, and Env::load adds create_folders(). Folders under a private_root go
 * through the owner-only, no-link path; all others use make_dirs. Installed environments are kept
 * in a process-wide list under a mutex, and env() hands out the newest.
 */
#include "core/env.h"

#include "core/appdefs.h"
#include "core/debug.h"
#include "core/safefs.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

QString join(const QString &a, const QString &b)
{
    // cleanPath drops repeated and trailing separators, so join("/home/x/", "a") gives
    // "/home/x/a"; an empty first part gives an absolute "/a".
    return QDir::cleanPath(a + QLatin1Char('/') + b);
}

QString capitalized(const QString &s)
{
    // "aBC" becomes "Abc", and an empty tag stays empty.
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1).toLower();
}

// Root's stand-in home may belong to, or be reachable by, another account:
// every level from `root` down is created owner-only and opened without
// following symbolic links, so a planted link cannot redirect root's writes.
void make_private_path(const QString &root, const QString &path)
{
    // The base is the parent of root, so root itself is one of the levels made private: root
    // /home/Vendor with path /home/Vendor/app/l opens "Vendor/app/l" from /home.
    const QString base = QDir::cleanPath(QFileInfo(root).path());
    const QString rel = QDir(base).relativeFilePath(QDir::cleanPath(path));
    try {
        SafeDir::open(base, rel, true, 0700);
    } catch (const SafeFsError &e) {
        throw EnvError(e.message());
    }
}

// "app.qov.exe" gives "app.qov" and "tool.qov" gives "tool", but "/bin/.qov" stays whole because
// its only dot leads the file name.
QString file_stem_without_ext(const QString &program)
{
    QString name = program;
    const qsizetype sep =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot that only leads the file name does not start an extension.
    qsizetype first = sep + 1;
    while (first < name.size() && name.at(first) == QLatin1Char('.'))
        ++first;
    if (dot > first) name.truncate(dot);
    return name;
}

bool path_under(const QString &root, const QString &path)
{
    const QString r = QDir::cleanPath(root);
    const QString p = QDir::cleanPath(path);
    // The added slash keeps "/a/bc" from counting as under "/a/b".
    return p == r || p.startsWith(r + QLatin1Char('/'));
}

// Every environment ever installed stays alive, so a reference taken from
// env() before a test installs the next one never dangles.
std::mutex g_env_mutex;
std::vector<std::unique_ptr<const Env>> g_envs;

} // namespace

void make_folder_path(const QString &path)
{
    try {
        // SafeFsError is turned into EnvError so callers of the environment catch one type.
        make_dirs(path);
    } catch (const SafeFsError &e) {
        throw EnvError(e.message());
    }
}

bool program_is_qov(const QString &program)
{
    // The test is case-sensitive on the stem: "x.qov.exe" selects in-house mode, while "x.qov" and
    // "x.QOV.exe" do not.
    return file_stem_without_ext(program).endsWith(QLatin1String("qov"));
}

EnvInputs EnvInputs::from_process(const QString &argv0)
{
    EnvInputs in;
#if defined(Q_OS_WIN)
    in.platform = QStringLiteral("win32");
#elif defined(Q_OS_LINUX)
    in.platform = QStringLiteral("linux");
#else
    in.platform = QSysInfo::kernelType();
#endif
    in.cwd = QDir::currentPath();
    in.home = QDir::homePath();
    in.program = argv0;
    // Resolving /proc/self/exe finds the real program folder even when it was started through a
    // link; without that file, argv0's folder is used.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    in.program_dir = self.exists() ? QFileInfo(self.canonicalFilePath()).absolutePath()
                                   : QFileInfo(argv0).absolutePath();
    in.uid = static_cast<unsigned>(::geteuid());
#ifdef Q_OS_WIN
    in.roaming = qEnvironmentVariable("APPDATA");
    in.local = qEnvironmentVariable("LOCALAPPDATA");
#else
    in.roaming = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    in.local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    in.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    in.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    in.temp = QDir::tempPath();
    return in;
}

Env Env::compute(const EnvInputs &in)
{
    Env e;
    const auto &vc = VENDOR_CONFIG;
    const QString app_tag = QString::fromUtf8(vc.app_tag);
    const QString vendor = capitalized(QString::fromUtf8(vc.vendor_tag));
    const QString export_folder = QString::fromUtf8(vc.export_folder);
    const QString seqimg_folder = QString::fromUtf8(vc.seqimg_folder);

    e.platform = in.platform;
    e.ENV_QOV = program_is_qov(in.program);
    // A ".dev/.coding" file in the working folder marks the developer tree.
    e.ENV_IN_CODING = QFileInfo::exists(join(in.cwd, QStringLiteral(".dev/.coding")));
    e.ENV_FOR_DEV = e.ENV_IN_CODING || e.ENV_QOV;
    e.ENV_FOR_FAE = true;
    e.ENVS.SA = true;
    e.ENVS.SHOW_CURVE_DATA = e.ENV_QOV;

    QString roaming, local, documents, downloads, temp, appdir;
    // On Linux every data location collapses into one application folder under the home.
    if (in.platform.startsWith(QLatin1String("linux"))) {
        QString home = QDir::cleanPath(in.home);
        // Home /root is replaced by users_root/vendor, for example "/home/Vendor"; private_root is
        // set only when the effective uid is 0, so another account whose home is /root gets the
        // same folder with plain creation.
        if (in.home == QLatin1String("/root")) {
            home = join(in.users_root, vendor);
            if (in.uid == 0) e.private_root = home;
        }
        appdir = join(home, app_tag);
        roaming = local = documents = downloads = temp = appdir;
    } else if (in.platform.startsWith(QLatin1String("win32"))) {
        roaming = join(join(in.roaming, vendor), app_tag);
        local = join(join(in.local, vendor), app_tag);
        temp = join(join(in.temp, vendor), app_tag);
        documents = QDir::cleanPath(in.documents);
        downloads = QDir::cleanPath(in.downloads);
        // In the developer tree on Windows the folders come from the working folder, or its parent
        // when that folder is named "src"; temp stays under the system temp folder.
        if (e.ENV_IN_CODING) {
            QString prog = QDir::cleanPath(QDir(in.cwd).absolutePath());
            if (QFileInfo(prog).fileName() == QLatin1String("src")) prog = QFileInfo(prog).path();
            roaming = local = documents = downloads = appdir = prog;
        }
    } else {
        throw EnvError(QStringLiteral("不支援的平台 %1").arg(in.platform));
    }

    // The developer tree uses underscore-named subfolders, with events sharing the logs folder.
    // Otherwise logs and events get the short "l" and "e" subfolders, and resources sit beside the
    // program.
    if (e.ENV_IN_CODING) {
        e.DPO_DATABASE = join(roaming, QStringLiteral("_db"));
        e.DPO_LOGS = join(local, QStringLiteral("_logs"));
        e.DPO_APP_LOGS = join(e.DPO_LOGS, QStringLiteral("app"));
        e.DPO_APP_EVENTS = e.DPO_LOGS;
        e.DPO_EXPORT = join(downloads, QStringLiteral("_export"));
        e.DPO_SEQ_IMGS = join(documents, QStringLiteral("_seqimgs"));
        e.DPO_RES = join(appdir, QStringLiteral("_dres"));
    } else {
        e.DPO_DATABASE = roaming;
        e.DPO_LOGS = local;
        e.DPO_APP_LOGS = join(local, QStringLiteral("l"));
        e.DPO_APP_EVENTS = join(local, QStringLiteral("e"));
        e.DPO_EXPORT = join(downloads, export_folder);
        e.DPO_SEQ_IMGS = join(documents, seqimg_folder);
        e.DPO_RES = join(in.program_dir, QStringLiteral("_dres"));
    }
    e.DPO_TEMP = temp;
    e.DPO_CURVE = join(e.DPO_EXPORT, QStringLiteral("graph"));
    e.DPO_DATAOUT = join(e.DPO_EXPORT, QStringLiteral("data"));
    e.DPO_EXPCFG = join(e.DPO_EXPORT, QStringLiteral("config"));
    e.DPO_CURVIMGS = join(e.DPO_EXPORT, QStringLiteral("images"));
    e.DPO_TOOLIMG = join(e.DPO_EXPORT, QStringLiteral("tools"));
    e.DPO_IMGS = join(e.DPO_RES, QStringLiteral("imgs"));

    e.DOC_DATABASE = QString::fromUtf8(vc.cfg_db);
    e.PATH_DATABASE = join(e.DPO_DATABASE, e.DOC_DATABASE);
    e.PATH_SESSDB = join(e.DPO_DATABASE, e.DOC_SESSDB);
    e.GLOB_DATABASE = join(e.DPO_DATABASE, e.DOC_FASNDB_GLOB);
    e.PATH_DEBUGCON_CMDS_JSON = join(e.DPO_TEMP, QStringLiteral("debugcon_cmds.json"));
    // The trailing slash lets res_path and image_path append names by plain concatenation.
    e.DIR_RES = e.DPO_RES + QLatin1Char('/');
    e.DIR_IMGS = e.DPO_IMGS + QLatin1Char('/');
    return e;
}

Env Env::load(const EnvInputs &in)
{
    Env e = compute(in);
    e.create_folders();
    return e;
}

QStringList Env::data_folders() const
{
    // Export comes before its five subfolders, though make_dirs would create a missing parent
    // anyway.
    return {DPO_DATABASE, DPO_EXPORT,  DPO_APP_EVENTS, DPO_APP_LOGS, DPO_TEMP,   DPO_SEQ_IMGS,
            DPO_CURVE,    DPO_DATAOUT, DPO_CURVIMGS,   DPO_EXPCFG,   DPO_TOOLIMG};
}

void Env::create_folders() const
{
    for (const QString &dpo : data_folders()) {
        // The first failure throws and leaves the remaining folders uncreated.
        if (!private_root.isEmpty() && path_under(private_root, dpo))
            make_private_path(private_root, dpo);
        else
            make_folder_path(dpo);
    }
}

QString Env::res_path(const QString &fname, const QString &folder) const
{
    // No cleaning is done: ("a.png", "icons") gives DIR_RES + "icons/a.png".
    return folder.isEmpty() ? DIR_RES + fname : DIR_RES + folder + QLatin1Char('/') + fname;
}

QString Env::image_path(const QString &fname, const QString &folder) const
{
    return folder.isEmpty() ? DIR_IMGS + fname : DIR_IMGS + folder + QLatin1Char('/') + fname;
}

QString Env::fasndb_path(int year) const
{
    QString name = DOC_FASNDB_PATN;
    // The year is zero-padded to four digits: 123 gives "data0123.db".
    name.replace(QLatin1String("%s"), QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')));
    return join(DPO_DATABASE, name);
}

QStringList Env::env_paths_report() const
{
    return {QStringLiteral("IMGS: ") + DPO_IMGS,     QStringLiteral("EVENTS: ") + DPO_APP_EVENTS,
            QStringLiteral("LOGS: ") + DPO_APP_LOGS, QStringLiteral("SEQIMGS: ") + DPO_SEQ_IMGS,
            QStringLiteral("EXPORT: ") + DPO_EXPORT, QStringLiteral("DATABASE: ") + PATH_DATABASE};
}

const Env &env()
{
    std::lock_guard<std::mutex> lock(g_env_mutex);
    if (g_envs.empty()) throw EnvError(QStringLiteral("environment not set"));
    // The newest installed environment is returned; the list never shrinks, so the reference stays
    // valid.
    return *g_envs.back();
}

bool has_env()
{
    std::lock_guard<std::mutex> lock(g_env_mutex);
    return !g_envs.empty();
}

void set_env(const Env &e)
{
    std::lock_guard<std::mutex> lock(g_env_mutex);
    // The environment is copied, so later changes to the caller's object have no effect.
    g_envs.push_back(std::make_unique<const Env>(e));
}

QString res_path(const QString &fname, const QString &folder)
{
    return env().res_path(fname, folder);
}

QString image_path(const QString &fname, const QString &folder)
{
    return env().image_path(fname, folder);
}

void report_env_paths()
{
    for (const QString &line : env().env_paths_report())
        console_print(line);
}

QString time_sepline()
{
    const QString dashes(35, QLatin1Char('-'));
    return dashes + QLatin1Char(' ') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
           QLatin1Char(' ') + dashes;
}

void print_sepline()
{
    console_print(time_sepline());
}

QString env_setup_error_text(const QString &err)
{
    return QStringLiteral("The application evironment setup error:\n%1").arg(err);
}
