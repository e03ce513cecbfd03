#pragma once
// Emits the facade's signals for what the store took of each post of a
// worker, as the GUI's dispatcher does once it has run the store's live
// operations (the DispatchHarness, attached first, runs them): connections,
// onsets, curve chunks, results and stored rows, status flags and the
// answers to process commands. Header only, for the view tests, which link
// the frame. The harness's thread only.

#include "store/fasnrec.h"
#include "store/store.h"
#include "support/workers/dispatchharness.h"
#include "views/frame/appwin.h"
#include "workers/workermsg.h"

#include <memory>

class SignalRelay : public QObject
{
public:
    SignalRelay(Store & /*store*/, DispatchHarness &harness, AppWin &aw)
        : m_harness(harness), m_aw(aw)
    {
    }

    // Relays each post in the event in which the harness takes it, so that a
    // test waiting for the harness's count sees the signals' effects too.
    // Rows are committed in groups after their posts: each one is news when
    // the harness commits it.
    void attach()
    {
        m_harness.after_post = [this](const WorkerMsg &batch) { on_post(batch); };
        m_harness.on_stored = [this](const QVariantList &row) {
            emit m_aw.signal_fasn_data_stored(fasn_row_record(row));
        };
        // Each chunk of a message with the running curve as it held it then.
        m_harness.on_curve = [this](const QString &sn, const QByteArray &chunk,
                                    const CurveChunksPtr &running) {
            if (running) emit m_aw.signal_fasn_curve_update(sn, chunk, *running);
        };
    }

    void on_post(const WorkerMsg &batch)
    {
        for_each_msg(batch, [this](const WorkerMsg &m) { relay(m); });
    }

private:
    void relay(const WorkerMsg &m)
    {
        const QString sn = m.conn ? m.conn->mid() : m.sn;
        using Id = WorkerMsgId;
        switch (m.id) {
        case Id::tool_conn:
            if (m.state >= 0) emit m_aw.signal_tool_conn_changed(m.state != 0, m.rec);
            break;
        case Id::seq_onset:
            emit m_aw.signal_seq_onset_update(sn, m.rec);
            break;
        case Id::fasn_data:
            emit m_aw.signal_fasn_data_update(sn, m.rec);
            break;
        case Id::synmsg:
            emit m_aw.signal_synmsg(sn, m.barcode,
                                    m.syn ? m.syn : std::make_shared<const SynInfo>());
            break;
        case Id::procctrl_set_done:
            emit m_aw.signal_procctrl_set_done(sn, m.action, m.answer);
            break;
        case Id::mbus_procctrl_set_done:
            emit m_aw.signal_mbus_procctrl_set_done(sn, m.action, m.answer);
            break;
        default:
            break;
        }
    }

    DispatchHarness &m_harness;
    AppWin &m_aw;
};
