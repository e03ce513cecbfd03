#pragma once
// Change watching of one form. The watcher finds the form's input widgets of
// the watched classes, gives each a bit in discovery order, connects to each
// one's change signal and keeps the mask `alteration` of the widgets changed
// since it was set up. After every change it calls the page back with the
// mask; the page enables Save when its field validator reports no invalid
// field and the mask is not empty. Returning a widget to its value at setup
// does not clear its bit: only setup or resetup does, so pages fill their
// forms first and set the watcher up after. GUI thread only.

#include "views/frame/inputvalidator.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

// How one widget class is watched: its value, and how to connect a handler
// to its change signal (the handler gets the signal's value, or the value
// read back when the signal carries none).
struct WatchedClass
{
    const QMetaObject *cls = nullptr;
    std::function<QVariant(QWidget *)> value;
    std::function<QMetaObject::Connection(QWidget *, QObject *, std::function<void(QVariant)>)>
        connect;
};
using WatchTable = QList<WatchedClass>;

// Line edit (text), combo box (current index), radio button (on/off).
const WatchTable &base_watching_classes();
// The base classes, check box (on/off) and plain-text edit (text).
const WatchTable &std_watching_classes();
// Plain-text edit watched by its text without leading and trailing blanks.
const WatchTable &striped_plaintextedit_watching();
// `a` with the entries of `b`: an entry of a class `a` has is replaced in
// place, the others are appended.
WatchTable merge_watching(WatchTable a, const WatchTable &b);

struct WatchedWidget
{
    QPointer<QWidget> wx;
    const WatchedClass *cls = nullptr;
    int bit = 0;
    bool altered = false;
    QVariant orig; // the value at setup
    QMetaObject::Connection conn;
};

class FormWatcher : public QObject
{
    Q_OBJECT

public:
    // The watcher does not compare a changed value with the value at setup.
    static constexpr int INHIBIT_SAME_CHECK = 1;

    FormWatcher(QWidget *form, InputValidator *validator = nullptr,
                std::function<void(const FieldMask &)> after_content_changed = {},
                std::optional<WatchTable> watching_classes = std::nullopt,
                QList<QWidget *> excludes = {});
    ~FormWatcher() override;

    // Discovers and connects the widgets; the mask becomes empty.
    FormWatcher &setup();
    // Disconnects every handler and forgets the widgets.
    FormWatcher &reset();
    // reset and setup: the form counts as unchanged again.
    FormWatcher &resetup();

    const FieldMask &alteration() const { return m_alteration; }
    const QList<WatchedWidget> &watched() const { return m_watched; }
    // The bit of a watched widget, or -1.
    int bit_of(const QWidget *wx) const;

    void content_changed(int index, const QVariant &value);

private:
    QPointer<QWidget> m_form;
    QPointer<InputValidator> m_validator;
    std::function<void(const FieldMask &)> m_after;
    WatchTable m_classes;
    QList<QWidget *> m_excludes;
    QList<WatchedWidget> m_watched;
    FieldMask m_alteration;
};
