#pragma once
// An operator row for login tests: the administrator "admin" with password
// 46827135 and user 1 "user1" with password 6193, privilege 1 and the
// permission string `perms`.

#include "core/record.h"

#include <QString>

inline Record operator_row(const QString &perms)
{
    Record r;
    r.insert(QStringLiteral("admin_account"), QStringLiteral("admin"));
    r.insert(QStringLiteral("adminpwd"), QStringLiteral("46827135"));
    r.insert(QStringLiteral("u1_account"), QStringLiteral("user1"));
    r.insert(QStringLiteral("u1pwd"), QStringLiteral("6193"));
    r.insert(QStringLiteral("u1privilege"), 1);
    r.insert(QStringLiteral("u1perm_item"), perms);
    return r;
}
