#pragma once
// The run's environment in a temporary folder for the main-window tests:
// every data folder under it, the program in a folder of its own. Main
// thread of a test.

#include "core/env.h"

#include <QDir>
#include <QTemporaryDir>

inline void set_test_env(const QTemporaryDir &dir)
{
    EnvInputs in;
    in.platform = QStringLiteral("linux");
    in.cwd = dir.filePath(QStringLiteral("work"));
    in.home = dir.filePath(QStringLiteral("home"));
    in.program = dir.filePath(QStringLiteral("bin/tavo_bench"));
    in.program_dir = dir.filePath(QStringLiteral("bin"));
    in.uid = 1000;
    QDir().mkpath(in.cwd);
    set_env(Env::load(in));
}
