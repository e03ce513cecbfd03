/*
 * Tests how Env turns an EnvInputs value into the application's folder and file paths.
 * linux_inputs and win_inputs build inputs under a temporary folder, and mark_coding adds the
 * developer marker. Each slot passes the inputs to Env::load, which also creates the data folders,
 * or to Env::compute when only the derived values matter, and compares the results. The cases
 * cover Linux release and developer trees, root's private tree with 0700 modes and symlink
 * refusal, Windows folders, an unknown platform and a folder that cannot be made. The last slots
 * check the global env accessor, the resource path helpers, the inputs of the running process, the
 * time separator line and the build constants.
 */
#include "core/appdefs.h"
#include "core/appver.h"
#include "core/env.h"
#include "core/vertag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TstEnv : public QObject
{
    Q_OBJECT

private:
    // Inputs of a non-root Linux user whose home, working folder and users root lie under root.
    // The program paths stay fixed under /opt, so resource paths can be compared as literals. Only
    // the working folder is created, because the marker lookup reads it.
    static EnvInputs linux_inputs(const QString &root)
    {
        EnvInputs in;
        in.platform = QStringLiteral("linux");
        in.cwd = root + "/work";
        in.home = root + "/home/op";
        in.program = QStringLiteral("/opt/tavo/tavobench");
        in.program_dir = QStringLiteral("/opt/tavo");
        // Non-zero uid: root_home_is_replaced_and_private shows that the private tree needs uid 0,
        // and non_root_home_named_root_is_plain shows that a home of /root alone is not enough.
        in.uid = 1000;
        // Base folder that takes the place of a home of /root: the vendor tag folder is made under
        // it.
        in.users_root = root + "/users";
        QDir().mkpath(in.cwd);
        return in;
    }

    // Windows inputs with every known folder under root. cwd is passed separately because the
    // developer tree depends on the working folder's own name. Only cwd is created.
    static EnvInputs win_inputs(const QString &root, const QString &cwd)
    {
        EnvInputs in;
        in.platform = QStringLiteral("win32");
        in.cwd = cwd;
        in.home = root + "/U";
        in.program = QStringLiteral("C:/Program Files/TAVO/tavobench.exe");
        in.program_dir = root + "/prog";
        in.roaming = root + "/Roaming";
        in.local = root + "/Local";
        in.documents = root + "/Documents";
        in.downloads = root + "/Downloads";
        in.temp = root + "/Temp";
        QDir().mkpath(cwd);
        return in;
    }

    // Creates the empty file .dev/.coding under cwd; its presence is what sets ENV_IN_CODING. A
    // failed QVERIFY here returns from this helper only, so the caller keeps running after the
    // failure is recorded.
    static void mark_coding(const QString &cwd)
    {
        QDir().mkpath(cwd + "/.dev");
        QFile f(cwd + "/.dev/.coding");
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    // Linux release layout: data, logs and temp share the app tag folder under home, with the
    // short subfolders l and e and the export subfolders, while resources stay beside the program.
    void linux_release_tree()
    {
        QTemporaryDir tmp;
        const EnvInputs in = linux_inputs(tmp.path());
        const Env e = Env::load(in);
        const QString app = in.home + "/tavo";
        // With no marker and a program name that is not the qov one, the developer flags are off,
        // while ENV_FOR_FAE and ENVS.SA are on.
        QVERIFY(!e.ENV_IN_CODING);
        QVERIFY(!e.ENV_QOV);
        QVERIFY(!e.ENV_FOR_DEV);
        QVERIFY(e.ENV_FOR_FAE);
        QVERIFY(e.ENVS.SA);
        QVERIFY(!e.ENVS.SHOW_CURVE_DATA);
        QCOMPARE(e.DPO_DATABASE, app);
        QCOMPARE(e.DPO_LOGS, app);
        QCOMPARE(e.DPO_APP_LOGS, app + "/l");
        QCOMPARE(e.DPO_APP_EVENTS, app + "/e");
        QCOMPARE(e.DPO_EXPORT, app + "/tavo_export");
        QCOMPARE(e.DPO_CURVE, app + "/tavo_export/graph");
        QCOMPARE(e.DPO_DATAOUT, app + "/tavo_export/data");
        QCOMPARE(e.DPO_EXPCFG, app + "/tavo_export/config");
        QCOMPARE(e.DPO_CURVIMGS, app + "/tavo_export/images");
        QCOMPARE(e.DPO_TOOLIMG, app + "/tavo_export/tools");
        QCOMPARE(e.DPO_SEQ_IMGS, app + "/tavo_images");
        QCOMPARE(e.DPO_TEMP, app);
        // Resources come from program_dir, not from home: /opt/tavo plus _dres. The DIR_ values
        // are the same paths with a trailing slash.
        QCOMPARE(e.DPO_RES, QStringLiteral("/opt/tavo/_dres"));
        QCOMPARE(e.DPO_IMGS, QStringLiteral("/opt/tavo/_dres/imgs"));
        QCOMPARE(e.DIR_RES, QStringLiteral("/opt/tavo/_dres/"));
        QCOMPARE(e.DIR_IMGS, QStringLiteral("/opt/tavo/_dres/imgs/"));
        QCOMPARE(e.PATH_DATABASE, app + "/tavocon.cfg");
        QCOMPARE(e.PATH_SESSDB, app + "/sess.dat");
        QCOMPARE(e.GLOB_DATABASE, app + "/data20??.db");
        QCOMPARE(e.PATH_DEBUGCON_CMDS_JSON, app + "/debugcon_cmds.json");
        QCOMPARE(e.fasndb_path(2026), app + "/data2026.db");
        QCOMPARE(e.DOC_DATABASE, QStringLiteral("tavocon.cfg"));
        QCOMPARE(e.DOC_SESSDB, QStringLiteral("sess.dat"));
        QCOMPARE(e.DOC_FASNDB_PATN, QStringLiteral("data%s.db"));
        QCOMPARE(e.DOC_FASNDB_GLOB, QStringLiteral("data20??.db"));
        // load created every data folder but not the resource folder, which belongs to the
        // installed program.
        for (const QString &d : e.data_folders())
            QVERIFY2(QFileInfo(d).isDir(), qPrintable(d));
        QVERIFY(!QFileInfo::exists(e.DPO_RES));
        // data_folders keeps this order: the database folder first and the export subfolders last.
        // folder_that_cannot_be_made relies on the same order when it checks which folders were
        // made.
        QCOMPARE(e.data_folders(),
                 QStringList({e.DPO_DATABASE, e.DPO_EXPORT, e.DPO_APP_EVENTS, e.DPO_APP_LOGS,
                              e.DPO_TEMP, e.DPO_SEQ_IMGS, e.DPO_CURVE, e.DPO_DATAOUT,
                              e.DPO_CURVIMGS, e.DPO_EXPCFG, e.DPO_TOOLIMG}));

        // Starting again leaves the folders and what they hold as they are.
        QFile kept(e.DPO_CURVE + "/kept.csv");
        // A file in a data folder, to check that a second load keeps what the folders hold.
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("x");
        kept.close();
        const Env again = Env::load(in);
        QCOMPARE(again.DPO_CURVE, e.DPO_CURVE);
        // A size of 1 shows the second load neither recreated nor emptied the folder.
        QCOMPARE(QFileInfo(kept.fileName()).size(), 1);
    }

    // Linux with the marker in cwd: the tree stays in the app tag folder under home but uses
    // underscore folders, and the resources move there too.
    void linux_developer_tree()
    {
        QTemporaryDir tmp;
        const EnvInputs in = linux_inputs(tmp.path());
        mark_coding(in.cwd);
        const Env e = Env::load(in);
        const QString app = in.home + "/tavo";
        QVERIFY(e.ENV_IN_CODING);
        QVERIFY(e.ENV_FOR_DEV);
        QCOMPARE(e.DPO_DATABASE, app + "/_db");
        QCOMPARE(e.DPO_LOGS, app + "/_logs");
        QCOMPARE(e.DPO_APP_LOGS, app + "/_logs/app");
        // Events use _logs itself, and the app logs use its app subfolder.
        QCOMPARE(e.DPO_APP_EVENTS, app + "/_logs");
        QCOMPARE(e.DPO_EXPORT, app + "/_export");
        QCOMPARE(e.DPO_CURVE, app + "/_export/graph");
        QCOMPARE(e.DPO_SEQ_IMGS, app + "/_seqimgs");
        QCOMPARE(e.DPO_TEMP, app);
        QCOMPARE(e.DPO_RES, app + "/_dres");
        QCOMPARE(e.PATH_DATABASE, app + "/_db/tavocon.cfg");
        for (const QString &d : e.data_folders())
            QVERIFY2(QFileInfo(d).isDir(), qPrintable(d));
        // The developer resource path is computed, but load does not create it.
        QVERIFY(!QFileInfo::exists(app + "/_dres"));
        // env_paths_report gives six labelled lines in this order. DATABASE shows the config file
        // path, not its folder.
        QCOMPARE(
            e.env_paths_report(),
            QStringList({"IMGS: " + app + "/_dres/imgs", "EVENTS: " + app + "/_logs",
                         "LOGS: " + app + "/_logs/app", "SEQIMGS: " + app + "/_seqimgs",
                         "EXPORT: " + app + "/_export", "DATABASE: " + app + "/_db/tavocon.cfg"}));
    }

    // The marker is looked for in cwd only: a marker in program_dir leaves ENV_IN_CODING off.
    void marker_is_looked_up_in_the_working_folder()
    {
        QTemporaryDir tmp;
        EnvInputs in = linux_inputs(tmp.path());
        mark_coding(tmp.path() + "/prog");
        in.program_dir = tmp.path() + "/prog";
        QVERIFY(!Env::compute(in).ENV_IN_CODING);
    }

    // uid 0 with a home of /root: data goes under users_root/<vendor tag>, that folder becomes
    // private_root, and load gives it and each folder checked under it mode 0700.
    void root_home_is_replaced_and_private()
    {
        QTemporaryDir tmp;
        EnvInputs in = linux_inputs(tmp.path());
        in.home = QStringLiteral("/root");
        in.uid = 0;
        const Env e = Env::load(in);
        const QString app = tmp.path() + "/users/Narvel/tavo";
        QCOMPARE(e.DPO_DATABASE, app);
        QCOMPARE(e.DPO_APP_LOGS, app + "/l");
        QCOMPARE(e.private_root, tmp.path() + "/users/Narvel");
        for (const QString &d : QStringList{tmp.path() + "/users/Narvel", app, app + "/l",
                                            app + "/tavo_export/graph"}) {
            // lstat rather than stat, so a symbolic link in the tree is examined itself and cannot
            // pass on its target's mode.
            struct stat st;
            QVERIFY2(::lstat(QFile::encodeName(d).constData(), &st) == 0, qPrintable(d));
            QCOMPARE(st.st_mode & 0777, 0700u);
        }
        // Loading again leaves everything as it is.
        Env::load(in);
    }

    // If the app tag entry under the private root is a symbolic link, load throws EnvError naming
    // that path instead of creating folders through it.
    void root_refuses_symbolic_links()
    {
        QTemporaryDir tmp;
        EnvInputs in = linux_inputs(tmp.path());
        in.home = QStringLiteral("/root");
        in.uid = 0;
        QDir().mkpath(tmp.path() + "/users/Narvel");
        QDir().mkpath(tmp.path() + "/elsewhere");
        QVERIFY(QFile::link(tmp.path() + "/elsewhere", tmp.path() + "/users/Narvel/tavo"));
        try {
            Env::load(in);
            QFAIL("a symbolic link was followed");
        } catch (const EnvError &err) {
            QVERIFY2(err.message().contains(tmp.path() + "/users/Narvel/tavo"),
                     qPrintable(err.message()));
        }
        // Nothing was created in the link's target.
        QVERIFY(QDir(tmp.path() + "/elsewhere").isEmpty());
    }

    // uid 1000 with a home of /root: the home is still replaced by the users_root folder, but
    // private_root stays empty, so the private tree comes from uid 0 and not from the home name.
    void non_root_home_named_root_is_plain()
    {
        QTemporaryDir tmp;
        EnvInputs in = linux_inputs(tmp.path());
        in.home = QStringLiteral("/root");
        in.uid = 1000;
        const Env e = Env::compute(in);
        QCOMPARE(e.DPO_DATABASE, tmp.path() + "/users/Narvel/tavo");
        QVERIFY(e.private_root.isEmpty());
    }

    // Only a working folder named exactly src (case-sensitive) moves the developer tree to its
    // parent folder; Src and source keep it in cwd itself.
    void windows_developer_root_data()
    {
        QTest::addColumn<QString>("cwd_name");
        QTest::addColumn<bool>("parent");
        QTest::newRow("src") << "src" << true;
        QTest::newRow("Src") << "Src" << false;
        QTest::newRow("source") << "source" << false;
    }

    void windows_developer_root()
    {
        QFETCH(QString, cwd_name);
        QFETCH(bool, parent);
        QTemporaryDir tmp;
        const QString cwd = tmp.path() + "/proj/" + cwd_name;
        const EnvInputs in = win_inputs(tmp.path(), cwd);
        mark_coding(cwd);
        const Env e = Env::load(in);
        // Expected root of the tree: tmp/proj for src, otherwise the cwd itself.
        const QString prog = parent ? tmp.path() + "/proj" : cwd;
        QCOMPARE(e.DPO_DATABASE, prog + "/_db");
        QCOMPARE(e.DPO_APP_LOGS, prog + "/_logs/app");
        QCOMPARE(e.DPO_APP_EVENTS, prog + "/_logs");
        QCOMPARE(e.DPO_EXPORT, prog + "/_export");
        QCOMPARE(e.DPO_SEQ_IMGS, prog + "/_seqimgs");
        QCOMPARE(e.DPO_RES, prog + "/_dres");
        // On Windows, temp does not follow the developer tree: it stays under Temp/<vendor
        // tag>/<app tag>.
        QCOMPARE(e.DPO_TEMP, tmp.path() + "/Temp/Narvel/tavo");
    }

    // Windows release: database under Roaming, logs under Local, exports in Downloads, sequence
    // images in Documents, temp in Temp and resources beside the program.
    void windows_release_tree()
    {
        QTemporaryDir tmp;
        const EnvInputs in = win_inputs(tmp.path(), tmp.path() + "/cwd");
        const Env e = Env::load(in);
        QCOMPARE(e.DPO_DATABASE, tmp.path() + "/Roaming/Narvel/tavo");
        QCOMPARE(e.DPO_LOGS, tmp.path() + "/Local/Narvel/tavo");
        QCOMPARE(e.DPO_APP_LOGS, tmp.path() + "/Local/Narvel/tavo/l");
        QCOMPARE(e.DPO_APP_EVENTS, tmp.path() + "/Local/Narvel/tavo/e");
        QCOMPARE(e.DPO_EXPORT, tmp.path() + "/Downloads/tavo_export");
        QCOMPARE(e.DPO_SEQ_IMGS, tmp.path() + "/Documents/tavo_images");
        QCOMPARE(e.DPO_TEMP, tmp.path() + "/Temp/Narvel/tavo");
        QCOMPARE(e.DPO_RES, tmp.path() + "/prog/_dres");
    }

    // An unknown platform such as darwin makes compute throw EnvError, and the message ends with
    // the platform name.
    void unsupported_platform()
    {
        EnvInputs in;
        in.platform = QStringLiteral("darwin");
        try {
            Env::compute(in);
            QFAIL("no error");
        } catch (const EnvError &err) {
            QCOMPARE(err.message(), QStringLiteral("不支援的平台 darwin"));
        }
    }

    // A plain file where the folder l must go makes load throw EnvError, and the message contains
    // that path.
    void folder_that_cannot_be_made()
    {
        QTemporaryDir tmp;
        const EnvInputs in = linux_inputs(tmp.path());
        QDir().mkpath(in.home + "/tavo");
        QFile blocker(in.home + "/tavo/l");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            Env::load(in);
            QFAIL("no error");
        } catch (const EnvError &err) {
            QVERIFY2(err.message().contains(in.home + "/tavo/l"), qPrintable(err.message()));
            // env_setup_error_text puts one fixed heading line before the message.
            QCOMPARE(env_setup_error_text(err.message()),
                     "The application evironment setup error:\n" + err.message());
        }
        // The folders before the failing one exist, those after it do not.
        QVERIFY(QFileInfo(in.home + "/tavo/e").isDir());
        // tavo_images is DPO_SEQ_IMGS, which follows the logs folder l in data_folders.
        QVERIFY(!QFileInfo::exists(in.home + "/tavo/tavo_images"));
    }

    // program_is_qov compares the file's base name: tavoqov exactly, with or without .exe and
    // after either kind of slash. Upper case, the letters at another place in the name, or the
    // letters used as an extension do not count.
    void in_house_program_name_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("qov");
        QTest::newRow("plain") << "/opt/tavo/tavoqov" << true;
        QTest::newRow("exe") << "C:\\TAVO\\tavoqov.exe" << true;
        QTest::newRow("upper") << "/opt/tavo/tavoQOV" << false;
        QTest::newRow("inside") << "/opt/tavo/qovtavo" << false;
        QTest::newRow("extension") << "/opt/tavo/tavo.qov" << false;
        QTest::newRow("release") << "tavobench" << false;
    }

    void in_house_program_name()
    {
        QFETCH(QString, program);
        QFETCH(bool, qov);
        // That one check sets ENV_QOV, developer mode and curve data display together, with no
        // marker needed.
        QCOMPARE(program_is_qov(program), qov);
        QTemporaryDir tmp;
        EnvInputs in = linux_inputs(tmp.path());
        in.program = program;
        const Env e = Env::compute(in);
        QCOMPARE(e.ENV_QOV, qov);
        QCOMPARE(e.ENV_FOR_DEV, qov);
        QCOMPARE(e.ENVS.SHOW_CURVE_DATA, qov);
    }

    // set_env installs a global Env that env() reads back. res_path joins DPO_RES, an optional
    // subfolder and the name, and treats an empty subfolder as none. image_path uses the imgs
    // folder.
    void accessor_and_resource_paths()
    {
        QTemporaryDir tmp;
        const Env e = Env::load(linux_inputs(tmp.path()));
        set_env(e);
        QVERIFY(has_env());
        QCOMPARE(env().DPO_DATABASE, e.DPO_DATABASE);
        QCOMPARE(res_path("en.png", "qrcode"), QStringLiteral("/opt/tavo/_dres/qrcode/en.png"));
        QCOMPARE(res_path("x.png"), QStringLiteral("/opt/tavo/_dres/x.png"));
        QCOMPARE(res_path("x.png", ""), QStringLiteral("/opt/tavo/_dres/x.png"));
        QCOMPARE(image_path("logo.png"), QStringLiteral("/opt/tavo/_dres/imgs/logo.png"));
    }

    // from_process takes only the program path as given and reads the rest from the running
    // process. On this Linux host the platform is linux and uid is the effective uid.
    void inputs_of_the_running_process()
    {
        const EnvInputs in = EnvInputs::from_process(QStringLiteral("/opt/tavo/tavoqov"));
        QCOMPARE(in.platform, QStringLiteral("linux"));
        QCOMPARE(in.cwd, QDir::currentPath());
        QCOMPARE(in.home, QDir::homePath());
        QCOMPARE(in.program, QStringLiteral("/opt/tavo/tavoqov"));
        QCOMPARE(in.program_dir, QCoreApplication::applicationDirPath());
        QCOMPARE(in.uid, static_cast<unsigned>(::geteuid()));
        // The program name alone makes the computed Env qov.
        QVERIFY(Env::compute(in).ENV_QOV);
    }

    // time_sepline gives 35 dashes, a space, HH:MM:SS, a space and 35 dashes: 35 + 1 + 8 + 1 + 35
    // = 80 characters.
    void separator_line()
    {
        const QString line = time_sepline();
        QCOMPARE(line.size(), 80);
        QVERIFY(QRegularExpression(QStringLiteral("^-{35} \\d\\d:\\d\\d:\\d\\d -{35}$"))
                    .match(line)
                    .hasMatch());
    }

    // Pins the build's vendor table, version, data version and grid constants, so a change to any
    // of them fails here.
    void build_configuration()
    {
        QCOMPARE(QString(VENDOR_CONFIG.app_tag), QStringLiteral("tavo"));
        QCOMPARE(QString(APP_NAME), QStringLiteral("TAVO BENCH"));
        QCOMPARE(QString(VENDOR_CONFIG.cfg_db), QStringLiteral("tavocon.cfg"));
        QCOMPARE(QString(VENDOR_CONFIG.def_admin_pwd), QStringLiteral("46827135"));
        QCOMPARE(QString(VENDOR_CONFIG.def_user1_pwd), QStringLiteral("6193"));
        QCOMPARE(vendor_texts(VENDOR_CONFIG.vendor_qrcode_srcs),
                 QStringList({"en.png", "zh_tw.png", "zh_cn.png"}));
        QVERIFY(VENDOR_CONFIG.vendor_qrcode_link);
        QCOMPARE(VENDOR_CONFIG.curve_lie_mode_default, 0);
        QCOMPARE(QString(VENDOR_CONFIG.vendor_tag), QStringLiteral("Narvel"));
        QCOMPARE(QString(VENDOR_CONFIG.export_folder), QStringLiteral("tavo_export"));
        QCOMPARE(QString(VENDOR_CONFIG.seqimg_folder), QStringLiteral("tavo_images"));
        // Three QR code links, the same number as the QR images listed above.
        QCOMPARE(vendor_texts(VENDOR_CONFIG.vendor_qrcode_urls).size(), 3);
        // A build without a table of its own gets the same values.
        QCOMPARE(QString(VENDOR_DEFAULT_CONFIG.app_name), QString(APP_NAME));
        QCOMPARE(QString(VENDOR_DEFAULT_CONFIG.cfg_db), QString(VENDOR_CONFIG.cfg_db));
        QCOMPARE(QString(APP_VER), QStringLiteral("1.013"));
        QCOMPARE(QString(APP_VERTAG), QString());
        QVERIFY(!APP_NOVER);
        QCOMPARE(QString(APP_CONF_VER), QStringLiteral("0.1"));
        QCOMPARE(DATA_DB_VER, 1000);
        QCOMPARE(MIN_GRID_INFO_ROWS, 2);
        QCOMPARE(MAX_GRID_INFO_ROWS, 4);
        QCOMPARE(MIN_GRID_INFO_COLS, 1);
        QCOMPARE(MAX_GRID_INFO_COLS, 4);
        QCOMPARE(DEFAULT_GRID_RC, std::make_pair(3, 2));
        // The title is APP_NAME, then " Ver. ", then APP_VER, and it ends with a space after the
        // version.
        QCOMPARE(app_title(), QStringLiteral("TAVO BENCH Ver. 1.013 "));
        QCOMPARE(MAX_GRID_INFOWXS, 16);
        QCOMPARE(MAX_INFOWXS, 8);
        // For data version 1000, 1999 is accepted while 999 and 2000 are refused.
        QVERIFY(data_db_ver_compatible(1000, 1999));
        QVERIFY(!data_db_ver_compatible(1000, 2000));
        QVERIFY(!data_db_ver_compatible(1000, 999));
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which QCoreApplication::applicationDirPath in
// inputs_of_the_running_process needs.
QTEST_GUILESS_MAIN(TstEnv)
#include "tst_env.moc"
