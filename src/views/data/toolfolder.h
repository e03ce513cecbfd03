#pragma once
// The folder buttons of the result pages: a tool's sub-folder of an export
// folder when it exists, else the export folder itself. GUI thread only.

#include <QString>

// The sub-folder of `root` named after `tool` when `tool` is not empty and
// that folder exists; otherwise `root`.
QString tool_folder(const QString &root, const QString &tool);

// Opens tool_folder(root, tool) in the desktop's file browser; a failure is
// logged, nothing else.
void open_tool_folder(const QString &root, const QString &tool);
