#pragma once
// The developer's log viewer: lists the event journal's or the application
// log's files, shows the last 4,096 lines of the chosen (or dropped) file,
// each Base64 line decoded, 64 lines a turn of the event loop so that the
// window stays responsive; only the tail of a file that is shown is read.
// Open DB writes a copy of the configuration database whose passwords read
// "****" into the station's own owner-only folder in the system's temporary
// folder, and opens it with the desktop's program for it; the copy goes
// when the viewer closes. GUI thread.

#include "ui_logviewer.h"

#include "core/safefs.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// Where the viewer reads and copies; the run's environment by default.
struct LogViewerPaths
{
    QString events;   // the event journal's folder
    QString logs;     // the application log's folder
    QString database; // the configuration database
    QString temp;     // the system's temporary folder (the copy goes in a folder of its own)
    static LogViewerPaths from_env();
};

class LogViewer : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MAX_LOG_LINES = 4096;
    static constexpr int MAX_DUMP_LINES = 64;
    // The most bytes read of a file: enough for MAX_LOG_LINES lines of the
    // station's logs, whose lines are short; a file of longer lines shows
    // fewer of them.
    static constexpr qint64 MAX_TAIL_BYTES = 8 << 20;
    static constexpr int TAIL_BLOCK = 1 << 16;
    static inline const QString DB_COPY_NAME = QStringLiteral("22128993.sqlite");

    // `exts`: the journal's and the application log's file extensions.
    explicit LogViewer(const QStringList &exts = {}, bool on_top = false,
                       std::function<void(LogViewer *)> on_close = {},
                       LogViewerPaths paths = LogViewerPaths::from_env());
    ~LogViewer() override;

    // The last MAX_LOG_LINES lines of a file, decoded, read from its end
    // (at most MAX_TAIL_BYTES); a line with the error's description follows
    // the lines read when the file cannot be opened or read, or what was
    // read is not UTF-8. `head` (a dropped file's path) comes first when the
    // whole file fits below it.
    static QStringList read_tail(const QString &path, const QString &head = {});

    void load_files();
    void dump_file(int index);
    void dump_path(const QString &path);
    // Copies the configuration database, passwords masked, privately and
    // opens the copy.
    void open_db_file();

    const QStringList &files() const { return m_files; }
    int waiting_lines() const { return int(m_silo.size()); }
    QPlainTextEdit *text_area() const { return m_ui.txtLog; }
    XComboBox *file_list() const { return m_ui.cbFiles; }
    // The station's own folder in the system's temporary folder, and the
    // copy's path in it.
    QString db_copy_dir() const;
    QString db_copy_path() const;
    // Where open_db_file() hands the copy (the desktop's opener by default).
    void set_opener(std::function<void(const QString &)> opener) { m_opener = std::move(opener); }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void show_lines(QStringList lines);
    void flush_silo();
    void remove_db_copy();
    static QString copy_dir_name();
    SafeDir open_copy_dir() const;
    // The bytes of the file's tail from its last MAX_LOG_LINES lines on (or
    // from its start); `offset` receives the file offset of the first one.
    static bool read_tail_bytes(int fd, qint64 size, const QString &path, QByteArray *data,
                                qint64 *offset, QString *error);

    Ui::LogViewer m_ui;
    QStringList m_exts;
    LogViewerPaths m_paths;
    std::function<void(LogViewer *)> m_on_close;
    std::function<void(const QString &)> m_opener;
    QStringList m_files;
    std::deque<QString> m_silo;
    bool m_flush_due = false;
    bool m_db_copied = false;
};
