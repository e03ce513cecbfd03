#pragma once
// A log handler for the station's consoles (the output console, the Modbus
// console): each formatted record leaves as signal_log(text with a line
// break, colour), the colour taken from a map by the record's level. Records
// may come from any thread (the Modbus thread logs its traffic through it): a
// console on the GUI thread connects to the signal, which Qt then delivers
// queued, in order.

#include "core/noter.h"

#include <QMap>
#include <QObject>
#include <QString>

// The consoles' colours by log level: debug, info, the Modbus traffic
// (read, write), warning, error and critical.
QMap<int, QString> console_color_map();

class PeekConHandler : public QObject, public LogHandler
{
    Q_OBJECT

public:
    // A level missing from the map leaves the colour empty: the console's
    // own default.
    explicit PeekConHandler(QMap<int, QString> colors = console_color_map(), int level = 0,
                            LogFormatterPtr fmtr = default_fmtr_c());

signals:
    void signal_log(const QString &text, const QString &color);

protected:
    void write(const QString &text, const LogRecord &r) override;

private:
    const QMap<int, QString> m_colors;
};
