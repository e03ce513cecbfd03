/*
 * Forwards store diagnostics unchanged to the core peek, peekwarn and peekerr functions.
 */
#include "store/storelog.h"

#include "core/debug.h"

void store_peek(const QString &msg)
{
    peek(msg);
}

void store_peekwarn(const QString &msg)
{
    peekwarn(msg);
}

void store_peekerr(const QString &msg)
{
    peekerr(msg);
}
