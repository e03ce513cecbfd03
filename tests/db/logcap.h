#pragma once
// Collects the database layer's log lines ("tavo.db") while alive.

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        s_lines().clear();
        m_prev = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_prev); }

    QStringList lines() const { return s_lines(); }
    QString all() const { return s_lines().join(QLatin1Char('\n')); }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : s_lines())
            n += l.contains(part) ? 1 : 0;
        return n;
    }

private:
    static QStringList &s_lines()
    {
        static QStringList lines;
        return lines;
    }
    static void handler(QtMsgType, const QMessageLogContext &ctx, const QString &msg)
    {
        if (ctx.category && QLatin1String(ctx.category) == QLatin1String("tavo.db"))
            s_lines().append(msg);
    }
    QtMessageHandler m_prev = nullptr;
};
