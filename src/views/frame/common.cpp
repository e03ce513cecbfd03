/*
 * Helpers the views share: tab images found by a file-name pattern, the part of a barcode a rule's
 * mask selects, an open-folder icon for buttons, and the online tools copied out of the store for
 * the tool selectors.
 */
#include "views/frame/common.h"

#include "qtx/wxutils.h"
#include "store/store.h"
#include "store/store_utils.h"

#include <QAbstractButton>

TabPixmaps load_tab_pixmaps(const QString &stem, int langid, bool include_disabled)
{
    // The name is stem, state and language joined, so stem "job", state "on" and langid 2 give
    // "jobon-2.png".
    auto load = [&](const char *state) {
        return load_pixmap(
            QStringLiteral("%1%2-%3.png").arg(stem, QLatin1String(state)).arg(langid),
            PIXSZ_TAB_ICON, 90);
    };
    TabPixmaps px;
    px.on = load("on");
    px.off = load("off");
    px.dis = include_disabled ? load("dis") : px.off;
    return px;
}

QString makeup_bc(const QString &bc, int ofs, int cnt)
{
    // Positions count characters, not UTF-16 units.
    const QList<uint> chars = bc.toUcs4();
    // ofs is 1-based and is clamped so that 0 or below starts at the first character. For bc
    // "ABCDEFGH", ofs 3 and cnt 4: first is 2, the loop takes C, D, E and F, ofs is not 1 so "*"
    // goes before, and 3+4-1=6 is not 8 so "*" goes after, giving "*CDEF*".
    const qsizetype first = qMax(0, ofs - 1);
    QString part;
    for (qsizetype i = first; i < chars.size() && i < first + qMax(0, cnt); ++i) {
        const char32_t c = chars.at(i);
        part += QString::fromUcs4(&c, 1);
    }
    if (ofs != 1) part.prepend(QLatin1Char('*'));
    if (ofs + cnt - 1 != chars.size()) part.append(QLatin1Char('*'));
    return part;
}

void set_open_icon(QAbstractButton *button, QStyle::StandardPixmap pixmap)
{
    button->setIcon(button->style()->standardIcon(pixmap));
    button->setCursor(Qt::PointingHandCursor);
}

ToolConnList tool_conn_list()
{
    ToolConnList out;
    {
        // The store's mutex is held only while the serials and records are copied; the selection
        // texts are built after the lock is released.
        const auto lock = store().mutex.scope();
        for (const ToolConnPtr &conn : std::as_const(store().tool_conns)) {
            out.sns << conn->mid();
            out.recs << conn->auth();
        }
    }
    for (const Record &rec : std::as_const(out.recs))
        out.texts << make_tool_selitem_text(rec);
    return out;
}

double tool_sample_rate(const Record &auth)
{
    const double rate = auth.value(QStringLiteral("tool"))
                            .value<Record>()
                            .value(QStringLiteral("Data_Sample_Rate"))
                            .toDouble();
    // A missing or unreadable value converts to 0, so any rate that is not positive falls back to
    // 0.5.
    return rate > 0 ? rate : 0.5;
}
