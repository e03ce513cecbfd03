#pragma once
// Helpers of the shell's tests: the run's environment in a temporary folder
// (every data folder under it, the program in a folder of its own) and a
// free loopback port. Main thread of a test.

#include "core/env.h"
#include "support/freeport.h"

#include <QDir>
#include <QTemporaryDir>

// `program`: the program's file name, which sets the in-house modes.
inline void set_test_env(const QTemporaryDir &dir,
                         const QString &program = QStringLiteral("tavo_bench"))
{
    EnvInputs in;
    in.platform = QStringLiteral("linux");
    in.cwd = dir.filePath(QStringLiteral("work"));
    in.home = dir.filePath(QStringLiteral("home"));
    in.program = dir.filePath(QStringLiteral("bin/") + program);
    in.program_dir = dir.filePath(QStringLiteral("bin"));
    in.uid = 1000;
    QDir().mkpath(in.cwd);
    set_env(Env::load(in));
}
