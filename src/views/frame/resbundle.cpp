#include "views/frame/resbundle.h"

#include <QtGlobal>

// The bundle lives in a static library: its registration must be asked for.
static void register_icons()
{
    Q_INIT_RESOURCE(icons);
}

void init_icon_bundle()
{
    static const bool done = [] {
        register_icons();
        return true;
    }();
    Q_UNUSED(done);
}
