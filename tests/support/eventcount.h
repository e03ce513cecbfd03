#pragma once
// Counts the events of one type that each watched object receives: how
// many repaints or layout requests a change caused, and where.

#include <QEvent>
#include <QHash>
#include <QObject>

#include <initializer_list>

class EventCount : public QObject
{
public:
    explicit EventCount(QEvent::Type type) : m_type(type) {}

    void watch(std::initializer_list<QObject *> objs)
    {
        for (QObject *obj : objs)
            obj->installEventFilter(this);
    }
    int of(QObject *obj) const { return m_n.value(obj); }

    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (event->type() == m_type) ++m_n[obj];
        return false;
    }

private:
    QEvent::Type m_type;
    QHash<QObject *, int> m_n;
};
