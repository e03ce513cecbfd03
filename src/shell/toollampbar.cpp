/*
 * Shows one lamp per registration position and keeps each lamp's picture, tooltip and tool name
 * together. ToolLampBar loads the picture set once and hands it to every ToolLamp it creates. The
 * bar's setters look up the position, log an unknown one, and forward the call to the lamp.
 * swap_lamps exchanges the contents of two lamps.
 */
#include "shell/toollampbar.h"

#include "core/debug.h"
#include "store/recdefs.h"

#include <QBoxLayout>

namespace {

QPixmap lamp_picture(int st)
{
    // Only the controlled state is green; every other state is grey.
    return QPixmap(st == REGTOOL_ST_CTRLED ? QStringLiteral(":/icons/tool_mono_green")
                                           : QStringLiteral(":/icons/tool_mono_grey"));
}

} // namespace

ToolLamp::ToolLamp(int pos, const std::array<QPixmap, 4> &pics, QWidget *parent)
    : QLabel(parent), m_pos(pos), m_pics(pics)
{
    setObjectName(QStringLiteral("lbToolLamp%1").arg(pos));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumSize(0, 0);
    setMaximumSize(32, 32);
    setAlignment(Qt::AlignCenter);
    // A new lamp starts as not registered.
    set_lamp_state(REGTOOL_ST_UNREG);
}

void ToolLamp::set_lamp_state(int st)
{
    // An out-of-range state is logged and shown as not registered, which keeps the picture index
    // within the array.
    if (st < REGTOOL_ST_UNREG || st > REGTOOL_ST_CTRLED) {
        peekerr("ToolLamp: unknown state", st, "at position", m_pos);
        st = REGTOOL_ST_UNREG;
    }
    m_state = st;
    setPixmap(m_pics[std::size_t(st)]);
}

ToolLampBar::ToolLampBar(QBoxLayout *lay, QObject *parent) : QObject(parent)
{
    // One picture per state, made here and shared by every lamp.
    for (int st = REGTOOL_ST_UNREG; st <= REGTOOL_ST_CTRLED; ++st)
        m_pics[std::size_t(st)] = lamp_picture(st);
    // Lamps are added in position order, so position n is the n-th widget in the layout.
    for (int pos = 0; pos < MAX_REG_TOOLS; ++pos) {
        auto *lamp = new ToolLamp(pos, m_pics);
        m_lamps.append(lamp);
        lay->addWidget(lamp);
    }
}

ToolLamp *ToolLampBar::lamp(int pos) const
{
    return pos >= 0 && pos < m_lamps.size() ? m_lamps.at(pos) : nullptr;
}

void ToolLampBar::set_lamp_state(int pos, int st)
{
    if (ToolLamp *l = lamp(pos))
        l->set_lamp_state(st);
    else
        peekerr("ToolLampBar: no lamp at position", pos);
}

void ToolLampBar::set_lamp_tip(int pos, const QString &tip)
{
    if (ToolLamp *l = lamp(pos))
        l->setToolTip(tip);
    else
        peekerr("ToolLampBar: no lamp at position", pos);
}

void ToolLampBar::set_reg_lamp(int pos, const QString &tool_name, int st)
{
    if (ToolLamp *l = lamp(pos)) l->set_tool_name(tool_name);
    set_lamp_tip(pos, lamp_tip(pos, tool_name));
    set_lamp_state(pos, st);
}

void ToolLampBar::clear_lamp(int pos)
{
    if (ToolLamp *l = lamp(pos)) l->set_tool_name(QString());
    set_lamp_tip(pos, QString());
    set_lamp_state(pos, REGTOOL_ST_UNREG);
}

void ToolLampBar::swap_lamps(int p1, int p2)
{
    ToolLamp *a = lamp(p1);
    ToolLamp *b = lamp(p2);
    if (!a || !b) {
        peekerr("ToolLampBar: cannot swap positions", p1, p2);
        return;
    }
    // The tip of a registered tool says its position: it follows the tool.
    auto moved_tip = [](const ToolLamp *from, int to) {
        return from->tool_name().isEmpty() ? from->toolTip() : lamp_tip(to, from->tool_name());
    };
    // Both lamps are read in full before either is written; writing a first would lose the values
    // b needs.
    const QString tip_a = moved_tip(b, p1);
    const QString tip_b = moved_tip(a, p2);
    const QString name_a = b->tool_name();
    const QString name_b = a->tool_name();
    const int st_a = b->state();
    const int st_b = a->state();
    a->setToolTip(tip_a);
    a->set_tool_name(name_a);
    a->set_lamp_state(st_a);
    b->setToolTip(tip_b);
    b->set_tool_name(name_b);
    b->set_lamp_state(st_b);
}

QString ToolLampBar::lamp_tip(int pos, const QString &tool_name)
{
    // Positions count from 0 and tips from 1, so position 0 with "A" gives "#1 A".
    return QStringLiteral("#%1 %2").arg(pos + 1).arg(tool_name);
}
