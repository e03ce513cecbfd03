#pragma once
// Mounts over a test's data folder: a small file system of its own (a disk
// that fills) or a read-only view of it. Only with the right to (root);
// each call says whether it could. Unmounted with the object. Main thread.

#include "core/textlit.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <utility>

#include <unistd.h>

inline bool run_mount_tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Mounts and unmounts on the data folder; none without the right to.
class DataMount
{
public:
    explicit DataMount(QString folder) : m_folder(std::move(folder)) {}
    ~DataMount() { release(); }
    bool tmpfs(const QString &size)
    {
        return ::geteuid() == 0 &&
               (m_mounted = run_mount_tool(S("mount"), {S("-t"), S("tmpfs"), S("-o"),
                                                        S("size=%1,mode=0700").arg(size),
                                                        S("tavoroad"), m_folder}));
    }
    bool bind_readonly()
    {
        if (::geteuid() != 0 || !run_mount_tool(S("mount"), {S("--bind"), m_folder, m_folder}))
            return false;
        ++m_binds;
        return run_mount_tool(S("mount"), {S("-o"), S("remount,bind,ro"), m_folder});
    }
    void drop_bind()
    {
        if (m_binds && run_mount_tool(S("umount"), {m_folder})) --m_binds;
    }
    void release()
    {
        while (m_binds)
            drop_bind();
        if (m_mounted) run_mount_tool(S("umount"), {S("-l"), m_folder});
        m_mounted = false;
    }

private:
    QString m_folder;
    bool m_mounted = false;
    int m_binds = 0;
};
