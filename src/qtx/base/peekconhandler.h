#pragma once
// A log handler for the station's consoles (the output console, the Modbus
// console): each formatted record, with a line break, goes to the console
// in the colour its level has in a map. For a logger used only in the
// console's thread it calls the console's output directly; a logger used by
// other threads (the Modbus worker logs its traffic through it) hands the
// records to a console's queue (a PeekConBridge's, the output console's
// stream), which carries them into the console's thread in batches: the
// logging thread does not even format them. Records may come from any
// thread.

#include "core/noter.h"
#include "qtx/base/consolequeue.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class PeekConBridge;

// The consoles' colours by log level: debug, info, the Modbus traffic
// (read, write), warning, error and critical.
QMap<int, QString> console_color_map();

class PeekConHandler : public LogHandler
{
public:
    using Output = std::function<void(const QString &text, const QString &color)>;

    // A level missing from the map leaves the colour empty: the console's
    // own default.
    explicit PeekConHandler(Output output, QMap<int, QString> colors = console_color_map(),
                            int level = 0, LogFormatterPtr fmtr = default_fmtr_c());
    // Through the bridge's queue, which the handler keeps: the bridge may
    // end first.
    explicit PeekConHandler(const PeekConBridge &bridge,
                            QMap<int, QString> colors = console_color_map(), int level = 0,
                            LogFormatterPtr fmtr = default_fmtr_c());
    // Into a console's queue: a record is formatted when the console takes
    // it, on the console's thread, and only when it is still kept then.
    PeekConHandler(std::shared_ptr<ConsoleQueue> queue, QMap<int, QString> colors, int level,
                   LogFormatterPtr fmtr);

    void handle(const LogRecord &r) override;
    void handle_shared(const LogRecordPtr &r) override;

protected:
    void write(const QString &text, const LogRecord &r) override;

private:
    const QMap<int, QString> m_colors;
    Output m_output;
    std::shared_ptr<ConsoleQueue> m_queue;
};
