#pragma once
// What the store asks of the application facade, which lives above it: the
// save of the first job of a new configuration database (so that it is
// journalled and signalled like every other save) and the process-wide stop
// flag that long pool tasks test. The facade implements this interface.
// GUI thread, except finish_event, which any thread may read.

#include "core/record.h"
#include "store/editmode.h"

#include <atomic>

class StoreFacade
{
public:
    virtual ~StoreFacade() = default;

    // The facade's job save: the store's save_job_rec, the journal line and
    // the change signals.
    virtual bool save_job_rec(const Record &rec, EditMode editmode) = 0;

    // Set once when the station starts to close, never cleared; long pool
    // tasks (record export, curve clean-up) stop at their next test of it.
    static inline std::atomic_bool finish_event{false};
};
