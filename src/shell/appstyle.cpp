/*
 * Keeps the tooltip proxy style and the two style sheets as code. styleHint answers the tooltip
 * wake-up delay itself and passes every other hint to the proxied style. app_qss and mainwin_qss
 * return fixed sheet text that their callers apply.
 */
#include "shell/appstyle.h"

int AppToolTipStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                               QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return 200;
    // Every other hint goes unchanged, with its option, widget and return data, to the proxied
    // style.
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

QString mainwin_qss()
{
    // The QWidget rule reaches every widget under the main window, so its font, text colour and
    // background are the defaults each page starts from. The later class and object-name rules
    // narrow them.
    return QStringLiteral(
        "QWidget{font-family:\"Microsoft JhengHei\";font-size:12pt;color:#fff;"
        "background:#444444;}"
        "QStatusBar::item{border:0px;padding-left:12px;}"
        "QPushButton{color:#000;background:#fff;border:2px solid #000;border-radius:16px;}"
        "QPushButton:pressed{border:4px solid #f4cc46;}"
        "QPushButton:disabled{color:#aaa;background:#ddd;border:2px solid #888;"
        "opacity:0.5;}"
        "QMainWindow #wxNavbar{border-bottom:1px solid #888;}"
        "SpinnerText{font-size:16pt;font-weight:bold;}"
        "SpinnerMsg{font-size:14pt;font-weight:bold;}"
        "#lbToolName{font-size:16pt;font-weight:bold;}");
}
