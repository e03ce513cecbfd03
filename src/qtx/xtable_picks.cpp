// The list table's pick button in the header corner and the picks that
// follow their rows.

#include "qtx/xtable.h"

#include "core/numfmt.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QPushButton>

#include <algorithm>

void XTable::setup_pickbtn(const XTableOptions &opts, const XTableStyle &style)
{
    QAbstractButton *btn = opts.pickbtn_make ? opts.pickbtn_make(this) : new QPushButton(this);
    if (!btn) return;
    btn->setParent(this);
    const int hh_height = opts.hh_height.value_or(style.hh_height);
    const int vh_width = opts.vh_width.value_or(style.vh_width);
    int side = std::max(int(std::min(hh_height, vh_width) * 0.75), 24);
    const QSize size = opts.pickbtn_size.value_or(QSize(side, side));
    btn->setFixedSize(size);
    btn->move(int(floordiv(vh_width - size.width(), 2)),
              int(floordiv(hh_height - size.height(), 2)));
    // A page's button rules (a minimum width, a fixed height) would stretch
    // the corner button over the first column's header: its own sheet frees
    // the size it was given above. Its bounds are far below Qt's largest
    // widget size: a style adds its border and padding to them, and a sum
    // past that size is refused with a warning in the log.
    QString own_qss = QStringLiteral("QAbstractButton{min-width:0px;min-height:0px;"
                                     "max-width:65535px;max-height:65535px;}");
    if (const auto qss = opts.pickbtn_qss ? opts.pickbtn_qss : style.pickbtn_qss) own_qss += *qss;
    btn->setStyleSheet(own_qss);
    std::optional<QFont> font = opts.pickbtn_font;
    if (!font) font = opts.hh_font ? opts.hh_font : style.hh_font;
    if (font) {
        btn->setFont(*font);
        // A font given in points has no pixel size of its own: take the one it
        // resolves to.
        const int px = QFontInfo(*font).pixelSize();
        btn->setIconSize(QSize(px, px));
    } else {
        btn->setIconSize(QSize(int(size.width() * 0.75), int(size.height() * 0.75)));
    }
    m_clear_mark = opts.pickbtn_clear_mark.value_or(XPickMark(QStyle::SP_DialogApplyButton));
    m_pickall_mark = opts.pickbtn_pickall_mark.value_or(XPickMark(QStringLiteral(" ")));
    m_pickbtn_clear = opts.pickbtn_clear;
    m_pickbtn_pickall = opts.pickbtn_pickall;
    m_pickbtn = btn;
    set_pickbtn_mark(m_pickall_mark);
    m_pickbtn_to_clear = false;
    btn->setEnabled(!m_count_pickable || m_count_pickable() != 0);
    connect(btn, &QAbstractButton::clicked, this, &XTable::on_pickbtn_clicked);
    btn->raise();
    if (opts.pickbtn_after_init) opts.pickbtn_after_init(btn, this);
}

void XTable::set_pickbtn_mark(const XPickMark &mark)
{
    if (const auto *text = std::get_if<QString>(&mark)) {
        m_pickbtn->setText(*text);
        m_pickbtn->setIcon(QIcon());
    } else {
        m_pickbtn->setIcon(style()->standardIcon(std::get<QStyle::StandardPixmap>(mark)));
        m_pickbtn->setText(QString());
    }
}

void XTable::update_pickbtn()
{
    if (!m_pickbtn) return;
    if (m_pickbtn_to_clear && picked_cnt() == 0) {
        set_pickbtn_mark(m_pickall_mark);
        m_pickbtn_to_clear = false;
    } else if (!m_pickbtn_to_clear && picked_cnt() > 0) {
        set_pickbtn_mark(m_clear_mark);
        m_pickbtn_to_clear = true;
    }
    if (m_count_pickable) m_pickbtn->setEnabled(m_count_pickable() != 0);
}

QList<int> XTable::picked_row_list() const
{
    QList<int> rows(m_picked_rows.cbegin(), m_picked_rows.cend());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<int> XTable::picked_or_current_rows() const
{
    if (!m_picked_rows.isEmpty()) return picked_row_list();
    if (const int cur = get_currow(); cur >= 0) return {cur};
    return {};
}

bool XTable::pick_row(int row, bool refresh)
{
    if (picked(row)) return false;
    const XTableItem *it = get_item(row);
    if (!it) return false;
    m_picked_rows.insert(row);
    m_picked_items.insert(it->uid());
    if (refresh) {
        refresh_rows({row});
        update_pickbtn();
    }
    return true;
}

bool XTable::unpick_row(int row, bool refresh)
{
    if (!picked(row)) return false;
    m_picked_rows.remove(row);
    if (const XTableItem *it = get_item(row)) m_picked_items.remove(it->uid());
    if (refresh) {
        refresh_rows({row});
        update_pickbtn();
    }
    return true;
}

void XTable::clear_picked_rows(bool refresh)
{
    const QList<int> rows = picked_row_list();
    m_picked_rows.clear();
    m_picked_items.clear();
    if (refresh && !rows.isEmpty()) {
        refresh_rows(rows);
        update_pickbtn();
    }
}

void XTable::arrange_picked_rows()
{
    m_picked_rows.clear();
    if (m_picked_items.isEmpty()) return;
    for (int r = 0; r < rowCount(); ++r)
        if (const XTableItem *it = get_item(r); it && m_picked_items.contains(it->uid()))
            m_picked_rows.insert(r);
}

void XTable::refresh_rows(const QList<int> &rows)
{
    for (int r : rows)
        if (r >= 0 && r < rowCount())
            viewport()->update(QRect(0, rowViewportPosition(r), viewport()->width(), rowHeight(r)));
}
