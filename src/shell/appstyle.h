#pragma once
// The application-wide style: a proxy over the platform style whose tooltips
// show 200 ms after the pointer comes to rest, the application style sheet
// applied before any window exists, and the main window's sheet. GUI thread.

#include <QProxyStyle>
#include <QString>

class AppToolTipStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

// The application style sheet.
QString app_qss();
// The main window's own style sheet, on top of the application's: every
// window the main window owns (pages, dialogs, message boxes) is drawn
// under it.
QString mainwin_qss();
