/*
 * Evaluates commands in a small expression language over a caller-owned variable map and a set of
 * built-in functions, and renders values as text. debugeval_tokens splits a command into tokens
 * ending with End, and the nested Parser consumes them by recursive descent (command, assign,
 * expr, postfix, primary). Names resolve in the variables before the builtins, and QObject
 * properties, direct children and methods are reached through Qt's meta-object system. Property
 * writes and method calls throw unless the evaluator is writable. answer() handles the help
 * suffixes and formats results with text_of, attrs_text or pretty. Names containing pwd, passw or
 * secret, in any case, are refused or masked.
 */
#include "shell/debugeval.h"

#include "core/numfmt.h"
#include "core/textlit.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QWidget>

#include <algorithm>
#include <array>

// A token of the console's language. Outside the anonymous namespace below:
// the parser, a nested class of DebugEval, keeps a list of them.
namespace debugeval_detail {

// kind End closes every token list. text is the source spelling, except for Str, where it is the
// unescaped content. value is filled only for Num (a LongLong or a Double) and for Str.
struct Tok
{
    enum Kind { End, Name, Num, Str, Punct } kind = End;
    QString text;
    QVariant value;
};

} // namespace debugeval_detail

using debugeval_detail::Tok;

namespace {

// Pretty-printing adds PRETTY_INDENT spaces per nesting level and breaks a list or map over
// several lines once its one-line text would pass column PRETTY_WIDTH.
constexpr int PRETTY_INDENT = 4;
constexpr int PRETTY_WIDTH = 120;
// Bounds expression nesting. Depth grows only through parentheses, brackets and argument lists, so
// input like '((((...' fails with an error instead of exhausting the stack.
constexpr int MAX_DEPTH = 64;

// Shown instead of any value whose key is a secret name.
const QString SECRET_MASK = QStringLiteral("****");

// Scans the command left to right into Name, Num, Str and single-character Punct tokens, skipping
// whitespace. It throws DebugEvalError on a malformed number, an unclosed string or any other
// character. A leading minus is never part of a number: '-5' becomes Punct '-' then Num 5, and the
// parser negates it.
QList<Tok> debugeval_tokens(const QString &src)
{
    QList<Tok> out;
    qsizetype i = 0;
    const qsizetype n = src.size();
    while (i < n) {
        const QChar c = src.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype b = i;
            while (i < n && (src.at(i).isLetterOrNumber() || src.at(i) == QLatin1Char('_')))
                ++i;
            out.append({Tok::Name, src.mid(b, i - b), {}});
        } else if (c.isDigit()) {
            const qsizetype b = i;
            bool real = false;
            while (i < n &&
                   (src.at(i).isDigit() || src.at(i) == QLatin1Char('.') ||
                    src.at(i) == QLatin1Char('e') || src.at(i) == QLatin1Char('E') ||
                    ((src.at(i) == QLatin1Char('-') || src.at(i) == QLatin1Char('+')) &&
                     (src.at(i - 1) == QLatin1Char('e') || src.at(i - 1) == QLatin1Char('E'))))) {
                if (!src.at(i).isDigit()) real = true;
                ++i;
            }
            const QString t = src.mid(b, i - b);
            bool ok = false;
            QVariant v;
            if (real) {
                v = t.toDouble(&ok);
            } else {
                v = t.toLongLong(&ok);
            }
            if (!ok) throw DebugEvalError(S("invalid number %1").arg(t));
            out.append({Tok::Num, t, v});
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            QString s;
            ++i;
            bool closed = false;
            while (i < n) {
                QChar d = src.at(i++);
                if (d == c) {
                    closed = true;
                    break;
                }
                if (d == QLatin1Char('\\') && i < n) {
                    d = src.at(i++);
                    if (d == QLatin1Char('n'))
                        d = QLatin1Char('\n');
                    else if (d == QLatin1Char('t'))
                        d = QLatin1Char('\t');
                }
                s += d;
            }
            if (!closed) throw DebugEvalError(S("unterminated string"));
            out.append({Tok::Str, s, s});
        } else if (QStringLiteral(".()[],=-").contains(c)) {
            out.append({Tok::Punct, QString(c), {}});
            ++i;
        } else {
            throw DebugEvalError(S("invalid character '%1'").arg(c));
        }
    }
    // End is appended even for empty input, so the parser can always read m_toks.at(0) and the
    // token at its cursor.
    out.append({Tok::End, {}, {}});
    return out;
}

// QVariantHash counts as a map; callers read either kind through toMap().
bool is_map(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}

bool is_list(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

// Backslashes are doubled before quotes and newlines are escaped, so the backslashes added there
// are not doubled again; for example, a'b becomes 'a\'b'.
QString quoted(const QString &s)
{
    QString out = s;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// The public methods an object offers by name: slots and invokables.
bool callable(const QMetaMethod &m)
{
    return m.access() == QMetaMethod::Public &&
           (m.methodType() == QMetaMethod::Slot || m.methodType() == QMetaMethod::Method);
}

// Tries public slots and invokables with this name and exactly args.size() parameters, from the
// highest method index down, so members declared by the most derived class come first. The first
// overload whose every argument already has, or converts to, the parameter type is called directly
// on obj. The cap of 10 matches the ten argument slots QMetaMethod::invoke takes.
QVariant invoke_method(QObject *obj, const QByteArray &name, const QVariantList &args)
{
    if (args.size() > 10) throw DebugEvalError(S("too many arguments"));
    const QMetaObject *mo = obj->metaObject();
    for (int i = mo->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = mo->method(i);
        if (!callable(m) || m.name() != name || m.parameterCount() != args.size()) continue;
        QVariantList conv;
        bool fits = true;
        for (int j = 0; j < args.size() && fits; ++j) {
            QVariant a = args.at(j);
            const QMetaType t = m.parameterMetaType(j);
            if (t == QMetaType::fromType<QVariant>()) {
                a = QVariant::fromValue(a);
            } else if (a.metaType() != t && !a.convert(t)) {
                fits = false;
            }
            conv.append(a);
        }
        if (!fits) continue;
        std::array<QGenericArgument, 10> ga{};
        for (int j = 0; j < conv.size(); ++j)
            ga[std::size_t(j)] =
                QGenericArgument(conv.at(j).metaType().name(), conv.at(j).constData());
        const QMetaType rt = m.returnMetaType();
        QVariant ret;
        QGenericReturnArgument ra;
        // Storage for the result is made only for non-void methods; a void method returns an
        // invalid QVariant, which is shown as null.
        if (rt.isValid() && rt.id() != QMetaType::Void) {
            ret = QVariant(rt);
            ra = QGenericReturnArgument(rt.name(), ret.data());
        }
        if (!m.invoke(obj, Qt::DirectConnection, ra, ga[0], ga[1], ga[2], ga[3], ga[4], ga[5],
                      ga[6], ga[7], ga[8], ga[9]))
            throw DebugEvalError(S("calling %1 failed").arg(QString::fromLatin1(name)));
        // A method returning QVariant yields its inner value rather than a nested variant.
        if (ret.metaType() == QMetaType::fromType<QVariant>()) return ret.value<QVariant>();
        return ret;
    }
    throw DebugEvalError(
        S("no method %1 taking %2 arguments").arg(QString::fromLatin1(name)).arg(args.size()));
}

} // namespace

// ---- Parser -------------------------------------------------------------------

class DebugEval::Parser
{
public:
    // Tokenizes at construction, so tokenizer errors surface from DebugEval::run before any
    // evaluation.
    Parser(DebugEval &ev, const QString &src) : m_ev(ev), m_toks(debugeval_tokens(src)) {}

    // Looks ahead for Name(.Name)* followed by '=' to choose an assignment; otherwise it parses
    // one expression and requires End. Example: 'a.b = 1' reaches '=' at index 3 and calls
    // assign(3), while 'a.b(1)' stops at '(' and is evaluated.
    QVariant command()
    {
        // A statement: a target path followed by "=".
        qsizetype k = 0;
        if (m_toks.at(0).kind == Tok::Name) {
            k = 1;
            // at(k + 1) is in range because a Punct at k means End still follows.
            while (is_punct(k, '.') && m_toks.at(k + 1).kind == Tok::Name)
                k += 2;
            if (is_punct(k, '=')) return assign(k);
        }
        QVariant v = expr(0);
        expect_end();
        return v;
    }

private:
    bool is_punct(qsizetype k, char c) const
    {
        return k < m_toks.size() && m_toks.at(k).kind == Tok::Punct &&
               m_toks.at(k).text.at(0) == QLatin1Char(c);
    }
    bool take(char c)
    {
        if (!is_punct(m_pos, c)) return false;
        ++m_pos;
        return true;
    }
    void need(char c)
    {
        if (!take(c))
            throw DebugEvalError(S("expected '%1' at %2").arg(QLatin1Char(c)).arg(here()));
    }
    QString here() const
    {
        const Tok &t = m_toks.at(m_pos);
        return t.kind == Tok::End ? S("end of line") : quoted(t.text);
    }
    void expect_end()
    {
        if (m_toks.at(m_pos).kind != Tok::End)
            throw DebugEvalError(S("invalid syntax at %1").arg(here()));
    }

    // The path names sit at even token positions before '='. Example: 'a.b.c = 5' has '=' at 5 and
    // path [a, b, c]; a is looked up, b is read from it as a member, and property c is set on the
    // result. The value is evaluated before any target is resolved.
    QVariant assign(qsizetype eq)
    {
        QStringList path;
        for (qsizetype k = 0; k < eq; k += 2)
            path << m_toks.at(k).text;
        m_pos = eq + 1;
        const QVariant value = expr(0);
        expect_end();
        // A single name binds or replaces an entry in the caller's variable map, even when not
        // writable; the invalid result is shown as null.
        if (path.size() == 1) {
            if (DebugEval::is_secret(path.first()))
                throw DebugEvalError(S("name not allowed: %1").arg(path.first()));
            m_ev.m_vars.insert(path.first(), value);
            return {};
        }
        if (!m_ev.m_writable)
            throw DebugEvalError(S("read-only: setting a property needs a developer build"));
        QVariant owner = lookup(path.first());
        for (qsizetype i = 1; i + 1 < path.size(); ++i)
            owner = member(owner, path.at(i));
        QObject *obj = DebugEval::object_of(owner);
        const QString prop = path.last();
        if (!obj) throw DebugEvalError(S("cannot set %1 of %2").arg(prop, m_ev.text_of(owner)));
        if (DebugEval::is_secret(prop)) throw DebugEvalError(S("hidden: %1").arg(prop));
        // QObject::setProperty also returns false when it adds a dynamic property for an
        // undeclared name. So failure is reported only when a declared property refused the value.
        if (!obj->setProperty(prop.toUtf8().constData(), value) &&
            obj->metaObject()->indexOfProperty(prop.toUtf8().constData()) >= 0)
            throw DebugEvalError(S("property %1 not set").arg(prop));
        return {};
    }

    // Allows one leading minus applied to a whole postfix expression, so '-a.b' negates a.b. Only
    // LongLong and Double values are negated, and '--1' is a syntax error.
    QVariant expr(int depth)
    {
        if (depth > MAX_DEPTH) throw DebugEvalError(S("expression nested too deeply"));
        if (take('-')) {
            const QVariant v = postfix(depth);
            if (v.typeId() == QMetaType::LongLong) return -v.toLongLong();
            if (v.typeId() == QMetaType::Double) return -v.toDouble();
            throw DebugEvalError(S("bad operand for unary -: %1").arg(m_ev.text_of(v)));
        }
        return postfix(depth);
    }

    // Returns an empty list for an immediate close; otherwise it parses comma-separated
    // expressions one level deeper. A trailing comma fails as the expression before the close.
    QVariantList args(char close, int depth)
    {
        QVariantList out;
        if (take(close)) return out;
        do {
            out.append(expr(depth + 1));
        } while (take(','));
        need(close);
        return out;
    }

    // Applies .name, .name(args), (args) and [key] left to right to the primary value. For
    // example, 'f(1)[0].x' calls f, takes item 0 of the result and reads x from it.
    QVariant postfix(int depth)
    {
        QVariant v = primary(depth);
        for (;;) {
            if (take('.')) {
                if (m_toks.at(m_pos).kind != Tok::Name)
                    throw DebugEvalError(S("invalid syntax at %1").arg(here()));
                const QString name = m_toks.at(m_pos++).text;
                if (is_punct(m_pos, '(')) {
                    ++m_pos;
                    const QVariantList a = args(')', depth);
                    v = call_member(v, name, a);
                } else {
                    v = member(v, name);
                }
            } else if (take('(')) {
                const QVariantList a = args(')', depth);
                // Only DebugFn values are callable; builtins and bound methods are both DebugFn.
                if (v.metaType() != QMetaType::fromType<DebugFn>())
                    throw DebugEvalError(S("%1 is not callable").arg(m_ev.text_of(v)));
                v = v.value<DebugFn>().call(a);
            } else if (take('[')) {
                const QVariant key = expr(depth + 1);
                need(']');
                v = item(v, key);
            } else {
                return v;
            }
        }
    }

    // Literals return their token value. true, false and null are checked before lookup, so
    // variables with those names can't be read. '[' starts a list literal built by args().
    QVariant primary(int depth)
    {
        const Tok t = m_toks.at(m_pos);
        switch (t.kind) {
        case Tok::Num:
        case Tok::Str:
            ++m_pos;
            return t.value;
        case Tok::Name:
            ++m_pos;
            if (t.text == QLatin1String("true")) return true;
            if (t.text == QLatin1String("false")) return false;
            if (t.text == QLatin1String("null")) return {};
            return lookup(t.text);
        case Tok::Punct:
            if (take('(')) {
                const QVariant v = expr(depth + 1);
                need(')');
                return v;
            }
            if (take('[')) return args(']', depth);
            break;
        case Tok::End:
            break;
        }
        throw DebugEvalError(S("invalid syntax at %1").arg(here()));
    }

    // Variables are searched before builtins, so binding p = 1 hides the built-in p.
    QVariant lookup(const QString &name) const
    {
        if (DebugEval::is_secret(name)) throw DebugEvalError(S("hidden: %1").arg(name));
        auto it = m_ev.m_vars.constFind(name);
        if (it != m_ev.m_vars.constEnd()) return *it;
        it = m_ev.m_builtins.constFind(name);
        if (it != m_ev.m_builtins.constEnd()) return *it;
        throw DebugEvalError(S("name '%1' is not defined").arg(name));
    }

    // For a QObject, a declared or dynamic property wins over a direct child with that objectName.
    // That child wins over a callable method of that name, which is returned as a bound function.
    // For a map, the key is looked up. Anything else, or a name not found, throws.
    QVariant member(const QVariant &owner, const QString &name) const
    {
        if (DebugEval::is_secret(name)) throw DebugEvalError(S("hidden: %1").arg(name));
        if (QObject *obj = DebugEval::object_of(owner)) {
            const QByteArray n = name.toUtf8();
            if (obj->metaObject()->indexOfProperty(n.constData()) >= 0 ||
                obj->dynamicPropertyNames().contains(n))
                return obj->property(n.constData());
            if (QObject *child = obj->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
                return QVariant::fromValue(child);
            const QMetaObject *mo = obj->metaObject();
            for (int i = 0; i < mo->methodCount(); ++i) {
                const QMetaMethod m = mo->method(i);
                if (callable(m) && m.name() == n)
                    return bound_method(obj, n, QString::fromLatin1(m.methodSignature()));
            }
        } else if (is_map(owner)) {
            const QVariantMap map = owner.toMap();
            if (map.contains(name)) return map.value(name);
        }
        throw DebugEvalError(S("%1 has no attribute '%2'").arg(m_ev.text_of(owner), name));
    }

    // The function captures a QPointer and the writable flag by value, so it throws once the
    // object is destroyed. In a read-only evaluator, the bound function can still be shown but
    // calling it throws. The method signature serves as its doc text.
    QVariant bound_method(QObject *obj, const QByteArray &name, const QString &sig) const
    {
        // The function may be bound to a name and called long after.
        const bool writable = m_ev.m_writable;
        QPointer<QObject> guard(obj);
        DebugFn fn{QString::fromLatin1(name), sig, [writable, guard, name](const QVariantList &a) {
                       if (!guard) throw DebugEvalError(S("the object is gone"));
                       if (!writable)
                           throw DebugEvalError(
                               S("read-only: calling a method needs a developer build"));
                       return invoke_method(guard.data(), name, a);
                   }};
        return QVariant::fromValue(fn);
    }

    QVariant call_member(const QVariant &owner, const QString &name, const QVariantList &a)
    {
        const QVariant fn = member(owner, name);
        if (fn.metaType() != QMetaType::fromType<DebugFn>())
            throw DebugEvalError(S("%1 is not callable").arg(m_ev.text_of(fn)));
        return fn.value<DebugFn>().call(a);
    }

    // Lists take an integer index, with negative values counting from the end: in [10, 20, 30],
    // index -1 becomes 2 and gives 30. A string key is refused even if it reads as a number. Maps
    // and objects are subscripted by the key's text through member(), so o['x'] equals o.x.
    QVariant item(const QVariant &owner, const QVariant &key) const
    {
        if (is_list(owner)) {
            const QVariantList l = owner.toList();
            bool ok = false;
            qint64 i = key.toLongLong(&ok);
            if (!ok || key.typeId() == QMetaType::QString)
                throw DebugEvalError(S("list index must be an integer"));
            if (i < 0) i += l.size();
            if (i < 0 || i >= l.size()) throw DebugEvalError(S("list index out of range"));
            return l.at(qsizetype(i));
        }
        if (is_map(owner) || DebugEval::object_of(owner)) return member(owner, key.toString());
        throw DebugEvalError(S("%1 is not subscriptable").arg(m_ev.text_of(owner)));
    }

    DebugEval &m_ev;
    QList<Tok> m_toks;
    qsizetype m_pos = 0;
};

// ---- DebugEval ------------------------------------------------------------------

DebugEval::DebugEval(QVariantMap &vars, bool writable) : m_vars(vars), m_writable(writable)
{
    // Each builtin is stored in m_builtins as a DebugFn carrying its name and doc line, which
    // help_of displays.
    const auto add = [this](const char *name, const char *doc,
                            std::function<QVariant(const QVariantList &)> fn) {
        m_builtins.insert(S(name), QVariant::fromValue(DebugFn{S(name), S(doc), std::move(fn)}));
    };
    add("p",
        "p(value[, sort_keys]): the value's text laid out with an indent of 4 within 120 "
        "characters",
        [this](const QVariantList &a) -> QVariant {
            if (a.isEmpty()) throw DebugEvalError(S("p() takes a value"));
            // A second argument that converts to true asks for sorted keys.
            return pretty(a.first(), a.size() > 1 && a.at(1).toBool());
        });
    add("len", "len(value): the number of items of a list, a map or a text",
        [](const QVariantList &a) -> QVariant {
            if (a.size() != 1) throw DebugEvalError(S("len() takes one value"));
            const QVariant &v = a.first();
            if (is_list(v)) return qint64(v.toList().size());
            if (is_map(v)) return qint64(v.toMap().size());
            if (v.typeId() == QMetaType::QString) return qint64(v.toString().size());
            throw DebugEvalError(S("len() of a value without items"));
        });
    add("type", "type(value): the name of the value's type (an object's class)",
        [](const QVariantList &a) -> QVariant {
            if (a.size() != 1) throw DebugEvalError(S("type() takes one value"));
            if (QObject *o = object_of(a.first()))
                return QString::fromLatin1(o->metaObject()->className());
            return QString::fromLatin1(a.first().metaType().name());
        });
    add("xywh", "xywh(widget): [x, y, width, height] of the widget on the screen",
        [](const QVariantList &a) -> QVariant {
            auto *wx = a.size() == 1 ? qobject_cast<QWidget *>(object_of(a.first())) : nullptr;
            if (!wx) throw DebugEvalError(S("xywh() takes one widget"));
            // The position is the widget's top-left corner mapped to global screen coordinates.
            const QPoint at = wx->mapToGlobal(QPoint(0, 0));
            return QVariantList{qint64(at.x()), qint64(at.y()), qint64(wx->width()),
                                qint64(wx->height())};
        });
    add("didx", "didx(map[, position]): the value at a position of a map (the first by default)",
        [](const QVariantList &a) -> QVariant {
            if (a.isEmpty() || !is_map(a.first())) throw DebugEvalError(S("didx() takes a map"));
            const QVariantMap m = a.first().toMap();
            // The position defaults to 0, and a non-numeric position converts to 0. Positions
            // follow the map's key order.
            const qint64 i = a.size() > 1 ? a.at(1).toLongLong() : 0;
            if (i < 0 || i >= m.size()) throw DebugEvalError(S("map position out of range"));
            const QString key = std::next(m.constBegin(), qsizetype(i)).key();
            // A secret key yields the mask instead of its value.
            if (is_secret(key)) return SECRET_MASK;
            return std::next(m.constBegin(), qsizetype(i)).value();
        });
}

// Case-insensitive substring test: 'UserPassword' lowers to 'userpassword', which contains
// 'passw', so it is secret; so is 'pwdHash'.
bool DebugEval::is_secret(const QString &name)
{
    const QString n = name.toLower();
    return n.contains(QLatin1String("pwd")) || n.contains(QLatin1String("passw")) ||
           n.contains(QLatin1String("secret"));
}

// Returns the pointer for values whose metatype is a pointer to a QObject type, else nullptr.
QObject *DebugEval::object_of(const QVariant &v)
{
    if (v.metaType().flags() & QMetaType::PointerToQObject) return v.value<QObject *>();
    return nullptr;
}

// Builds a fresh Parser for each command; errors from tokenizing or evaluating reach the caller as
// thrown DebugEvalError.
QVariant DebugEval::run(const QString &command)
{
    Parser p(*this, command);
    return p.command();
}

QString DebugEval::text_of(const QVariant &v) const
{
    // Invalid and null values print as null, except strings and QObject pointers, which fall
    // through to their own branches below.
    if (!v.isValid() || v.isNull()) {
        if (!(v.metaType().flags() & QMetaType::PointerToQObject) &&
            v.typeId() != QMetaType::QString)
            return S("null");
    }
    if (v.metaType() == QMetaType::fromType<DebugFn>())
        return S("<function %1>").arg(v.value<DebugFn>().name);
    if (v.metaType().flags() & QMetaType::PointerToQObject) {
        QObject *o = v.value<QObject *>();
        if (!o) return S("null");
        const QString cls = QString::fromLatin1(o->metaObject()->className());
        // Objects print as <ClassName> or, when named, as <ClassName 'name'>.
        return o->objectName().isEmpty() ? S("<%1>").arg(cls)
                                         : S("<%1 %2>").arg(cls, quoted(o->objectName()));
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? S("true") : S("false");
    case QMetaType::QString:
        return quoted(v.toString());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &e : v.toList())
            parts << text_of(e);
        return QLatin1Char('[') + parts.join(S(", ")) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap:
    // A hash is converted to a QVariantMap first, so keys print in sorted order, with secret keys
    // masked by attrs_text.
    case QMetaType::QVariantHash: {
        Attrs a;
        const QVariantMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            a.append({it.key(), it.value()});
        return attrs_text(a);
    }
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return S("QRect(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize:
        return S("QSize(%1, %2)").arg(v.toSize().width()).arg(v.toSize().height());
    case QMetaType::QPoint:
        return S("QPoint(%1, %2)").arg(v.toPoint().x()).arg(v.toPoint().y());
    default:
        break;
    }
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
        v.typeId() == QMetaType::Double || v.typeId() == QMetaType::UInt ||
        v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::Float)
        return value_repr(v);
    // Other types use their QString conversion if Qt has one; otherwise they show as <TypeName>.
    if (v.canConvert<QString>()) return v.toString();
    return S("<%1>").arg(QString::fromLatin1(v.metaType().name()));
}

// Writes {'key': value, ...} on one line, with the mask in place of values under secret keys.
QString DebugEval::attrs_text(const Attrs &a) const
{
    QStringList parts;
    for (const auto &[k, val] : a)
        parts << quoted(k) + S(": ") + (is_secret(k) ? SECRET_MASK : text_of(val));
    return QLatin1Char('{') + parts.join(S(", ")) + QLatin1Char('}');
}

namespace {

// Writes the one-line text when the indent plus its length fits in PRETTY_WIDTH, or when the value
// is not a list or map. Otherwise each entry goes on its own line, four spaces deeper, recursing
// into it. Example: a 150-character list at indent 0 becomes '[', then one line per element
// prefixed by four spaces, then ']' at column 0. The width test counts the indent but not a key
// written before the value.
void debugeval_pretty_into(const DebugEval &ev, QString &out, const QVariant &v, int indent,
                           bool sort)
{
    const QString flat = ev.text_of(v);
    const bool map = is_map(v);
    if (indent + flat.size() <= PRETTY_WIDTH || !(map || is_list(v))) {
        out += flat;
        return;
    }
    const QString pad(indent + PRETTY_INDENT, QLatin1Char(' '));
    out += map ? QLatin1Char('{') : QLatin1Char('[');
    out += QLatin1Char('\n');
    bool first = true;
    if (map) {
        const QVariantMap m = v.toMap();
        QStringList keys = m.keys();
        if (sort) keys.sort();
        for (const QString &k : keys) {
            if (!first) out += S(",\n");
            first = false;
            out += pad + quoted(k) + S(": ");
            // Secret keys show the mask, and their values are never rendered.
            if (DebugEval::is_secret(k))
                out += SECRET_MASK;
            else
                debugeval_pretty_into(ev, out, m.value(k), indent + PRETTY_INDENT, sort);
        }
    } else {
        for (const QVariant &e : v.toList()) {
            if (!first) out += S(",\n");
            first = false;
            out += pad;
            debugeval_pretty_into(ev, out, e, indent + PRETTY_INDENT, sort);
        }
    }
    out += QLatin1Char('\n') + QString(indent, QLatin1Char(' ')) +
           (map ? QLatin1Char('}') : QLatin1Char(']'));
}

} // namespace

QString DebugEval::pretty(const QVariant &v, bool sort_keys) const
{
    QString out;
    debugeval_pretty_into(*this, out, v, 0, sort_keys);
    return out;
}

// For an object, gathers declared and dynamic property names, method names and the objectNames of
// children; methods are all included when all is set, else only public slots and invokables. For a
// map it takes the keys, and for a function, name and doc. Secret names are dropped, and
// underscore-prefixed ones too unless all is set. Duplicates such as overloads appear once, and
// the result is sorted.
QStringList DebugEval::members(const QVariant &v, bool all) const
{
    QStringList names;
    if (QObject *obj = object_of(v)) {
        const QMetaObject *mo = obj->metaObject();
        for (int i = 0; i < mo->propertyCount(); ++i)
            names << QString::fromLatin1(mo->property(i).name());
        for (const QByteArray &n : obj->dynamicPropertyNames())
            names << QString::fromUtf8(n);
        for (int i = 0; i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (all || callable(m)) names << QString::fromLatin1(m.name());
        }
        for (QObject *c : obj->children())
            if (!c->objectName().isEmpty()) names << c->objectName();
    } else if (is_map(v)) {
        names = v.toMap().keys();
    } else if (v.metaType() == QMetaType::fromType<DebugFn>()) {
        names << S("name") << S("doc");
    }
    QStringList out;
    for (const QString &n : names)
        if (!is_secret(n) && (all || !n.startsWith(QLatin1Char('_'))) && !out.contains(n)) out << n;
    out.sort();
    return out;
}

// Returns name/value pairs: readable declared properties then dynamic ones for an object (secret
// names skipped), every map entry, or a function's name and doc. Any other value throws. Map
// entries are not filtered here; attrs_text and pretty mask secret keys when they print them.
DebugEval::Attrs DebugEval::attributes(const QVariant &v) const
{
    Attrs out;
    if (QObject *obj = object_of(v)) {
        const QMetaObject *mo = obj->metaObject();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            const QString n = QString::fromLatin1(p.name());
            if (p.isReadable() && !is_secret(n)) out.append({n, p.read(obj)});
        }
        for (const QByteArray &n : obj->dynamicPropertyNames()) {
            const QString name = QString::fromUtf8(n);
            if (!is_secret(name)) out.append({name, obj->property(n.constData())});
        }
        return out;
    }
    if (is_map(v)) {
        const QVariantMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            out.append({it.key(), it.value()});
        return out;
    }
    if (v.metaType() == QMetaType::fromType<DebugFn>()) {
        const DebugFn fn = v.value<DebugFn>();
        out.append({S("name"), fn.name});
        out.append({S("doc"), fn.doc});
        return out;
    }
    throw DebugEvalError(S("%1 has no attributes").arg(text_of(v)));
}

// A function shows its name and doc. An object shows its class, its superclass chain nearest
// first, its objectName, the callable methods its own class declares (from methodOffset onward)
// and its members. Any other value shows its type name and its text.
QString DebugEval::help_of(const QVariant &v) const
{
    if (v.metaType() == QMetaType::fromType<DebugFn>()) {
        const DebugFn fn = v.value<DebugFn>();
        return S("function %1\n    %2").arg(fn.name, fn.doc);
    }
    if (QObject *obj = object_of(v)) {
        QStringList chain;
        for (const QMetaObject *mo = obj->metaObject()->superClass(); mo; mo = mo->superClass())
            chain << QString::fromLatin1(mo->className());
        QStringList methods;
        const QMetaObject *mo = obj->metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
            if (callable(mo->method(i)))
                methods << QString::fromLatin1(mo->method(i).methodSignature());
        QString out = S("class %1").arg(QString::fromLatin1(obj->metaObject()->className()));
        if (!chain.isEmpty()) out += S(" (%1)").arg(chain.join(S(" > ")));
        out += S("\n    object name: %1").arg(quoted(obj->objectName()));
        out += S("\n    methods of its own: %1")
                   .arg(methods.isEmpty() ? S("none") : methods.join(S(", ")));
        out += S("\n    members: %1").arg(members(v, false).join(S(", ")));
        return out;
    }
    return S("%1 value %2")
        .arg(QString::fromLatin1(v.metaType().isValid() ? v.metaType().name() : "null"),
             text_of(v));
}

QString DebugEval::answer(const QString &command)
{
    QString cmd = command.trimmed();
    QString bare = cmd;
    bare.remove(QRegularExpression(S("\\s")));
    if (bare == QLatin1String("help") || bare == QLatin1String("help()")) {
        cmd = S("?");
    } else if (bare.startsWith(QLatin1String("help(")) && bare.endsWith(QLatin1Char(')'))) {
        // Cut from cmd rather than bare, so text inside the parentheses, such as a string
        // argument, keeps its spaces.
        const qsizetype open = cmd.indexOf(QLatin1Char('('));
        const qsizetype close = cmd.lastIndexOf(QLatin1Char(')'));
        cmd = cmd.mid(open + 1, close - open - 1) + S("???");
    }
    static const char *const suffixes[] = {"???", "??", "?", "!!", "!"};
    for (const char *suf : suffixes) {
        const QString s = S(suf);
        if (!cmd.endsWith(s)) continue;
        const QString expr = cmd.left(cmd.size() - s.size()).trimmed();
        // A bare '?' lists the variables, leaving out underscore-prefixed and secret names, plus
        // the builtins, each once and sorted.
        if (s == QLatin1String("?") && expr.isEmpty()) {
            QStringList names;
            for (auto it = m_vars.constBegin(); it != m_vars.constEnd(); ++it)
                if (!it.key().startsWith(QLatin1Char('_')) && !is_secret(it.key()))
                    names << it.key();
            for (auto it = m_builtins.constBegin(); it != m_builtins.constEnd(); ++it)
                if (!names.contains(it.key())) names << it.key();
            names.sort();
            return text_of(names);
        }
        const QVariant v = run(expr);
        if (s == QLatin1String("???")) return help_of(v);
        if (s == QLatin1String("??")) return text_of(members(v, true));
        if (s == QLatin1String("?")) return text_of(members(v, false));
        const Attrs a = attributes(v);
        if (s == QLatin1String("!")) return attrs_text(a);
        // Attributes go into a QVariantMap so pretty() can break them over lines; a repeated name
        // keeps its later value.
        QVariantMap m;
        for (const auto &[k, val] : a)
            m.insert(k, val);
        return pretty(m);
    }
    return text_of(run(cmd));
}
