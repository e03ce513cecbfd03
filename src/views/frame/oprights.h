#pragma once
// Which right of the logged-in account each facade operation needs. Pages
// reach an operation only through a route or a tab that checked the right
// when it opened, but the rights can change while the page stays shown
// (a logout, the permission page), so every operation that changes stored
// data or a tool checks again when it runs. One table names the right of
// every operation: the right of the page that calls it; an operation that
// several pages call accepts any of their rights. Operations open to every
// user (navigation, boxes, reads, the home page's process buttons, which
// carry passwords of their own) have none.
//
// How the implementation uses it: at the top of each operation,
//     if (!check_op_right("save_bc_rec")) return;
// where check_op_right journals op_refusal_line() at level "warn" on a
// refusal and the operation then does nothing (operations with a result
// return an empty one). Only the station's own first job (the save with
// EditMode::Create while the store makes it) is not checked.
// GUI thread (the account is read there).

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class LoginAcc;

struct OpRight
{
    QString op;
    // Permission keys (PERM_KEYS); the account needs one of them. Empty: the
    // operation is open to everybody, logged in or not.
    QStringList rights;
    // Also open while nobody is logged in (the rights bind a logged-in
    // account only): the record export, usable before any login.
    bool logged_out = false;
};

// Every facade operation, in the facade's order.
const QList<OpRight> &op_rights();
// The row of an operation, or null for a name that is no operation.
const OpRight *find_op_right(QStringView op);
// True when `acc` may run `op`: an open operation always; otherwise a
// logged-in account holding one of its rights. An unknown name is refused
// (and reported as a programming error).
bool op_permitted(QStringView op, const LoginAcc &acc);
// The journal line of a refusal: "Refused <op>: <account> lacks <rights>".
QString op_refusal_line(QStringView op, const LoginAcc &acc);
