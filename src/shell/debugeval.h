#pragma once
// The debug console's evaluator: a small expression language over the
// station's registered debug variables, without a script engine. It reads
// Qt properties (static and dynamic), named child objects, map entries and
// list items, calls builtin functions and, in a developer build, invokable
// methods and property writes; `name = expr` binds a name for the rest of
// the run. Names that hold a secret (a password) are neither listed, nor
// read, nor shown: a map entry of that name shows as "****".
// GUI thread (it touches live widgets).
//
//   command   := target "=" expr | expr
//   target    := NAME ("." NAME)*
//   expr      := "-"? postfix
//   postfix   := primary ("." NAME | "(" [expr ("," expr)*] ")" | "[" expr "]")*
//   primary   := NAME | NUMBER | STRING | "true" | "false" | "null"
//              | "(" expr ")" | "[" [expr ("," expr)*] "]"

#include "core/error.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <utility>

class QObject;

class DebugEvalError : public TavoError
{
public:
    using TavoError::TavoError;
};

// A function the evaluator can call: a builtin, or a bound method.
struct DebugFn
{
    QString name;
    QString doc;
    std::function<QVariant(const QVariantList &)> call;
};
Q_DECLARE_METATYPE(DebugFn)

class DebugEval
{
public:
    using Attrs = QList<std::pair<QString, QVariant>>;

    // `vars` is the table shared with its owner: names bound by statements
    // land there. `writable`: method calls and property writes allowed.
    DebugEval(QVariantMap &vars, bool writable);

    // Answers a command as the console shows it: the query suffixes
    // ("???", "??", "?", "!!", "!"), "help", an expression's value or a
    // statement's "null". Throws DebugEvalError with the description.
    QString answer(const QString &command);

    // Evaluates an expression or runs a statement; a statement gives an
    // invalid value. Throws DebugEvalError.
    QVariant run(const QString &command);

    QString text_of(const QVariant &v) const;
    // The value's text laid out with an indent of 4 within 120 characters.
    QString pretty(const QVariant &v, bool sort_keys = false) const;
    // The member names of a value, sorted; `all` adds those that begin
    // with "_", non-public methods and signals.
    QStringList members(const QVariant &v, bool all) const;
    // The value's own attributes: an object's properties, a map's entries.
    Attrs attributes(const QVariant &v) const;
    QString help_of(const QVariant &v) const;

    // True for a name that holds a secret.
    static bool is_secret(const QString &name);
    static QObject *object_of(const QVariant &v);

    bool writable() const { return m_writable; }

private:
    class Parser;
    QString attrs_text(const Attrs &a) const;

    QVariantMap &m_vars;
    bool m_writable;
    QVariantMap m_builtins;
};
