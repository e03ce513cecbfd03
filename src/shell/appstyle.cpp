#include "shell/appstyle.h"

int AppToolTipStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                               QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return 200;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QString app_qss()
{
    return QStringLiteral(
        "QToolTip{background:#888;color:#fff;border:1px solid #aaa;padding:5px;font-size:14px;}"
        "QComboBox QAbstractItemView{outline:0;}"
        "QComboBox QAbstractItemView::item{max-height:32px;padding-left:7px;}"
        "QTableWidget{border:1px solid #fcefca;}"
        // Only on headers that show a sort indicator: an arrow rule on a
        // table's vertical header takes its row numbers away.
        "QHeaderView[showSortIndicator=\"true\"]::down-arrow,"
        "QHeaderView[showSortIndicator=\"true\"]::up-arrow{width:8px;right:4px;"
        "subcontrol-position:center right;subcontrol-origin:padding;}");
}
