#pragma once
// What a busy overlay shows (header only, for the tests that link Qt
// Widgets): the texts of its labels that are drawn, read from the labels
// themselves rather than from what callers handed it, top to bottom. A
// hidden overlay shows nothing, and neither does a hidden or empty label.

#include <QLabel>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <algorithm>

inline QStringList overlay_shown(const QWidget *overlay)
{
    if (!overlay || !overlay->isVisible()) return {};
    QList<const QLabel *> drawn;
    for (const QLabel *label : overlay->findChildren<const QLabel *>())
        if (label->isVisibleTo(overlay) && !label->text().isEmpty()) drawn << label;
    std::stable_sort(drawn.begin(), drawn.end(), [](const QLabel *a, const QLabel *b) {
        return a->geometry().center().y() < b->geometry().center().y();
    });
    QStringList texts;
    for (const QLabel *label : drawn)
        texts << label->text();
    return texts;
}
