/*
 * Sets up the console window and handles each command picked in the history input. The command is
 * echoed in the prompt colour; cls/clear and quit/exit are handled here, and anything else goes to
 * DebugEval::answer. Its text or error message is then appended in colour.
 */
#include "shell/debugcon.h"

#include "core/textlit.h"
#include "qtx/fontset.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

DebugCon::DebugCon(QVariantMap &vars, QStringList &history, bool writable, QWidget *parent,
                   int width, int height, int font_pt, const QString &title, bool on_top,
                   std::function<void(DebugCon *)> on_close)
    : QDialog(parent), m_eval(vars, writable), m_on_close(std::move(on_close))
{
    m_ui.setupUi(this);
    Qt::WindowFlags flags = Qt::Window | Qt::WindowMinimizeButtonHint |
                            Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    if (on_top) flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setWindowTitle(title.isEmpty() ? S("DebugCon") : title);
    resize(width, height);
    const QFont &f = fontset()[font_pt];
    m_ui.txtOutput->setFont(f);
    m_ui.edCommand->setFont(f);
    // Once the output holds more than MAX_BLOCKS (1024) blocks, the document drops the oldest
    // ones, so a long session keeps bounded memory.
    m_ui.txtOutput->document()->setMaximumBlockCount(MAX_BLOCKS);
    m_ui.edCommand->set_history(&history);
    setFocusProxy(m_ui.edCommand);
    connect(m_ui.edCommand, &HistoryLineEdit::signal_pick_text, this, &DebugCon::execute_command);
}

void DebugCon::write(const QString &text, const QString &color)
{
    QTextCursor cur(m_ui.txtOutput->document());
    cur.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setForeground(QColor(color));
    cur.insertText(text, f);
}

void DebugCon::execute_command(const QString &command)
{
    write(S(">>> ") + command + QLatin1Char('\n'), PROMPT_COLOR);
    QString bare = command;
    // All whitespace is stripped before matching, so ' exit ( ) ' counts as exit; the evaluator
    // still receives the command as typed.
    bare.remove(QRegularExpression(S("\\s")));
    if (bare == QLatin1String("cls") || bare == QLatin1String("clear")) {
        m_ui.txtOutput->clear();
        return;
    }
    if (bare == QLatin1String("quit") || bare == QLatin1String("exit") ||
        bare == QLatin1String("quit()") || bare == QLatin1String("exit()")) {
        // QDialog's close handling goes through reject(), so the close callback runs here too.
        close();
        return;
    }
    try {
        write(m_eval.answer(command) + S("\n\n"), TEXT_COLOR);
    } catch (const std::exception &e) {
        write(S("錯誤: ") + QString::fromUtf8(e.what()) + S("\n\n"), ERROR_COLOR);
    }
    // The view scrolls to the end after every answer, errors included; cls and exit return before
    // reaching this.
    QScrollBar *bar = m_ui.txtOutput->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void DebugCon::reject()
{
    if (m_on_close) m_on_close(this);
    QDialog::reject();
}

void DebugCon::focusInEvent(QFocusEvent *event)
{
    QDialog::focusInEvent(event);
    m_ui.edCommand->setFocus();
}
