/*
 * Picks the folder a result page's folder button opens: the tool's sub-folder from curve_tool_dir
 * when it is an existing directory, else the root, and opens it, only logging a failure.
 */
#include "views/data/toolfolder.h"

#include "core/debug.h"
#include "core/hostutils.h"
#include "store/curvefile.h"

#include <QFileInfo>

QString tool_folder(const QString &root, const QString &tool)
{
    if (tool.isEmpty()) return root;
    const auto dir = curve_tool_dir(root, tool);
    return dir && QFileInfo(*dir).isDir() ? *dir : root;
}

void open_tool_folder(const QString &root, const QString &tool)
{
    const QString path = tool_folder(root, tool);
    try {
        start_file(path);
    } catch (const std::exception &e) {
        peekerr("open folder", path, "failed:", e);
    }
}
