#pragma once
// Logs the store's administrator in on a window, as the login dialog does
// with the right password; false when the store refuses.

#include "shell/mainwin.h"
#include "store/store.h"

inline bool login_admin(MainWin &win)
{
    Store &s = store();
    const auto [done, acc] = s.login(s.operator_.value(QStringLiteral("admin_account")).toString(),
                                     s.operator_.value(QStringLiteral("adminpwd")).toString());
    if (done) win.login(done, acc);
    return done;
}
