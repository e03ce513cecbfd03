#pragma once
// Login accounts and their permission flags. One administrator ("admin",
// always every permission, no stored permission string) and five user slots,
// all kept in the single `operator` row.
// GUI thread only: the account, its flags and the operator row are read and
// changed there.

#include "core/record.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

// The seven permission flags in the order of the permission string.
extern const QStringList PERM_KEYS;

class Perm
{
public:
    static constexpr int COUNT = 7;

    // No permission granted.
    Perm() = default;
    // A text sets the flags from a permission string; anything else grants
    // all seven flags or none by its truth value (NULL grants none).
    explicit Perm(const QVariant &source) { setup(source); }

    void setup(const QVariant &source);
    // The seven-character permission string of the flags.
    QString str() const;

    // Flag by its key of PERM_KEYS; an unknown key reads false and is not set.
    bool get(const QString &key) const;
    void set(const QString &key, bool granted);
    bool at(int i) const { return *flag(i); }

    bool any() const;
    bool operator==(const Perm &o) const { return str() == o.str(); }

    // "Perm(jobseq_call=true, data_expimp=false, ...)".
    QString toString() const;

    bool jobseq_call = false;
    bool data_expimp = false;
    bool barcode_set = false;
    bool job_set = false;
    bool tool_conn = false;
    bool tool_set = false;
    bool system_set = false;

private:
    bool *flag(int i);
    const bool *flag(int i) const;
};

class LoginAcc
{
public:
    static constexpr int NO_LOGOUT = -1;
    static constexpr int NO_ADMIN = 0;

    LoginAcc() { logout(); }

    // Logs in when the name and password match the administrator or a user
    // slot of the operator row; a failed login changes nothing.
    bool login(const QString &name, const QString &pwd, const Record &rec);
    void logout();
    // Re-reads the logged-in account from a changed operator row.
    void update(const Record &rec);

    bool logged_in() const { return no != NO_LOGOUT; }

    // "LoginAcc(-1)" when logged out, else the number, the quoted name,
    // "****" for the password, the level, the permission source and the flags.
    QString toString() const;

    int no = NO_LOGOUT;
    QString name;
    QString pwd;
    int priv = 0;
    // The slot's permission string; true for the administrator; false when
    // logged out.
    QVariant perms;
    // One flag object for the life of the account, changed in place so that
    // every holder of a reference sees the current flags.
    Perm perm;

private:
    void load_slot(int slot, const Record &rec);
};

// Column names of user slot n (1..5) in the operator row.
QString user_acc_col(int slot);
QString user_pwd_col(int slot);
QString user_priv_col(int slot);
QString user_perm_col(int slot);
