#pragma once
// The developer's debug console: a typed command is echoed, answered by the
// console's own words ("cls", "exit", "help") or evaluated over the debug
// variables (DebugEval), and its result or error shown in colour. Its input
// keeps the owner's command history. Read-only (no method calls, no property
// writes) unless the build is a developer build. GUI thread.

#include "shell/debugeval.h"
#include "ui_debugcon.h"

#include <QDialog>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class DebugCon : public QDialog
{
    Q_OBJECT

public:
    static inline const QString PROMPT_COLOR = QStringLiteral("#ff0");
    static inline const QString TEXT_COLOR = QStringLiteral("#fff");
    static inline const QString ERROR_COLOR = QStringLiteral("#f40");
    static constexpr int MAX_BLOCKS = 1024;

    // `vars` and `history` belong to the owner and outlive the console.
    DebugCon(QVariantMap &vars, QStringList &history, bool writable, QWidget *parent = nullptr,
             int width = 800, int height = 600, int font_pt = 12, const QString &title = {},
             bool on_top = false, std::function<void(DebugCon *)> on_close = {});

    HistoryLineEdit *input() const { return m_ui.edCommand; }
    QTextEdit *output() const { return m_ui.txtOutput; }
    DebugEval &evaluator() { return m_eval; }

public slots:
    void execute_command(const QString &command);
    // Closing (the window's button, Escape, "exit") calls the close callback,
    // then hides the console; it keeps its output and bound names.
    void reject() override;

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void write(const QString &text, const QString &color);

    Ui::DebugCon m_ui;
    DebugEval m_eval;
    std::function<void(DebugCon *)> m_on_close;
};
