#pragma once
// A one-line command input with a history: Up and Down walk through the
// earlier commands, typing completes inline from them, and Return hands the
// stripped command on (newest first, no duplicates, at most 120 kept). The
// history list belongs to the owner and is changed in place, so that it
// outlives the input; the history file keeps it across runs, readable by its
// owner only. GUI thread.

#include <QLineEdit>
#include <QString>
#include <QStringList>

class QCompleter;
class QStringListModel;

class HistoryLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int MAX_HISTORY = 120;

    // Keeps a history of its own until set_history() names the owner's.
    explicit HistoryLineEdit(QWidget *parent = nullptr);

    // The history list to use and change in place; it must outlive the input.
    void set_history(QStringList *history);

    int history_index() const { return m_histidx; }
    const QStringList &history() const { return *m_hist; }

    // Puts `text` at the front of `hist` (moved there when it stands further
    // back), keeping at most MAX_HISTORY entries.
    static void remember(QStringList &hist, const QString &text);

signals:
    // A command to run.
    void signal_pick_text(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void take_command();

    QStringList m_own;
    QStringList *m_hist = &m_own;
    int m_histidx = -1;
    QStringListModel *m_model;
    QCompleter *m_completer;
};

// The history file's text: a JSON array of strings, newest first, in UTF-8
// with every character outside ASCII escaped.
QByteArray history_to_json(const QStringList &hist);
// The history of a file's text; anything but an array of strings (a damaged
// or foreign file) gives an empty history. Duplicates after the first and
// entries beyond MAX_HISTORY are dropped.
QStringList history_from_json(const QByteArray &text);
// The history kept in `path`; empty when the file is missing, not a plain
// file, larger than any history can be, or not a history.
QStringList read_history_file(const QString &path);
// Replaces `path` with the history, created readable and writable by its
// owner only (a link at the name is refused). False when it could not be
// written.
bool write_history_file(const QString &path, const QStringList &hist);
