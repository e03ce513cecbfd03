/*
 * Gives fixed names to the Qt enum values the pages use, plus a few shared helpers. Each alias is
 * an inline constexpr of the Qt enum's own type, so it can be passed wherever Qt expects that type
 * with no conversion. Being inline, each has one definition across every file that includes this
 * header. The sort-order constants are plain ints instead, because the none order has no
 * Qt::SortOrder value. The validators and the empty icon are made on their first call in
 * xdefs.cpp, and every later call returns that same object.
 */
#pragma once
// One vocabulary for the toolkit and the pages: upper-case aliases of the Qt
// values they use (each equal to Qt's own value), the Enter keys, the sort
// order "none", the shared validators and the empty icon. GUI thread for the
// validator and icon objects; the constants anywhere.

#include <QAbstractItemView>
#include <QColor>
#include <QDoubleValidator>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QSizePolicy>
#include <QString>
#include <QStyle>
#include <QTextCursor>
#include <QValidator>

#include <array>

// ---- Window kinds, attributes, mouse, gestures --------------------------------
inline constexpr Qt::WindowType QWINTYPE_DIALOG = Qt::Dialog;
// Qt::WindowType values are single flags; OR-ing several, such as a tooltip type with the
// frameless and input-transparent hints, yields a Qt::WindowFlags value that setWindowFlags takes.
inline constexpr Qt::WindowType QWINTYPE_TOOLTIP = Qt::ToolTip;
inline constexpr Qt::WindowType QWINTYPE_WIDGET = Qt::Widget;
inline constexpr Qt::WindowType QWINTYPE_CLOSE_BTN_HINT = Qt::WindowCloseButtonHint;
inline constexpr Qt::WindowType QWINTYPE_FRAMELESS_WIN_HINT = Qt::FramelessWindowHint;
inline constexpr Qt::WindowType QWINTYPE_TRANSPARENT_FOR_INPUT = Qt::WindowTransparentForInput;
inline constexpr Qt::WidgetAttribute QWINATTR_TRANSLUCEN_BACKGROUND = Qt::WA_TranslucentBackground;
inline constexpr Qt::WidgetAttribute QWINATTR_DELETE_ON_CLOSE = Qt::WA_DeleteOnClose;
inline constexpr Qt::MouseButton QMOUSE_LEFTBUTTON = Qt::LeftButton;
inline constexpr Qt::GestureType QGESTYPE_PINCH = Qt::PinchGesture;

// ---- Events and gesture states ----------------------------------------------
inline constexpr QEvent::Type QEVENT_HIDE = QEvent::Hide;
// These are compared against event->type() in event filters; the gesture states further down are
// compared against a gesture's state().
inline constexpr QEvent::Type QEVENT_SHOW = QEvent::Show;
inline constexpr QEvent::Type QEVENT_MOVE = QEvent::Move;
inline constexpr QEvent::Type QEVENT_RESIZE = QEvent::Resize;
inline constexpr QEvent::Type QEVENT_TOOLTIP = QEvent::ToolTip;
inline constexpr QEvent::Type QEVENT_MOUSE_BUTTON_PRESS = QEvent::MouseButtonPress;
inline constexpr QEvent::Type QEVENT_TOUCH_BEGIN = QEvent::TouchBegin;
inline constexpr QEvent::Type QEVENT_HOVER_MOVE = QEvent::HoverMove;
inline constexpr QEvent::Type QEVENT_HOVER_ENTER = QEvent::HoverEnter;
inline constexpr QEvent::Type QEVENT_HOVER_LEAVE = QEvent::HoverLeave;
inline constexpr QEvent::Type QEVENT_WHEEL = QEvent::Wheel;
inline constexpr QEvent::Type QEVENT_KEY_PRESS = QEvent::KeyPress;
inline constexpr QEvent::Type QEVENT_GESTURE = QEvent::Gesture;
inline constexpr QEvent::Type QEVENT_FOCUS_IN = QEvent::FocusIn;
inline constexpr QEvent::Type QEVENT_PARENT_CHANGE = QEvent::ParentChange;
inline constexpr QEvent::Type QEVENT_DEFERRED_DELETE = QEvent::DeferredDelete;
inline constexpr Qt::GestureState QGEST_NONE = Qt::NoGesture;
inline constexpr Qt::GestureState QGEST_STARTED = Qt::GestureStarted;
inline constexpr Qt::GestureState QGEST_UPDATED = Qt::GestureUpdated;
inline constexpr Qt::GestureState QGEST_FINISHED = Qt::GestureFinished;
inline constexpr Qt::GestureState QGEST_CANCELED = Qt::GestureCanceled;

// ---- Alignment, eliding, headers, scrolling, selection ------------------------
inline constexpr Qt::AlignmentFlag QALIGN_LEFT = Qt::AlignLeft;
inline constexpr Qt::AlignmentFlag QALIGN_RIGHT = Qt::AlignRight;
inline constexpr Qt::AlignmentFlag QALIGN_HCENTER = Qt::AlignHCenter;
inline constexpr Qt::AlignmentFlag QALIGN_VCENTER = Qt::AlignVCenter;
// Qt::AlignCenter is AlignHCenter and AlignVCenter together, so it centres on both axes, while
// QALIGN_HCENTER alone leaves the vertical placement to other flags.
inline constexpr Qt::AlignmentFlag QALIGN_CENTER = Qt::AlignCenter;
inline constexpr Qt::TextElideMode QELIDE_RIGHT = Qt::ElideRight;
inline constexpr QHeaderView::ResizeMode QHEADER_RESIZE_FIXED = QHeaderView::Fixed;
inline constexpr QHeaderView::ResizeMode QHEADER_RESIZE_STRETCH = QHeaderView::Stretch;
inline constexpr QHeaderView::ResizeMode QHEADER_RESIZE_CONTENTS = QHeaderView::ResizeToContents;
inline constexpr Qt::ScrollBarPolicy QSCROLL_AS_NEEDED = Qt::ScrollBarAsNeeded;
inline constexpr Qt::ScrollBarPolicy QSCROLL_ALWAYS_OFF = Qt::ScrollBarAlwaysOff;
inline constexpr Qt::ScrollBarPolicy QSCROLL_ALWAYS_ON = Qt::ScrollBarAlwaysOn;
// Hints for QAbstractItemView::scrollTo: EnsureVisible scrolls only as far as needed to bring the
// item into view, and the others put it at a fixed place in the view.
inline constexpr QAbstractItemView::ScrollHint QSCRLPOS_VISIBLE = QAbstractItemView::EnsureVisible;
inline constexpr QAbstractItemView::ScrollHint QSCRLPOS_TOP = QAbstractItemView::PositionAtTop;
inline constexpr QAbstractItemView::ScrollHint QSCRLPOS_BOTTOM =
    QAbstractItemView::PositionAtBottom;
inline constexpr QAbstractItemView::ScrollHint QSCRLPOS_CENTER =
    QAbstractItemView::PositionAtCenter;
inline constexpr QAbstractItemView::SelectionMode QSELMODE_NONE = QAbstractItemView::NoSelection;
inline constexpr QAbstractItemView::SelectionMode QSELMODE_SIGNLE =
    QAbstractItemView::SingleSelection;
inline constexpr QAbstractItemView::SelectionMode QSELMODE_MULTI =
    QAbstractItemView::MultiSelection;

// ---- Palette, images, icons ---------------------------------------------------
inline constexpr QPalette::ColorRole QPALTROLE_TEXT = QPalette::Text;
// KeepAspectRatio fits an image inside the target size, while KeepAspectRatioByExpanding fills the
// target, so one side may exceed it.
inline constexpr Qt::AspectRatioMode QRATIO_KEEPASPECT = Qt::KeepAspectRatio;
inline constexpr Qt::AspectRatioMode QRATIO_KEEPASPECT_EXPANDING = Qt::KeepAspectRatioByExpanding;
inline constexpr Qt::TransformationMode QTRANS_SMOOTH = Qt::SmoothTransformation;
inline constexpr QIcon::Mode QICON_NORMAL = QIcon::Normal;
inline constexpr QIcon::Mode QICON_ACTIVE = QIcon::Active;
inline constexpr QIcon::Mode QICON_DISABLED = QIcon::Disabled;
inline constexpr QIcon::Mode QICON_SELECTED = QIcon::Selected;
inline constexpr QIcon::State QICON_ON = QIcon::On;
inline constexpr QIcon::State QICON_OFF = QIcon::Off;
// Standard pixmaps become icons through QStyle::standardIcon, so their look follows the style in
// use.
inline constexpr QStyle::StandardPixmap QICON_PIX_DIRICON = QStyle::SP_DirIcon;
inline constexpr QStyle::StandardPixmap QICON_PIX_DIROPEN = QStyle::SP_DirOpenIcon;
inline constexpr QStyle::StandardPixmap QICON_PIX_FILEDIALOGSTART = QStyle::SP_FileDialogStart;
inline constexpr QStyle::StandardPixmap QICON_PIX_FILEDIALOGLISTVIEW =
    QStyle::SP_FileDialogListView;

// ---- Size policies, item data, check states, text cursor, validators ---------
inline constexpr QSizePolicy::Policy QSIZEPOLICY_FIXED = QSizePolicy::Fixed;
inline constexpr QSizePolicy::Policy QSIZEPOLICY_MINIMUN = QSizePolicy::Minimum;
inline constexpr QSizePolicy::Policy QSIZEPOLICY_MAXIMUN = QSizePolicy::Maximum;
inline constexpr QSizePolicy::Policy QSIZEPOLICY_PREFERRED = QSizePolicy::Preferred;
inline constexpr QSizePolicy::Policy QSIZEPOLICY_EXPANDING = QSizePolicy::Expanding;
inline constexpr QSizePolicy::Policy QSIZEPOLICY_MINEXPAND = QSizePolicy::MinimumExpanding;
// UserRole is the first role left free for the application; the table items keep their map of
// data, the colour map among it, under this role (see xitemdelegate.cpp).
inline constexpr Qt::ItemDataRole QITEMDATA_DISP = Qt::DisplayRole;
inline constexpr Qt::ItemDataRole QITEMDATA_FG = Qt::ForegroundRole;
inline constexpr Qt::ItemDataRole QITEMDATA_USER = Qt::UserRole;
inline constexpr Qt::ItemDataRole QITEMDATA_ALIGN = Qt::TextAlignmentRole;
inline constexpr Qt::ItemDataRole QITEMDATA_TOOLTIP = Qt::ToolTipRole;
inline constexpr Qt::ItemFlag QITEMFLAG_ENABLED = Qt::ItemIsEnabled;
inline constexpr Qt::CheckState QCHK_UNCHECKED = Qt::Unchecked;
inline constexpr Qt::CheckState QCHK_PART_CHECKED = Qt::PartiallyChecked;
inline constexpr Qt::CheckState QCHK_CHECKED = Qt::Checked;
// Start and End move to the beginning or end of the whole document, not of the current line or
// block.
inline constexpr QTextCursor::MoveOperation QTEXTCURS_MOVE_END = QTextCursor::End;
inline constexpr QTextCursor::MoveOperation QTEXTCURS_MOVE_START = QTextCursor::Start;
// Results of QValidator::validate: Intermediate text may still become acceptable with more typing,
// so an editor keeps it, while Invalid text is refused.
inline constexpr QValidator::State QVALID_INTERMEDIATE = QValidator::Intermediate;
inline constexpr QValidator::State QVALID_INVALID = QValidator::Invalid;
inline constexpr QValidator::State QVALID_ACCEPABLE = QValidator::Acceptable;

// ---- Sort orders: tables cycle none -> ascending -> descending -> none ----------
inline constexpr int QSORT_NONE = -1;
// QSORT_NONE (-1) lies outside Qt::SortOrder, whose values are 0 for ascending and 1 for
// descending. It must be caught before any cast to Qt::SortOrder; XTable's show_indicator and
// sortItems test for it first.
inline constexpr int QSORT_ASC = Qt::AscendingOrder;
inline constexpr int QSORT_DES = Qt::DescendingOrder;

// ---- Message-box modes and icons ------------------------------------------------
inline constexpr QLatin1StringView MB_NORM{"norm"};
// Mode names held as Latin-1 views with no QString allocated; a QString compares against them
// directly.
inline constexpr QLatin1StringView MB_INFO{"info"};
inline constexpr QLatin1StringView MB_WARN{"warn"};
inline constexpr QLatin1StringView MB_ALERT{"alert"};
inline constexpr QLatin1StringView MB_QUES{"ques"};
// MBICON_ALERT maps to Qt's Critical icon.
inline constexpr QMessageBox::Icon MBICON_NONE = QMessageBox::NoIcon;
inline constexpr QMessageBox::Icon MBICON_INFO = QMessageBox::Information;
inline constexpr QMessageBox::Icon MBICON_WARN = QMessageBox::Warning;
inline constexpr QMessageBox::Icon MBICON_ALERT = QMessageBox::Critical;
inline constexpr QMessageBox::Icon MBICON_QUES = QMessageBox::Question;

// ---- Keys -------------------------------------------------------------------------
// Return and Enter (the keypad's).
inline constexpr std::array<Qt::Key, 2> KEY_ENTERS = {Qt::Key_Return, Qt::Key_Enter};
// Takes an int because QKeyEvent::key() returns one. It tests the same two keys that KEY_ENTERS
// lists, so the two must change together. Example: the keypad's Qt::Key_Enter gives true and
// Qt::Key_Space gives false.
constexpr bool is_enter_key(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A colour given as an integer (0xAARRGGBB / 0xRRGGBB), a text, a Qt colour, a
// 64-bit colour or a Qt global colour: QColor converts from each.
using QColorType = QColor;

// A floating-point validator in standard (not scientific) notation.
class QStdFloatValidator : public QDoubleValidator
{
    Q_OBJECT

public:
    // lowest, highest and decimals pass unchanged to QDoubleValidator, and the notation is set
    // after that base constructor has run; with a parent, the parent deletes the validator.
    QStdFloatValidator(double lowest, double highest, int decimals, QObject *parent = nullptr);
};

// Shared validators, one object each for the whole run (GUI thread). Widgets
// do not own their validator, so these may be set on any number of them.
QValidator *int_validator();
// QRegularExpressionValidator matches the whole text and each pattern needs at least one
// character, so an empty field is Intermediate, never Acceptable. Any character outside the class
// makes the text Invalid.
QValidator *digits_validator();    // "[0-9]+": ASCII digits only
QValidator *alphanum_validator();  // "[a-zA-Z0-9]+"
QValidator *printable_validator(); // "[ -~]+": printable ASCII

// An empty icon: setting it clears a button's icon.
const QIcon &QNoneIcon();
