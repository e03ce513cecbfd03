/*
 * Turns raw command output into text and runs, lists, measures and opens things on the host. The
 * decoder g_decoder is process-wide state: it keeps the index into candidates() of the last
 * encoding that worked, and every try_decode call reads and updates it. UTF-8 is checked with
 * QStringDecoder and every other encoding through iconv. run_command waits for a program and keeps
 * only its standard output. start_detached and the desktop opener launch programs without waiting
 * for them.
 */
#include "core/hostutils.h"

#include "core/debug.h"
#include "core/env.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <iconv.h>
#include <langinfo.h>

#ifdef Q_OS_UNIX
#include <pthread.h>
#endif

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#endif

namespace {

// Owns one iconv descriptor and closes it when destroyed. Copying is deleted so the descriptor is
// closed only once. A failed iconv_open yields (iconv_t)-1, which valid() tests.
class Iconv
{
public:
    Iconv(const char *to, const char *from) : m_cd(::iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid()) ::iconv_close(m_cd);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

CommandDecoder g_decoder;

// Cuts the last extension unless the only dots are leading ones: "a.tar.gz" gives "a.tar",
// ".bashrc" (dot 0, first 1) stays whole, and "..x.y" (first 2, dot 3) gives "..x".
QString stem_of(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    qsizetype first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.'))
        ++first;
    return dot > first ? name.left(dot) : name;
}

} // namespace

std::optional<QString> decode_with(const QByteArray &raw, const QString &encoding)
{
    if (encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0) {
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = dec(raw);
        if (dec.hasError()) return std::nullopt;
        return text;
    }
    // An encoding name iconv does not know makes that candidate fail, just as a byte that does not
    // fit would.
    Iconv cd("UTF-8", encoding.toLatin1().constData());
    if (!cd.valid()) return std::nullopt;
    // iconv takes non-const input pointers, hence the copy.
    QByteArray in = raw;
    // Room for four UTF-8 bytes per input byte, plus slack for the closing flush.
    QByteArray out(raw.size() * 4 + 16, Qt::Uninitialized);
    char *inp = in.data();
    size_t inleft = static_cast<size_t>(in.size());
    char *outp = out.data();
    size_t outleft = static_cast<size_t>(out.size());
    // Leftover input also counts as failure, so a multibyte sequence cut off at the end rejects
    // this encoding.
    if (::iconv(cd.get(), &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft)
        return std::nullopt;
    // The call with no input writes any pending shift sequence and resets the converter's state.
    if (::iconv(cd.get(), nullptr, nullptr, &outp, &outleft) == static_cast<size_t>(-1))
        return std::nullopt;
    out.truncate(out.size() - static_cast<qsizetype>(outleft));
    return QString::fromUtf8(out);
}

QStringList CommandDecoder::candidates()
{
    // The codeset follows the locale set with setlocale. A null or empty answer falls back to
    // "utf-8".
    const char *codeset = ::nl_langinfo(CODESET);
    return {QStringLiteral("utf-8"), QStringLiteral("gbk"), QStringLiteral("big5"),
            QStringLiteral("cp1252"),
            codeset && *codeset ? QString::fromLatin1(codeset) : QStringLiteral("utf-8")};
}

QString CommandDecoder::remembered() const
{
    const QStringList c = candidates();
    // An index outside the list falls back to the first candidate.
    return c.value(m_last.load(), c.first());
}

std::optional<QString> CommandDecoder::decode(const QByteArray &raw)
{
    const QStringList c = candidates();
    const int last = m_last.load();
    // The remembered encoding is tried first. On failure the loop tries every candidate from the
    // start, the same one included, and stores the first that works. Because "utf-8" is index 0,
    // valid UTF-8 resets the memory to 0.
    if (auto text = decode_with(raw, c.value(last, c.first()))) return text;
    for (int i = 0; i < c.size(); ++i) {
        if (auto text = decode_with(raw, c.at(i))) {
            m_last.store(i);
            return text;
        }
    }
    return std::nullopt;
}

std::optional<QString> try_decode(const QByteArray &raw)
{
    return g_decoder.decode(raw);
}

// The timeout applies once to starting and again to finishing, plus up to one second after a kill.
// Standard input is the null device, so a command that reads sees end of file. Standard error is
// kept apart and never read.
CommandResult run_command(const QString &program, const QStringList &args, int timeout_ms)
{
    CommandResult res;
    QProcess proc;
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(program, args, QIODevice::ReadOnly);
    if (!proc.waitForStarted(timeout_ms)) return res;
    if (!proc.waitForFinished(timeout_ms)) {
        proc.kill();
        proc.waitForFinished(1000);
        return res;
    }
    // A crash leaves `started` false, yet the exit code and output are still filled in.
    res.started = proc.exitStatus() == QProcess::NormalExit;
    res.exit_code = proc.exitCode();
    res.output = proc.readAllStandardOutput();
    return res;
}

QString format_gb(qint64 bytes)
{
    // 1234567890123 bytes gives "1234.6". The whole part "1234" gets a comma at 1, giving
    // "1,234.6". The sign is taken off first so no comma follows "-".
    const QString fixed = QString::number(static_cast<double>(bytes) / 1e9, 'f', 1);
    const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
    QString whole = fixed.left(dot);
    const bool neg = whole.startsWith(QLatin1Char('-'));
    if (neg) whole.remove(0, 1);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(','));
    return (neg ? QStringLiteral("-") : QString()) + whole + fixed.mid(dot);
}

std::optional<StorageSpace> check_storage_space(const QString &path)
{
    const QStorageInfo info(path);
    const qint64 total = info.bytesTotal();
    // Rejecting a zero total also guards the divisions below.
    if (!info.isValid() || !info.isReady() || total <= 0) {
        peekwarn(QStringLiteral("Cannot read the disk usage of '%1'").arg(path));
        return std::nullopt;
    }
    // `used` subtracts all free bytes while `avail` counts only those open to this user, so the
    // two percentages can add up to less than 100. Both are truncated.
    const qint64 used = total - info.bytesFree();
    const qint64 avail = info.bytesAvailable();
    StorageSpace s;
    s.used_gb = format_gb(used);
    s.free_gb = format_gb(avail);
    s.used_pct = static_cast<int>(used * 100 / total);
    s.free_pct = static_cast<int>(avail * 100 / total);
    return s;
}

std::optional<StorageSpace> check_storage_space()
{
    return check_storage_space(has_env() ? env().DPO_DATABASE : QStringLiteral("/"));
}

QStringList list_files(const QString &dpo, const QString &patn, bool stem_only, bool ignore_case)
{
    // The wildcard becomes a regex anchored to the whole name.
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(patn),
                                ignore_case ? QRegularExpression::CaseInsensitiveOption
                                            : QRegularExpression::NoPatternOption);
    const bool dot_patn = patn.startsWith(QLatin1Char('.'));
    QStringList out;
    // Hidden lets dot patterns match at all. Entries passed by System, such as broken links, are
    // then dropped by isFile below.
    QDirIterator it(dpo, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        // Like the shell, a wildcard does not pick up hidden names.
        if (name.startsWith(QLatin1Char('.')) && !dot_patn) continue;
        if (!re.match(name).hasMatch() || !it.fileInfo().isFile()) continue;
        out << (stem_only ? stem_of(name) : name);
    }
    return out;
}

QStringList list_file_with_exts(const QString &dpo, const QStringList &exts, bool ignore_case)
{
    QStringList out;
    // Each extension gets a "*" in front, so hidden files are never listed. A name matching two
    // extensions, such as ".gz" and ".tar.gz", is listed twice.
    for (const QString &ext : exts)
        out += list_files(dpo, QLatin1Char('*') + ext, false, ignore_case);
    return out;
}

namespace {

#ifdef Q_OS_UNIX
// Blocks SIGINT and SIGTERM in the calling thread for its lifetime. A
// process forked meanwhile inherits the thread's mask and keeps it through
// exec, so it never runs an instruction with them unblocked; one sent to
// this process meanwhile waits, or goes to another thread.
class StopSignalsHeld
{
public:
    // If pthread_sigmask fails, m_hold turns false and the destructor changes nothing. Otherwise
    // m_before keeps the mask to restore.
    explicit StopSignalsHeld(bool hold) : m_hold(hold)
    {
        if (!m_hold) return;
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGINT);
        sigaddset(&both, SIGTERM);
        m_hold = ::pthread_sigmask(SIG_BLOCK, &both, &m_before) == 0;
    }
    ~StopSignalsHeld()
    {
        if (m_hold) ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    bool m_hold;
    sigset_t m_before{};
};
#endif

} // namespace

std::optional<qint64> start_detached(const QString &program, const QStringList &args,
                                     StopSignals stop)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    bool started = false;
    {
#ifdef Q_OS_UNIX
        // The process that runs the program is forked from this thread.
        const StopSignalsHeld held(stop == StopSignals::Held);
#else
        Q_UNUSED(stop);
#endif
        // The fork happens inside this block, and the caller's mask comes back as soon as the
        // block ends.
        started = p.startDetached(&pid);
    }
    if (!started) {
        peekerr("cannot start", program, ":", p.errorString());
        return std::nullopt;
    }
    return pid;
}

namespace {

// The desktop's opener for a file path or a web address.
void open_with_desktop(const QString &target)
{
#if defined(Q_OS_WIN)
    ::ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(target.utf16()), nullptr, nullptr,
                    SW_SHOWNORMAL);
#elif defined(Q_OS_MACOS)
    // The result is ignored; start_detached logs a failure itself.
    start_detached(QStringLiteral("open"), {target});
#elif defined(Q_OS_LINUX)
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        console_print(QStringLiteral("xdg-open is not installed: cannot open ") + target);
        return;
    }
    start_detached(opener, {target});
#else
    throw HostError(
        QStringLiteral("Cannot open files on this system: %1").arg(QSysInfo::kernelType()));
#endif
}

} // namespace

void start_file(const QString &path)
{
    // An absolute path never starts with "-", so the opener cannot take it
    // for an option.
    open_with_desktop(QFileInfo(path).absoluteFilePath());
}

void open_url(const QUrl &url)
{
    // A web address starts with its scheme, never with "-".
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, so "HTTPS" is accepted too.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        peekwarn("not a web address, not opened:", url.toString());
        return;
    }
    // Full encoding hands the opener a single token with spaces and similar characters
    // percent-encoded.
    open_with_desktop(url.toString(QUrl::FullyEncoded));
}
