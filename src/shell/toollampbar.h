#pragma once
// The row of ten tool lamps in the navigation bar, one per registration
// position (tool_id 1 to 10): grey while the position is empty, its tool
// offline or online outside controlled mode; green while the tool is
// connected in controlled mode. A lamp's tooltip names the position and
// the tool. The main window keeps the lamps current. GUI thread only.

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <array>

class QBoxLayout;

class ToolLamp : public QLabel
{
    Q_OBJECT

public:
    // pics: one picture per registration state, shared by all lamps.
    ToolLamp(int pos, const std::array<QPixmap, 4> &pics, QWidget *parent = nullptr);

    int pos() const { return m_pos; }
    int state() const { return m_state; }
    // The registered tool's name; empty for an empty position.
    const QString &tool_name() const { return m_tool_name; }
    void set_tool_name(const QString &name) { m_tool_name = name; }
    // A state outside 0..3 is reported and shown as not registered.
    void set_lamp_state(int st);

private:
    int m_pos;
    int m_state = 0;
    QString m_tool_name;
    std::array<QPixmap, 4> m_pics; // shared image data, not copies
};

class ToolLampBar : public QObject
{
    Q_OBJECT

public:
    // Makes the ten lamps in position order, each not registered, and adds
    // them to `lay` (the navigation bar's lamp layout).
    explicit ToolLampBar(QBoxLayout *lay, QObject *parent = nullptr);

    const QList<ToolLamp *> &lamps() const { return m_lamps; }
    // Null for a position outside 0..9.
    ToolLamp *lamp(int pos) const;

    void set_lamp_state(int pos, int st);
    // Empty, or "#<pos + 1> <name>".
    void set_lamp_tip(int pos, const QString &tip);
    // A registered tool's lamp: its name, tip and state in one call.
    void set_reg_lamp(int pos, const QString &tool_name, int st);
    // An emptied position: no tip, not registered.
    void clear_lamp(int pos);
    // Two positions exchange their tools: picture and tip; a tip of a
    // registered tool names its new position.
    void swap_lamps(int p1, int p2);

    static QString lamp_tip(int pos, const QString &tool_name);

private:
    std::array<QPixmap, 4> m_pics;
    QList<ToolLamp *> m_lamps;
};
