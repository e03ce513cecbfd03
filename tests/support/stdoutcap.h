#pragma once
// What the process writes on its standard output while a function runs
// (console notes that bypass the loggers). Main thread of a test.

#include <QString>

#include <functional>

// Runs `fn` with the standard output going to a file and returns what it wrote.
QString capture_stdout(const std::function<void()> &fn);
