#pragma once
// What the standalone job pages share about their tool combo: filling it
// with the online tools (keeping the chosen one when it is still there), the
// look of the chosen tool's state and whether it may be written or
// switched, and the box that ends a write or switch. GUI thread only; the
// store's connections are copied under its mutex.

#include "core/record.h"

#include <QString>
#include <QStringList>

#include <optional>

class AppWin;
class QComboBox;
class QLabel;

// Fills `cbx` (its signals blocked) with the online tools in the order they
// came online; `sns` gets their serials. `curr` stays when it is among
// them, else becomes the first (none without tools).
void sa_fill_tool_combo(QComboBox *cbx, QStringList &sns, std::optional<QString> &curr);

// The chosen tool's state: its glossary key, and whether the page may use it.
struct SaToolState
{
    QString st_ent;
    bool usable = false;
};

// Sets the combo's and the label's colours and the label's text for the
// chosen tool `curr` (none: the placeholder "No Connected Tools"). A tool in
// settings or awaiting a confirmation, and with `bs_lock` one that reports
// its barcode switch locked, is not usable ("#f33"); else it is usable when
// it is still listed in `sns`.
SaToolState sa_show_tool_state(QComboBox *cbx, QLabel *label, const std::optional<QString> &curr,
                               const QStringList &sns, bool bs_lock);

// Ends a write or switch: the busy overlay stops, and the done box or the
// failure box (the tool left) opens.
void sa_show_write_done(AppWin *appwin, bool okay);
