#pragma once
// Owner of one socket descriptor: closed exactly once, on reset or destruction.
// Belongs to the thread of its owner.

#include "core/filefd.h"

using SocketFd = FileFd;
