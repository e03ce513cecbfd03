#pragma once
// Keeps the mouse wheel away from widgets of one class (and classes derived
// from it): install it as event filter on such widgets and their wheel events
// are swallowed, reaching neither the widget nor its parents. GUI thread only.

#include <QObject>

class WheelBlocker : public QObject
{
    Q_OBJECT

public:
    explicit WheelBlocker(const QMetaObject *blocked_class, QObject *parent = nullptr);

    const QMetaObject *blocked_class() const { return m_class; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QMetaObject *m_class;
};
