#pragma once
// A push button that shows a half-transparent copy of its icon while
// disabled. Set it up after its icon and icon size are set and before it is
// first enabled or disabled; the icon is swapped only through its own
// setEnabled and setDisabled. GUI thread only.

#include <QIcon>
#include <QPushButton>

class DimIconBtn : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    // Builds the normal icon (the current icon as a pixmap of the current
    // icon size) and the dimmed one (that pixmap at `opacity`). When the icon
    // gives no pixmap both stay the current icon and the answer is false.
    bool setup_disabled_icon_opacity(qreal opacity = 0.5);

    const QIcon &norm_icon() const { return m_norm_icon; }
    const QIcon &dim_icon() const { return m_dim_icon; }

public slots:
    void setEnabled(bool enabled);
    void setDisabled(bool disabled);

private:
    QIcon m_norm_icon;
    QIcon m_dim_icon;
    bool m_set_up = false;
};
