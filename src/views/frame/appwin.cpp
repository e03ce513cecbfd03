#include "views/frame/appwin.h"

#include "qtx/base/baseloading.h"

namespace {

// Stands in until the window's spinner exists: never runs.
BaseLoading &idle_loading()
{
    static BaseLoading idle;
    return idle;
}

} // namespace

AppWin::AppWin(QApplication *app, QWidget *parent)
    : BaseAppWin(app, parent), m_loading(&idle_loading())
{
}

AppWin::~AppWin() = default;

std::atomic_bool &AppWin::finish_event()
{
    return StoreFacade::finish_event;
}

void AppWin::set_loading(BaseLoading *loading)
{
    m_loading = loading ? loading : &idle_loading();
}
