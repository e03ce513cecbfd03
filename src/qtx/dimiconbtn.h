#pragma once
// A push button that shows a half-transparent copy of its icon while
// disabled. Set it up after its icon and icon size are set; from then on its
// icon carries both pictures, the normal one and the dimmed one for the
// disabled mode, so that the button shows the one of the state it is in,
// however it came to be enabled or disabled (setEnabled, setDisabled or a
// disabled parent). Setting another icon drops the dimmed copy until the
// next set-up. GUI thread only.

#include <QIcon>
#include <QPushButton>

class DimIconBtn : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    // Builds the normal icon (the current icon as a pixmap of the current
    // icon size) and the dimmed one (that pixmap at `opacity`), and shows
    // them as the button's icon. When the icon gives no pixmap both stay the
    // current icon and the answer is false.
    bool setup_disabled_icon_opacity(qreal opacity = 0.5);

    const QIcon &norm_icon() const { return m_norm_icon; }
    const QIcon &dim_icon() const { return m_dim_icon; }

private:
    QIcon m_norm_icon;
    QIcon m_dim_icon;
};
