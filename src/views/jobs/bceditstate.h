#pragma once
// What the barcode editor decides without widgets: the page's editing phase
// (one named state instead of loose flags), the mask window that a new text
// or a typed From or Count gives, which jobs a rule may select, and when
// Save is allowed. GUI thread only (the page's own state).

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class BcEditState
{
public:
    // What the page is doing with its editor. Every phase but Idle is
    // entered by the page itself and left when that work ends.
    enum class Phase {
        Idle,          // the user edits; text and field changes are handled
        Loading,       // the page writes several fields: the Save rule waits
        ReplacingText, // a row's text goes into the editor with the row's mask
        WritingMask,   // the page writes From and Count: their handlers do nothing
        SelectingRow,  // the editor makes the row of its text current
        PuttingBack,   // a scan puts back what its first key changed
    };
    // What the editor holds, as the label and the Save button show it.
    enum class Editor { Empty, NewText, StoredText, InvalidText };

    static constexpr int MAX_TEXT = 100;
    static constexpr int MAX_RECS = 100;

    struct Mask
    {
        int from = 1;
        int count = MAX_TEXT;
        bool operator==(const Mask &) const = default;
    };
    // The values and ranges of From and Count after a change.
    struct Fields
    {
        Mask mask;
        int from_max = MAX_TEXT;
        int count_max = MAX_TEXT;
        bool enabled = false; // From and Count usable (a text is there)
        bool operator==(const Fields &) const = default;
    };

    Phase phase() const { return m_phase; }
    static const char *phase_name(Phase p);

    // Enters a phase and gives back the one it replaces; leave() returns to it.
    Phase enter(Phase p);
    void leave(Phase prev);
    // The Save rule waits while the page writes fields.
    bool save_check_suspended() const
    {
        return m_phase == Phase::Loading || m_phase == Phase::WritingMask ||
               m_phase == Phase::PuttingBack;
    }
    bool writing_mask() const { return m_phase == Phase::WritingMask; }

    // The next new text, while ReplacingText holds, takes this mask instead
    // of 1 and its length; leaving that phase drops what was not taken.
    void replace_text_with(const Mask &mask) { m_pending = mask; }
    // The row change that the editor itself caused: only mode, job and
    // sequence load.
    bool row_change_from_editor() const { return m_phase == Phase::SelectingRow; }
    // A new text makes the row of that text current, unless the page puts
    // back a text: then the row it had comes back as it was, and the
    // stored rule does not override the selectors the user had changed.
    bool text_selects_row() const { return m_phase != Phase::PuttingBack; }

    // A new editor text: the fields it gives, or nothing when the text is
    // the last one handled or longer than the editor takes.
    std::optional<Fields> text_changed(const QString &text);
    const QString &prev_text() const { return m_prev_text; }
    // Back to the start: the next text always counts as new.
    void reset();

    // From typed: Count becomes the rest of the text. A value that the
    // field does not accept counts as 1.
    static Fields from_edited(int text_len, std::optional<int> from);
    // Count typed: the window only (Count unacceptable: 100, From: 1).
    static Mask count_edited(std::optional<int> from, std::optional<int> count);

    static Editor editor_state(const QString &text, bool stored, int invalid_runs);

    // Jobs the mode selector's mode leaves to a text whose own stored rule
    // selects `own_job` (none for a new text).
    struct JobSets
    {
        QSet<qint64> used;       // jobs any rule selects
        QSet<qint64> used_nonsw; // jobs a BS or BS-F rule selects
    };
    static bool job_unavailable(const JobSets &sets, bool sw_mode, qint64 jid,
                                std::optional<qint64> own_job);

    struct SaveInputs
    {
        bool fields_valid = false;
        std::optional<qint64> job;
        int mode = 0;
        bool sw_mode = false;
        std::optional<qint64> seq; // the selected sequence's sequence_id
        // The stored rule of the editor text, when there is one.
        bool stored = false;
        Mask stored_mask;
        int stored_mode = 0;
        qint64 stored_job = 0;
        qint64 stored_seq = 1;
        std::optional<int> from; // acceptable values of the fields
        std::optional<int> count;
        int rec_count = 0;
    };
    static bool rec_modified(const SaveInputs &in);
    static bool save_enabled(const SaveInputs &in);

private:
    Phase m_phase = Phase::Idle;
    QString m_prev_text;
    bool m_prev_valid = false;
    std::optional<Mask> m_pending;
};

// Holds a phase for a scope.
class BcPhaseScope
{
public:
    BcPhaseScope(BcEditState &st, BcEditState::Phase p) : m_st(st), m_prev(st.enter(p)) {}
    ~BcPhaseScope() { m_st.leave(m_prev); }
    BcPhaseScope(const BcPhaseScope &) = delete;
    BcPhaseScope &operator=(const BcPhaseScope &) = delete;

private:
    BcEditState &m_st;
    BcEditState::Phase m_prev;
};
