#pragma once
// Tells a barcode scanner's keystroke burst apart from typing. Install it as
// event filter on each widget that should take scans; the callback gets the
// scanned text. Keys less than 0.1 s apart form a burst; the first key of a
// burst reaches the widget and starts the buffer, the rest are swallowed, and
// a closing Return or Enter delivers the whole code. GUI thread only.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class BarcodeFilter : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const QString &code)>;
    // A monotonic clock; tests pass their own.
    using Clock = std::function<std::chrono::nanoseconds()>;

    static constexpr std::chrono::milliseconds BURST_GAP{100};

    explicit BarcodeFilter(Callback callback, QObject *parent = nullptr, Clock clock = {});

    const QString &buffer() const { return m_buffer; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Callback m_callback;
    Clock m_clock;
    QString m_buffer;
    std::chrono::nanoseconds m_last_key;
};
