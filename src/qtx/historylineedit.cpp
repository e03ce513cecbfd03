/*
 * Keeps a command line's history: key presses move an index through a history list that the owner
 * may supply, and Return trims the text, files it at the front and emits it. A string-list model
 * holds a copy of that list for the inline completer, so the model is set again after every
 * change. The history file is written as ASCII-only JSON escaped by hand and read back through
 * QJsonDocument, with the same duplicate and length rules that remember() keeps. Both file
 * functions turn a SafeFsError into an empty list or false.
 */
#include "qtx/historylineedit.h"

#include "core/safefs.h"

#include <QCompleter>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QStringListModel>

#include <fcntl.h>

namespace {

// No history of 120 commands comes near this; a larger file is not one.
constexpr qint64 HISTORY_FILE_MAX = 4 * 1024 * 1024;

} // namespace

HistoryLineEdit::HistoryLineEdit(QWidget *parent)
    : QLineEdit(parent), m_model(new QStringListModel(this)),
      m_completer(new QCompleter(m_model, this))
{
    m_completer->setCompletionMode(QCompleter::InlineCompletion);
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    setCompleter(m_completer);
}

void HistoryLineEdit::set_history(QStringList *history)
{
    // A null pointer falls back to the input's own list. The index goes back to -1, so the next Up
    // shows the newest entry. The model is set again so that the completer offers entries from the
    // new list.
    m_hist = history ? history : &m_own;
    m_histidx = -1;
    m_model->setStringList(*m_hist);
}

void HistoryLineEdit::remember(QStringList &hist, const QString &text)
{
    // Text that is already first changes nothing. Otherwise removeAll then prepend moves it
    // forward, for example "a" into ["b","a","c"] gives ["a","b","c"], and a new text pushed into
    // a full list of 120 drops the oldest entry.
    if (!hist.isEmpty() && hist.first() == text) return;
    hist.removeAll(text);
    hist.prepend(text);
    while (hist.size() > MAX_HISTORY)
        hist.removeLast();
}

void HistoryLineEdit::take_command()
{
    // Text that is only whitespace is ignored, and the line keeps it.
    const QString text = this->text().trimmed();
    if (text.isEmpty()) return;
    remember(*m_hist, text);
    // The completer reads the model's copy, not m_hist, so the copy is refreshed after remember().
    m_model->setStringList(*m_hist);
    m_histidx = -1;
    clear();
    emit signal_pick_text(text);
}

void HistoryLineEdit::keyPressEvent(QKeyEvent *event)
{
    // Up and Down walk through the history only: the inline completer would
    // otherwise step through its own matches after them.
    switch (event->key()) {
    case Qt::Key_Up:
        // An index of -1 stands for the line being typed. Up from -1 shows entry 0, the newest,
        // and it stops at the oldest entry.
        if (m_histidx + 1 < m_hist->size()) {
            ++m_histidx;
            setText(m_hist->at(m_histidx));
        }
        event->accept();
        return;
    case Qt::Key_Down:
        if (m_histidx >= 0) {
            --m_histidx;
            // Down from entry 0 returns to -1 and clears the line; the text typed before Up is not
            // brought back.
            setText(m_histidx >= 0 ? m_hist->at(m_histidx) : QString());
        }
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        take_command();
        // The base class still sees the key, so its own Return handling runs on the now empty
        // line.
        QLineEdit::keyPressEvent(event);
        // The window around must not take it as its default button's press.
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

// ---- The history file ---------------------------------------------------------

QByteArray history_to_json(const QStringList &hist)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < hist.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        for (const QChar c : hist.at(i)) {
            const char16_t u = c.unicode();
            if (u == u'"' || u == u'\\') {
                out += '\\';
                out += char(u);
            } else if (u >= 0x20 && u < 0x7f) {
                out += char(u);
            } else if (u == u'\n') {
                out += "\\n";
            } else if (u == u'\t') {
                out += "\\t";
            } else {
                out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
            }
        }
        out += '"';
    }
    out += ']';
    return out;
}

QStringList history_from_json(const QByteArray &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) return {};
    QStringList out;
    for (const QJsonValue &v : doc.array()) {
        // One non-string value anywhere, even past the 120th entry, empties the whole result,
        // because the loop keeps checking after the list is full.
        if (!v.isString()) return {};
        const QString s = v.toString();
        if (out.size() < HistoryLineEdit::MAX_HISTORY && !out.contains(s)) out.append(s);
    }
    return out;
}

QStringList read_history_file(const QString &path)
{
    try {
        const QFileInfo fi(path);
        const SafeDir dir = SafeDir::open(fi.path());
        struct stat st
        {
        };
        // The size is checked before reading, so an oversized file is never loaded. A name that is
        // not a plain file gives an empty history.
        if (dir.kind(fi.fileName(), &st) != SafeDir::Kind::File || st.st_size > HISTORY_FILE_MAX)
            return {};
        return history_from_json(dir.read_file(fi.fileName()));
    } catch (const SafeFsError &) {
        return {};
    }
}

bool write_history_file(const QString &path, const QStringList &hist)
{
    try {
        const QFileInfo fi(path);
        const SafeDir dir = SafeDir::open(fi.path(), {}, true, 0700);
        SafeSaveFile f(dir, fi.fileName(), 0600);
        if (!f.open()) return false;
        f.set_sync(false);
        if (f.write(history_to_json(hist)) < 0) {
            // A failed write is cancelled instead of committed.
            f.cancelWriting();
            return false;
        }
        return f.commit();
    } catch (const SafeFsError &) {
        return false;
    }
}
