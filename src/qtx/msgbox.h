#pragma once
// The application's one message box and the stack of open boxes.
//
// A MsgBox shows itself from its constructor and returns at once; nothing
// waits for the answer. It ends in exactly one of three ways, each handing
// its result (code, name) to the result callback once: a button press (the
// button's pair), the time-out (-2, "timeout") or the closing of its window,
// Escape included (-1, "close"). It then leaves the stack and deletes itself.
// A box without buttons and without a time-out ends only when its window is
// closed.
//
// WindowModalManager keeps the open boxes of one application window, oldest
// first: only the newest is enabled, and a press on an older box brings the
// newer ones back in front. Boxes are window-modal to the application window.
//
// GUI thread only.

#include "qtx/wxutils.h"
#include "qtx/xdefs.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStyle>
#include <QVariantMap>

#include <functional>
#include <variant>

class BaseAppWin;
class QApplication;
class QLabel;
class QPushButton;
class QTimer;
class QWindow;
class MsgBox;
class Record;
class WindowModalManager;

// A button: result code and name, glossary key of its text, text colour,
// background and icon (a standard pixmap, a theme icon name, or none).
struct MsgBtn
{
    int code = 0;
    QString name;
    QString ent;
    QString fg;
    QString bg;
    std::variant<std::monostate, QStyle::StandardPixmap, QString> icon;

    // For diagnostics: code, name, key, background, text colour and icon.
    QString text() const;
};

extern const MsgBtn MBB_QUIT;    // (0, "quit")
extern const MsgBtn MBB_CANCEL;  // (0, "cancel")
extern const MsgBtn MBB_OK;      // (1, "ok")
extern const MsgBtn MBB_CONFIRM; // (2, "confirm")
extern const MsgBtn MBB_DELETE;  // (3, "delete")

inline constexpr int MBR_CLOSE = -1;
inline constexpr int MBR_TIMEOUT = -2;

struct MsgBoxResult
{
    int code = MBR_CLOSE;
    QString name;

    bool operator==(const MsgBoxResult &o) const = default;
};

// A mode entry: icon, border colour, text colour, background (empty: none)
// and the glossary key of the title.
struct MsgBoxMode
{
    QMessageBox::Icon icon = MBICON_NONE;
    QString border;
    QString fg;
    QString bg;
    QString title_key;

    bool operator==(const MsgBoxMode &o) const = default;
};

// The mode table as kept in the toolkit settings: name -> [icon, border,
// text colour, background, title key], an empty text for "none". Settings
// the application put there first win; missing entries are filled in.
const QVariantMap &msgbox_mode_conf();
// The mode of that name; an unknown name gives "norm" (and a diagnostic).
MsgBoxMode msgbox_mode(const QString &name);
// The box style as kept in the toolkit settings, filled in the same way.
const Record &msgbox_style();

// The icon of a box: the mode's (automatic), an icon kind (MBICON_NONE for
// none) or a pixmap.
struct MsgIconAuto
{
};
using MsgIcon = std::variant<MsgIconAuto, QMessageBox::Icon, QPixmap>;

struct MsgBoxOpts
{
    std::variant<QString, MsgBoxMode> mode = QString(MB_NORM);
    MsgIcon icon = MsgIconAuto{};
    RelPos pos = POS_CENTER; // on the application window
    bool no_btn_icons = false;
    QString background = QStringLiteral("auto"); // "auto": the mode's; empty: none
    QString align;                               // the message paragraph's align attribute
    QString heading_align;
    std::function<void(const MsgBoxResult &)> result_cb;
    int timeout = 0; // ms; 0: none
    // With both set, timing_cb(box, now ms, start ms) runs every interval ms.
    int interval = 0;
    std::function<void(MsgBox *, qint64, qint64)> timing_cb;
    int min_width = 0; // px, of the text label; 0: none

    // A box whose message is centred (a question or a path with a file name).
    static MsgBoxOpts centred()
    {
        MsgBoxOpts o;
        o.align = QStringLiteral("center");
        return o;
    }
};

class MsgBox : public QDialog
{
    Q_OBJECT

public:
    // Stacked by `mngr`; the manager's application window is the parent.
    MsgBox(WindowModalManager *mngr, const QString &message, const QString &heading = {},
           const QList<MsgBtn> &buttons = {}, const MsgBoxOpts &opts = {});
    // Owned by `appwin` (may be null), without stacking.
    MsgBox(QWidget *appwin, const QString &message, const QString &heading = {},
           const QList<MsgBtn> &buttons = {}, const MsgBoxOpts &opts = {});
    ~MsgBox() override;

    // Replaces either text; a null text keeps the current one.
    void set_text(const QString &message = QString(), const QString &heading = QString());

    const QString &message() const { return m_message; }
    const QString &heading() const { return m_heading; }
    const QString &title_key() const { return m_mode.title_key; }
    const MsgBoxMode &mode() const { return m_mode; }
    QLabel *text_label() const { return m_text; }
    QList<QPushButton *> push_buttons() const { return m_buttons; }
    MsgBtn button_of(QPushButton *button) const { return m_btns.value(button); }
    bool ended() const { return m_ended; }
    bool timer_active() const;

    // The box style sheet for a mode, a background (empty: none) and a
    // minimum text width (0: none).
    static QString style_sheet(const MsgBoxMode &mode, const QString &background, int min_width);
    // The style sheet of a button.
    static QString button_style_sheet(const MsgBtn &btn);
    // The message as one paragraph: newlines become line breaks.
    static QString paragraph(const QString &message, const QString &align = {});

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build(QWidget *parent, const QString &message, const QString &heading,
               const QList<MsgBtn> &buttons, const MsgBoxOpts &opts);
    void on_timer();
    void end(int code, const QString &name);

    QPointer<WindowModalManager> m_mngr;
    MsgBoxMode m_mode;
    bool m_use_border = false;
    QHash<QPushButton *, MsgBtn> m_btns;
    QList<QPushButton *> m_buttons;
    std::function<void(const MsgBoxResult &)> m_result_cb;
    std::function<void(MsgBox *, qint64, qint64)> m_timing_cb;
    QTimer *m_timer = nullptr;
    qint64 m_start_ms = 0;
    qint64 m_stop_ms = 0;
    QString m_heading;
    QString m_message;
    QString m_align;
    QString m_heading_align;
    QLabel *m_text = nullptr;
    QWidget *m_icon = nullptr;
    bool m_ended = false;
    bool m_closing = false;
};

class WindowModalManager : public QObject
{
    Q_OBJECT

public:
    explicit WindowModalManager(BaseAppWin *appwin, bool disable_non_topmost = true);
    ~WindowModalManager() override;

    BaseAppWin *appwin() const { return m_appwin; }
    bool disable_non_topmost() const { return m_disable_non_topmost; }
    void set_disable_non_topmost(bool on) { m_disable_non_topmost = on; }

    // Pushes a shown box; the box below it is disabled.
    void enroll(MsgBox *box);
    // Takes a box out; the box now on top is enabled again.
    void disenroll(MsgBox *box);

    const QList<MsgBox *> &stack() const { return m_stack; }
    QWindow *window_of(MsgBox *box) const { return m_box_win.value(box); }
    bool filtering() const { return m_filtering; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The boxes from `index` to the top were hidden and are to be shown again.
    void signal_reshow(int index);

private:
    QApplication *app() const;
    void reshow(int index);
    MsgBox *box_of(QObject *watched) const;

    BaseAppWin *m_appwin;
    bool m_disable_non_topmost;
    bool m_filtering = false;
    QList<MsgBox *> m_stack;
    QHash<MsgBox *, QWindow *> m_box_win;
    QHash<QWindow *, MsgBox *> m_win_box;
};
