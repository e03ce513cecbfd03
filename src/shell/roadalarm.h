#pragma once
// What the station tells the user while fastening results cannot take their
// road: the year's file refuses their rows (the window's own commits or the
// data-resync worker's: the rows wait and are tried again), a year's log is
// refused for the rest of the run (its flush refused to the writer, the
// window or the replay of earlier runs' results, or an I/O error on the
// file: the results concerned stay in the result journal until the station
// starts again), or the result journal refuses their records (the tools
// are then no longer acknowledged and keep their results to send them
// again). For as long as it lasts a red
// lamp in the status bar names it; when it begins one alert box tells it (a
// further failure, or a new reason, while that box is open is added to its
// text); the event journal gets a line when it begins, when its reason
// changes, at most once a minute while it lasts, and when it ends.
// Results slowed down because too many wait on their road (the tools are
// acknowledged more slowly until storing caught up) are no failure: the
// lamp and the journal lines tell it, no box. GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>

class MainWin;
class MsgBox;
class QLabel;
class QStatusBar;

class RoadAlarm : public QObject
{
    Q_OBJECT

public:
    enum class Stretch { Store, ResyncStore, Journal, Slow, Refused };

    // The lamp goes into `bar`; boxes and journal lines through `win`.
    RoadAlarm(MainWin &win, QStatusBar *bar);

    // The stretch fails for `why`, or (nullopt) works again.
    void set(Stretch s, const std::optional<QString> &why);
    bool failing(Stretch s) const { return !m_why[std::size_t(s)].isEmpty(); }
    QLabel *lamp() const { return m_lamp; }
    MsgBox *box() const { return m_box; }

private:
    void show_lamp();
    QString box_text() const;
    static QString text_key(Stretch s, bool down);

    MainWin &m_win;
    QLabel *m_lamp;
    QPointer<MsgBox> m_box;
    std::array<QString, 5> m_why;
    std::array<double, 5> m_logged{};
};
