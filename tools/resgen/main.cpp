// Draws the station's pictures: `resgen icons <folder>` writes the interface
// icons (kept in the repository's assets), `resgen dres <folder>` the
// resource folder's tab images, logo and download-page codes (made at
// build time beside the program).

#include "dres.h"
#include "icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3 ||
        (args[1] != QLatin1String("icons") && args[1] != QLatin1String("dres"))) {
        err << "usage: resgen icons|dres <folder>\n";
        return 2;
    }
    const QString folder = args[2];
    if (args[1] == QLatin1String("icons")) {
        if (!QDir().mkpath(folder)) {
            err << "resgen: cannot create " << folder << "\n";
            return 1;
        }
        for (const IconSpec &spec : icon_specs()) {
            const QString path = QDir(folder).filePath(spec.name + QStringLiteral(".png"));
            if (!draw_icon(spec.name).save(path, "PNG")) {
                err << "resgen: cannot write " << path << "\n";
                return 1;
            }
        }
        return 0;
    }
    const QString error = write_dres(folder, nullptr);
    if (!error.isEmpty()) {
        err << "resgen: " << error << "\n";
        return 1;
    }
    return 0;
}
