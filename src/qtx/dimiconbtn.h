#pragma once
// A push button that shows a half-transparent copy of its icon while
// disabled. Set it up after its icon and icon size are set; from then on its
// icon carries both pictures, the normal one and the dimmed one for the
// disabled mode, so that the button shows the one of the state it is in,
// however it came to be enabled or disabled (setEnabled, setDisabled or a
// disabled parent). Setting another icon drops the dimmed copy until the
// next set-up. GUI thread only.

#include <QPushButton>

class DimIconBtn : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    // Makes the button's icon the current one as a pixmap of the current
    // icon size, with that pixmap at `opacity` for the disabled mode. When
    // the icon gives no pixmap it stays as it is and the answer is false.
    bool setup_disabled_icon_opacity(qreal opacity = 0.5);
};
