#pragma once
// The busy-indicator interface: the spinner implements it, and the facade's
// `loading` has this type. The base does nothing. GUI thread only.

#include <QString>

class BaseLoading
{
public:
    virtual ~BaseLoading() = default;

    bool running() const { return m_running; }
    // Shows the indicator with the main text and the message given, and
    // none that an earlier start or set_text left.
    virtual void start(const QString &text = {}, const QString &msg = {})
    {
        Q_UNUSED(text);
        Q_UNUSED(msg);
    }
    virtual void stop() {}
    // A main text such as a percentage.
    virtual void set_text(const QString &text) { Q_UNUSED(text); }
    // The message line.
    virtual void set_msg(const QString &msg) { Q_UNUSED(msg); }
    // Re-centres the texts after a change.
    virtual void adjust_info_pos() {}

protected:
    bool m_running = false;
};
