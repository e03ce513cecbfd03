#pragma once
// Text literals of the source code (UTF-8 files) as QString. Every file uses
// this one decoding, so a Chinese text moved from one file to another reads
// the same. Any thread.

#include <QString>

inline QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}
