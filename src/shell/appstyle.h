#pragma once
// The application-wide style: a proxy over the platform style whose tooltips
// show 200 ms after the pointer comes to rest, and the application style
// sheet applied before any window exists. GUI thread.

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
