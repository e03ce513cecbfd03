/*
 * Turns the operator row's account columns into a logged-in account with seven permission flags.
 * LoginAcc::login checks the typed name and password against the administrator column and then the
 * user slots. On a match, load_slot copies the slot's name, password, level and permission value
 * into the account, and Perm::setup decodes that value into flags. update re-reads the same
 * account after the row changes, and logout resets it; both change the one Perm object in place.
 */
#include "store/permit.h"

#include "core/pwdretry.h"
#include "store/recdefs.h"
#include "store/storelog.h"

// Index i here must name the flag that Perm::flag returns for case i; get, set and toString all
// rely on this order.
const QStringList PERM_KEYS = {"jobseq_call", "data_expimp", "barcode_set", "job_set",
                               "tool_conn",   "tool_set",    "system_set"};

namespace {

const QString PWD_MASK = QStringLiteral("****");

QString bool_text(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// A stored text column: NULL and non-text values count as no text, so a NULL
// password never matches anything typed.
bool text_col(const Record &rec, const QString &col, QString *out)
{
    const QVariant v = rec.value(col);
    // On false *out is left as it was, so a caller that needs an empty result must clear it first.
    if (!v.isValid() || v.typeId() != QMetaType::QString) return false;
    *out = v.toString();
    return true;
}

int int_col(const Record &rec, const QString &col)
{
    const QVariant v = rec.value(col);
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // A value that does not convert to a number, NULL included, gives 0.
    return ok ? int(n) : 0;
}

} // namespace

QString user_acc_col(int slot)
{
    return QStringLiteral("u%1_account").arg(slot);
}

QString user_pwd_col(int slot)
{
    // Slot 3 gives "u3_account", "u3pwd", "u3privilege" and "u3perm_item"; only the account column
    // has an underscore after the number.
    return QStringLiteral("u%1pwd").arg(slot);
}

QString user_priv_col(int slot)
{
    return QStringLiteral("u%1privilege").arg(slot);
}

QString user_perm_col(int slot)
{
    return QStringLiteral("u%1perm_item").arg(slot);
}

// ---- Perm ---------------------------------------------------------------

bool *Perm::flag(int i)
{
    return const_cast<bool *>(static_cast<const Perm *>(this)->flag(i));
}

const bool *Perm::flag(int i) const
{
    switch (i) {
    case 0:
        return &jobseq_call;
    case 1:
        return &data_expimp;
    case 2:
        return &barcode_set;
    case 3:
        return &job_set;
    case 4:
        return &tool_conn;
    case 5:
        return &tool_set;
    case 6:
        return &system_set;
    default:
        Q_ASSERT_X(false, "Perm::flag", "index out of range");
        return nullptr;
    }
}

void Perm::setup(const QVariant &source)
{
    if (source.typeId() == QMetaType::QString) {
        // Short strings count as "0" for the missing flags; extra characters
        // are ignored.
        const QString s = source.toString();
        for (int i = 0; i < COUNT; ++i)
            *flag(i) = i < s.size() && s.at(i) == QLatin1Char('1');
        return;
    }
    // A bool true grants all seven flags; false or an invalid value grants none.
    const bool all = source.isValid() && source.toBool();
    for (int i = 0; i < COUNT; ++i)
        *flag(i) = all;
}

QString Perm::str() const
{
    QString s;
    s.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i)
        s += *flag(i) ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

bool Perm::get(const QString &key) const
{
    const int i = PERM_KEYS.indexOf(key);
    // indexOf gives -1 for an unknown key, which reads false without calling flag().
    return i >= 0 && *flag(i);
}

void Perm::set(const QString &key, bool granted)
{
    const int i = PERM_KEYS.indexOf(key);
    if (i >= 0) *flag(i) = granted;
}

bool Perm::any() const
{
    for (int i = 0; i < COUNT; ++i)
        if (*flag(i)) return true;
    return false;
}

QString Perm::toString() const
{
    QStringList parts;
    for (int i = 0; i < COUNT; ++i)
        parts << PERM_KEYS.at(i) + QLatin1Char('=') + bool_text(*flag(i));
    return QStringLiteral("Perm(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// ---- LoginAcc -----------------------------------------------------------

bool LoginAcc::login(const QString &name, const QString &pwd, const Record &rec)
{
    // An empty name or password never logs in: a free slot has no name, and
    // a slot whose password was left empty must not open without one.
    if (name.isEmpty() || pwd.isEmpty()) return false;

    // The administrator name is checked first and returns on both outcomes, so a user slot holding
    // the same name can never log in by it.
    if (name == DEF_ADMIN_ACC) {
        QString stored;
        if (!text_col(rec, QStringLiteral("adminpwd"), &stored) || !secret_equal(stored, pwd))
            return false;
        no = NO_ADMIN;
        this->name = DEF_ADMIN_ACC;
        // These fields are assigned only after the password matched, so a failed attempt leaves
        // the current account untouched.
        this->pwd = pwd;
        priv = int(enum_value(OpPriv::OP_PRIV_ADMIN));
        // perms holds the bool true rather than a string, which toString shows as "true".
        perms = true;
        perm.setup(true);
        return true;
    }

    for (int slot = 1; slot <= MAX_LOGIN_USERS; ++slot) {
        QString acc, stored;
        // Slots are tried from 1 upward; a slot whose name matches but whose password does not is
        // skipped, so a later slot with the same name can still succeed.
        if (!text_col(rec, user_acc_col(slot), &acc) || acc.isEmpty() || acc != name) continue;
        if (!text_col(rec, user_pwd_col(slot), &stored) || !secret_equal(stored, pwd)) continue;
        load_slot(slot, rec);
        return true;
    }
    return false;
}

void LoginAcc::load_slot(int slot, const Record &rec)
{
    no = slot;
    // Cleared first because text_col leaves its output unchanged on a NULL column; otherwise the
    // previous account's name or password would survive.
    name.clear();
    pwd.clear();
    text_col(rec, user_acc_col(slot), &name);
    text_col(rec, user_pwd_col(slot), &pwd);
    priv = int_col(rec, user_priv_col(slot));
    // The raw column value is kept, and setup reads a string as flags and anything else by its
    // truth value.
    perms = rec.value(user_perm_col(slot));
    perm.setup(perms);
}

void LoginAcc::logout()
{
    no = NO_LOGOUT;
    name.clear();
    pwd.clear();
    priv = 0;
    perms = false;
    // The flags are changed in place rather than replaced, so references to perm stay valid.
    perm.setup(false);
}

void LoginAcc::update(const Record &rec)
{
    if (no == NO_LOGOUT) {
        // There is no account to re-read while logged out, so the call is only logged.
        store_peekerr(QStringLiteral("LoginAcc logout to update"));
        return;
    }
    if (no == NO_ADMIN) {
        QString stored;
        text_col(rec, QStringLiteral("adminpwd"), &stored);
        // Only the administrator's password is refreshed, left empty if the column is NULL or not
        // text; the name, level and flags stay fixed.
        pwd = stored;
        return;
    }
    // The same slot number is re-read, so a renamed slot keeps the session under its new name,
    // level and flags.
    load_slot(no, rec);
}

QString LoginAcc::toString() const
{
    if (no == NO_LOGOUT) return QStringLiteral("LoginAcc(-1)");
    QString perms_text;
    if (perms.typeId() == QMetaType::QString)
        perms_text = perms.toString();
    else if (!perms.isValid())
        perms_text = QStringLiteral("null");
    else
        perms_text = bool_text(perms.toBool());
    const QStringList parts = {QString::number(no),
                               QLatin1Char('\'') + name + QLatin1Char('\''),
                               PWD_MASK,
                               QStringLiteral("priv(%1)").arg(priv),
                               QStringLiteral("perms(%1)").arg(perms_text),
                               perm.toString()};
    return QStringLiteral("LoginAcc(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
