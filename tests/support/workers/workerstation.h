#pragma once
// A station's workers without a window, for the worker and gateway tests: a
// configuration file in a temporary folder (its tool port free unless given,
// the test's tool rows), a store of its own with the yearly results and curve
// files in that folder, the main and data-resync workers on their threads,
// and the dispatcher's stand-in taking their posts. The year is the test's to
// turn. The workers stop when it goes. The test thread only.

#include "core/noter.h"
#include "core/record.h"
#include "store/resjournal.h"
#include "store/store.h"
#include "support/workers/dispatchharness.h"
#include "workers/dataresync.h"
#include "workers/mainworker.h"
#include "workers/workermsgqueue.h"

#include <QTemporaryDir>

#include <atomic>
#include <memory>

class WorkerStation
{
public:
    struct Options
    {
        int server_port = 0;
        QList<Record> tools; // rows of the `tool` table, over its defaults
        ResultJournal::Options journal;
        LoggerPtr link_log; // the main worker's logger; a quiet one when unset
        // How the writer and the replay flush a year's log; fdatasync when unset.
        FasnDataSync log_datasync;
    };

    explicit WorkerStation(Options opts);
    WorkerStation() : WorkerStation(Options{}) {}
    ~WorkerStation();
    WorkerStation(const WorkerStation &) = delete;
    WorkerStation &operator=(const WorkerStation &) = delete;

    // Starts both workers; false when the main worker did not say ready.
    bool start(int wait_ms = 20000);
    // Stops the workers, commits what waits and closes the yearly files;
    // once, however often called.
    void stop();

    QString conf_path() const;
    int port() const { return main->tool_port(); }

    QTemporaryDir dir;
    Store store;
    std::atomic<int> year{2030};
    // The row writer's own clock, when not 0 (a clock the acknowledging
    // side has not caught up with).
    std::atomic<int> writer_year{0};
    std::unique_ptr<MainWorker> main;
    std::unique_ptr<DataResyncWorker> resync;
    std::shared_ptr<WorkerMsgQueue> mbus = std::make_shared<WorkerMsgQueue>();
    std::unique_ptr<DispatchHarness> gui;

private:
    bool m_stopped = false;
};
