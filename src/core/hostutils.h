#pragma once
// Host helpers: decoding the text output of system commands, running them
// with an argument list, disk usage, listing and opening files.
// Every function may be called from any thread; the commands block.

#include "core/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <optional>

class HostError : public TavoError
{
public:
    using TavoError::TavoError;
};

// Decodes command output whose code page depends on the system language:
// first with the encoding that worked last, then "utf-8", "gbk", "big5",
// "cp1252" and the locale's preferred encoding; the first that decodes the
// bytes without error is remembered. Any thread; a race between two callers
// leaves one of the encodings that worked, which is a valid state.
class CommandDecoder
{
public:
    std::optional<QString> decode(const QByteArray &raw);
    QString remembered() const;

    static QStringList candidates();

private:
    std::atomic<int> m_last{0};
};

// Strict decoding with one named encoding; none when a byte does not fit.
std::optional<QString> decode_with(const QByteArray &raw, const QString &encoding);

// The process's command decoder.
std::optional<QString> try_decode(const QByteArray &raw);

struct CommandResult
{
    bool started = false;
    int exit_code = -1;
    QByteArray output; // standard output
};

// Runs a program with an argument list (never through a shell) and waits for
// it; `started` is false when it could not be run or did not end in time.
CommandResult run_command(const QString &program, const QStringList &args, int timeout_ms = 10000);

struct StorageSpace
{
    QString used_gb; // "1,234.5"
    QString free_gb;
    int used_pct = 0;
    int free_pct = 0;
};

// Usage of the volume that holds `path`; none (the reason logged as a
// warning) when the volume cannot be read.
std::optional<StorageSpace> check_storage_space(const QString &path);
// The volume of the run's databases (the root folder before the environment
// is loaded).
std::optional<StorageSpace> check_storage_space();
// Bytes as GB of 10^9 with one decimal and thousands separators.
QString format_gb(qint64 bytes);

// Names (or names without their last extension) of the plain files in `dpo`
// matching the wildcard `patn`, in the order the folder lists them. With
// `ignore_case` the name and the pattern are compared in lower case.
QStringList list_files(const QString &dpo, const QString &patn = QStringLiteral("*"),
                       bool stem_only = false, bool ignore_case = true);
// list_files for "*" and each extension in turn, joined in the order of `exts`.
QStringList list_file_with_exts(const QString &dpo, const QStringList &exts,
                                bool ignore_case = true);

// How a detached process starts with the stop signals (SIGINT, SIGTERM).
enum class StopSignals {
    // As the calling thread has them.
    AsCaller,
    // Blocked from its first instruction on, through its exec: for a program
    // that takes them itself once it is ready (the station's launcher, the
    // station), so that one sent the moment it shows waits for it instead of
    // ending it with the system's default.
    Held,
};

// Starts a program with an argument list as an independent process (a
// session of its own, never waited for) whose standard input, output and
// error are the null device: it never holds the station's own streams (the
// pipe into the output console), so it may outlive the station without
// keeping the station from ending. The process id, or none when it could not
// be started (the reason logged).
std::optional<qint64> start_detached(const QString &program, const QStringList &args,
                                     StopSignals stop = StopSignals::AsCaller);

// Opens a file or folder with the desktop's default program and returns at
// once. On Linux through xdg-open (a missing xdg-open is only noted on the
// console); throws HostError on a system without such a program.
void start_file(const QString &path);

// Opens a web address (http or https) with the desktop's default program and
// returns at once, as start_file does; anything else is refused and logged.
void open_url(const QUrl &url);
