#pragma once
// The debug console's named helpers besides the window, the workers and the
// pages: "s" (a live view of the store), "v" (the number-validator book),
// "mac" (a MAC look-up), "mbusc" (makes a Modbus test client) and "utils"
// (unit, rounding, word-packing and host helpers). Functions are DebugFn
// values; the Modbus client writes registers, so it is made only when the
// console may change the station (`writable`).
// GUI thread only.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

class Store;

// `owner` owns the store view.
QVariantMap debug_helper_vars(Store &store, bool writable, QObject *owner);

// The store as the console reads it: every property is read when asked, so
// `s.reg_tools` shows the registrations of the moment. Read only.
class DebugStoreView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap device READ device)
    Q_PROPERTY(QVariantMap operator_ READ operator_)
    Q_PROPERTY(QVariantMap datafield READ datafield)
    Q_PROPERTY(bool logined READ logined)
    Q_PROPERTY(QString user READ user)
    Q_PROPERTY(bool debug_mode READ debug_mode)
    Q_PROPERTY(bool autorun_enabled READ autorun_enabled)
    Q_PROPERTY(bool curve_lie_mode_disp READ curve_lie_mode_disp)
    Q_PROPERTY(QString host_ip READ host_ip)
    Q_PROPERTY(int chart_type READ chart_type)
    Q_PROPERTY(bool chart_use_step_angle READ chart_use_step_angle)
    Q_PROPERTY(QVariantList outputs READ outputs)
    Q_PROPERTY(QVariantList reg_tools READ reg_tools)
    Q_PROPERTY(int tool_conn_count READ tool_conn_count)
    Q_PROPERTY(QVariantMap mbus_tool_cids READ mbus_tool_cids)
    Q_PROPERTY(int ready READ ready)

public:
    explicit DebugStoreView(Store &store, QObject *parent = nullptr);

    QVariantMap device() const;
    QVariantMap operator_() const;
    QVariantMap datafield() const;
    bool logined() const;
    QString user() const;
    bool debug_mode() const;
    bool autorun_enabled() const;
    bool curve_lie_mode_disp() const;
    QString host_ip() const;
    int chart_type() const;
    bool chart_use_step_angle() const;
    QVariantList outputs() const;
    // One map per position: its tool row, "online", and "pos".
    QVariantList reg_tools() const;
    int tool_conn_count() const;
    QVariantMap mbus_tool_cids() const;
    int ready() const;

private:
    Store &m_store;
};
