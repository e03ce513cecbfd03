#pragma once
// The run's environment: build configuration in force, run switches, every
// folder and file path for the platform and mode, and the creation of the
// data folders. Settled once at start, before the Qt application exists, and
// constant afterwards: any thread may read env() once set_env() has run.

#include "core/error.h"

#include <QString>
#include <QStringList>

class EnvError : public TavoError
{
public:
    using TavoError::TavoError;
};

// What the environment is worked out from. from_process() reads the real
// values; tests fill the fields themselves.
struct EnvInputs
{
    QString platform;    // "linux" or "win32"
    QString cwd;         // working folder at start
    QString home;        // the user's home folder
    QString program;     // the program file as it was started (argv[0])
    QString program_dir; // folder of the program's own files
    unsigned uid = 0;    // effective user id (Linux)
    // Folder holding the stand-in home used when the home folder is /root.
    QString users_root = QStringLiteral("/home");
    // Windows known folders of the current user.
    QString roaming, local, documents, downloads, temp;

    static EnvInputs from_process(const QString &argv0);
};

struct EnvVars
{
    bool SA = true;               // standalone-job layout
    bool SHOW_CURVE_DATA = false; // print every decoded curve point
};

class Env
{
public:
    // Works out the switches and paths without touching the disk.
    static Env compute(const EnvInputs &in);
    // compute() and create_folders(): what the program entry calls.
    static Env load(const EnvInputs &in);

    // Creates the eleven data folders in order, with missing parents; an
    // existing folder is no error. Throws EnvError with the system's text.
    void create_folders() const;
    // The folders create_folders() makes, in its order.
    QStringList data_folders() const;

    QString res_path(const QString &fname, const QString &folder = {}) const;
    QString image_path(const QString &fname, const QString &folder = {}) const;
    // DPO_DATABASE / data<year>.db
    QString fasndb_path(int year) const;
    // The six labelled path lines of the start-up report.
    QStringList env_paths_report() const;

    QString platform;
    bool ENV_IN_CODING = false;
    bool ENV_QOV = false;
    bool ENV_FOR_DEV = false;
    bool ENV_FOR_FAE = true;
    EnvVars ENVS;

    QString DPO_DATABASE, DPO_LOGS, DPO_APP_LOGS, DPO_APP_EVENTS, DPO_EXPORT;
    QString DPO_CURVE, DPO_DATAOUT, DPO_EXPCFG, DPO_CURVIMGS, DPO_TOOLIMG;
    QString DPO_SEQ_IMGS, DPO_TEMP, DPO_RES, DPO_IMGS;

    QString DOC_DATABASE;
    QString DOC_SESSDB = QStringLiteral("sess.dat");
    QString DOC_FASNDB_PATN = QStringLiteral("data%s.db");
    QString DOC_FASNDB_GLOB = QStringLiteral("data20??.db");
    QString PATH_DATABASE, PATH_SESSDB, GLOB_DATABASE, PATH_DEBUGCON_CMDS_JSON;
    QString DIR_RES, DIR_IMGS;

    // Set when root's folders lie under the stand-in home: they are created
    // owner-only and never through a symbolic link below this folder.
    QString private_root;
};

// The run's environment. env() must not be called before set_env().
const Env &env();
bool has_env();
// Installs the run's environment (program entry, or each test).
void set_env(const Env &e);

// Free forms over the run's environment.
QString res_path(const QString &fname, const QString &folder = {});
QString image_path(const QString &fname, const QString &folder = {});
// Writes env_paths_report() of the run's environment on the standard output.
void report_env_paths();

// 35 "-", a blank, the local time HH:MM:SS, a blank, 35 "-".
QString time_sepline();
void print_sepline();

// The error box text for a failed environment set-up.
QString env_setup_error_text(const QString &err);

// Creates a folder with its missing parents (an existing folder is no error);
// throws EnvError with the system's text naming the level that failed.
void make_folder_path(const QString &path);

// True when a program file name selects in-house mode: its name without the
// last extension ends in "qov" (lower case).
bool program_is_qov(const QString &program);
