#pragma once
// What a page's widgets must not leave in the log while they are built,
// filled, shown and resized: sizes their style sheets ask for out of range
// ("setMaximumSize ... largest allowed size") or pictures painted on nothing
// ("QPainter::begin: Paint device returned engine == 0"). Such lines,
// hundreds in half an hour of use, hid the warnings that count. Header only,
// for the view tests; GUI thread.

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSize>
#include <QTest>
#include <QWidget>

// Any such line fails the running test function from here on.
inline void fail_on_widget_noise()
{
    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("setMaximumSize|setMinimumSize|QPainter::begin|Paint device returned")));
}

// From nothing up to full screen and back to a window's size.
inline void resize_through(QWidget &page)
{
    for (const QSize &sz : {QSize(0, 0), QSize(1, 1), QSize(320, 200), QSize(1218, 720),
                            QSize(1920, 1080), QSize(1218, 724)}) {
        page.resize(sz);
        QCoreApplication::processEvents();
    }
}

// Shown and resized through, then hidden, shown and resized through again.
inline void shown_and_resized(QWidget &page)
{
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    resize_through(page);
    page.hide();
    page.show();
    resize_through(page);
}
