/*
 * Keeps one failure reason per stretch in m_why, where an empty string means the stretch works,
 * and turns each change into a status-bar lamp, event-journal lines and at most one open alert
 * box. set() records or clears a reason, uses m_logged to limit repeated journal lines, and then
 * refreshes the lamp and the box. The lamp is also redrawn on each language change, because its
 * words come from fent.
 */
#include "shell/roadalarm.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/msgbox.h"
#include "shell/mainwin.h"

#include <QDateTime>
#include <QLabel>
#include <QStatusBar>

namespace {

// A failure that lasts is written to the journal again at most this often.
constexpr double kRelogSecs = 60;

double now_secs()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

RoadAlarm::RoadAlarm(MainWin &win, QStatusBar *bar)
    : QObject(&win), m_win(win), m_lamp(new QLabel(bar))
{
    m_lamp->setObjectName(S("lbRoadAlarm"));
    m_lamp->setStyleSheet(S("QLabel{background:#c0392b;color:#fff;font-weight:bold;"
                            "padding:0px 8px;}"));
    m_lamp->setTextFormat(Qt::PlainText);
    m_lamp->hide();
    bar->addPermanentWidget(m_lamp);
    connect(&win, &AppWin::signal_lang_changed, this, &RoadAlarm::show_lamp);
}

QString RoadAlarm::text_key(Stretch s, bool down)
{
    if (s == Stretch::Journal) return down ? S("ROAD_JOURNAL_DOWN") : S("ROAD_JOURNAL_UP");
    if (s == Stretch::Slow) return down ? S("ROAD_SLOW_DOWN") : S("ROAD_SLOW_UP");
    // For the run: it never ends before the station does.
    if (s == Stretch::Refused && down) return S("ROAD_STORE_REFUSED");
    return down ? S("ROAD_STORE_DOWN") : S("ROAD_STORE_UP");
}

void RoadAlarm::set(Stretch s, const std::optional<QString> &why)
{
    const std::size_t i = std::size_t(s);
    const QString before = m_why[i];
    const double t = now_secs();
    if (!why) {
        if (before.isEmpty()) return;
        m_why[i].clear();
        // The store is back only when neither of its writers still fails,
        // and no log is refused.
        const bool store_back = s == Stretch::Journal || s == Stretch::Slow ||
                                (!failing(Stretch::Store) && !failing(Stretch::ResyncStore) &&
                                 !failing(Stretch::Refused));
        if (store_back) m_win.log_event(fent(text_key(s, false)), S("info"));
        show_lamp();
        return;
    }
    // An empty reason becomes "?", so failing() still sees the stretch as down.
    m_why[i] = why->isEmpty() ? S("?") : *why;
    // An unchanged reason is journalled again only after kRelogSecs. For example, the same reason
    // 30 s after its last line returns here, while 61 s after it logs again.
    if (before == m_why[i] && t - m_logged[i] < kRelogSecs) return;
    m_logged[i] = t;
    m_win.log_event(fent(text_key(s, true), {{S("err"), m_why[i]}}), S("error"));
    show_lamp();
    // Slow never opens a box, and a repeated reason changes no box text.
    if (before == m_why[i] || s == Stretch::Slow) return;
    // One box: a second failure, or a new reason, is added to the one open.
    if (m_box) {
        // m_box is a QPointer, so a box the user has closed reads as null. A changed reason with
        // no box open opens none; only a stretch going down from working opens one.
        m_box->set_text(box_text());
        m_box->adjustSize();
    } else if (before.isEmpty())
        m_box = m_win.open_errbox(box_text(), {}, 0, {}, {});
}

QString RoadAlarm::box_text() const
{
    QStringList parts;
    for (const Stretch s :
         {Stretch::Journal, Stretch::Store, Stretch::ResyncStore, Stretch::Refused}) {
        if (!failing(s)) continue;
        const QString text = fent(text_key(s, true), {{S("err"), m_why[std::size_t(s)]}});
        // Store and ResyncStore map to the same text key, so the same reason on both gives one
        // paragraph.
        if (!parts.contains(text)) parts << text;
    }
    return parts.join(S("\n\n"));
}

void RoadAlarm::show_lamp()
{
    QStringList parts;
    // The three store-side stretches share one lamp word.
    if (failing(Stretch::Store) || failing(Stretch::ResyncStore) || failing(Stretch::Refused))
        parts << fent(S("ROAD_LAMP_STORE"));
    if (failing(Stretch::Journal)) parts << fent(S("ROAD_LAMP_JOURNAL"));
    if (failing(Stretch::Slow)) parts << fent(S("ROAD_LAMP_SLOW"));
    m_lamp->setText(parts.join(S(" / ")));
    m_lamp->setVisible(!parts.isEmpty());
}
