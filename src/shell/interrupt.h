#pragma once
// The process's answer to a console interrupt (SIGINT) or a terminate signal
// (SIGTERM), at any point of its life. The signal handler only notes the
// signal and writes one byte into a socket pair; a socket notifier on the
// GUI thread reads it in whatever event loop runs at that moment (the main
// loop, or the loop of a start-up box waiting for its answer) and runs the
// current action there. Until the main window takes over, the action ends
// every running event loop with status 1, so that a start-up box closes and
// the program ends with 1; the main window sets its own (a close without a
// question). A further signal after the first ends the process at once with
// status 1, for a shutdown that does not end.

#include <QObject>

#include <functional>

class QSocketNotifier;

// Installs the signal handler; once, first thing in the program, before any
// thread exists (the signals are then blocked in no thread).
void install_interrupt_handler();
// True once a signal came.
bool interrupt_requested();

// Watches for the handler's byte on the thread that creates it (the GUI
// thread, once the Qt application exists). One per process.
class InterruptWatch : public QObject
{
    Q_OBJECT

public:
    explicit InterruptWatch(QObject *parent = nullptr);
    ~InterruptWatch() override;

    // The action for a signal; none restores the default (every event loop
    // ends with status 1).
    static void set_action(std::function<void()> action);

private:
    void on_activated();

    QSocketNotifier *m_notifier = nullptr;
};
