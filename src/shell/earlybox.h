#pragma once
// The boxes of the program's start, before the main window exists (another
// station running, the start-up check, a failed construction): plain
// message boxes whose buttons, like their titles and texts, come from the
// glossary in the language of that moment, so a box never mixes languages.
// Each waits for its answer in an event loop of its own, which an interrupt
// ends (the answer then counts as No). GUI thread.

#include <QMessageBox>
#include <QString>

#include <memory>

enum class EarlyBoxKind {
    Error,    // critical icon, OK
    Warning,  // warning icon, OK
    Question, // question icon, Yes and No (Escape: No)
};

// The box, built but not shown.
std::unique_ptr<QMessageBox> make_early_box(EarlyBoxKind kind, const QString &title,
                                            const QString &text);
// Shows the box and waits; true only for OK or Yes.
bool run_early_box(QMessageBox &box);
// make_early_box and run_early_box in one.
bool early_box(EarlyBoxKind kind, const QString &title, const QString &text);
