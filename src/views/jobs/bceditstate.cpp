/*
 * Implements BcEditState. enter and leave swap the phase; BcPhaseScope uses them so that nested
 * phases unwind in reverse order. text_changed remembers the last text it handled and turns each
 * new text into From/Count values and limits, taking a pending mask while ReplacingText holds. The
 * static helpers handle the From and Count edits, the editor label, job availability and the Save
 * rule.
 */
#include "views/jobs/bceditstate.h"

#include <algorithm>

const char *BcEditState::phase_name(Phase p)
{
    switch (p) {
    case Phase::Idle:
        return "idle";
    case Phase::Loading:
        return "loading";
    case Phase::ReplacingText:
        return "replacing-text";
    case Phase::WritingMask:
        return "writing-mask";
    case Phase::SelectingRow:
        return "selecting-row";
    case Phase::PuttingBack:
        return "putting-back";
    }
    return "?";
}

BcEditState::Phase BcEditState::enter(Phase p)
{
    // The returned phase is what leave must later restore.
    return std::exchange(m_phase, p);
}

void BcEditState::leave(Phase prev)
{
    // The check runs before restoring, so only leaving ReplacingText itself drops an untaken mask.
    if (m_phase == Phase::ReplacingText) m_pending.reset();
    m_phase = prev;
}

void BcEditState::reset()
{
    m_prev_text.clear();
    m_prev_valid = false;
    m_pending.reset();
}

std::optional<BcEditState::Fields> BcEditState::text_changed(const QString &text)
{
    // Length in code points, so a character outside the BMP counts once.
    const int len = int(text.toUcs4().size());
    if (len > MAX_TEXT) return std::nullopt;
    if (m_prev_valid && text == m_prev_text) return std::nullopt;
    m_prev_text = text;
    m_prev_valid = true;

    Fields f;
    f.enabled = len > 0;
    // A 12-character text gives mask 1..12 and count_max 12. With a pending mask starting at 5,
    // count_max becomes 8. An empty text disables the fields and uses 100 for both limits.
    f.from_max = len > 0 ? len : MAX_TEXT;
    if (m_phase == Phase::ReplacingText && m_pending)
        f.mask = *std::exchange(m_pending, std::nullopt);
    else
        f.mask = Mask{1, f.from_max};
    f.count_max = len > 0 ? std::max(1, len - f.mask.from + 1) : MAX_TEXT;
    return f;
}

BcEditState::Fields BcEditState::from_edited(int text_len, std::optional<int> from)
{
    Fields f;
    f.enabled = text_len > 0;
    f.from_max = text_len > 0 ? text_len : MAX_TEXT;
    f.mask.from = from.value_or(1);
    // Text length 10 with From 4 gives Count and count_max 7; From 15 still gives 1, never 0 or
    // less.
    f.mask.count = std::max(1, text_len - f.mask.from + 1);
    f.count_max = f.mask.count;
    return f;
}

BcEditState::Mask BcEditState::count_edited(std::optional<int> from, std::optional<int> count)
{
    // A Count the field does not accept becomes the whole text limit; an unaccepted From becomes
    // 1.
    return Mask{from.value_or(1), count.value_or(MAX_TEXT)};
}

BcEditState::Editor BcEditState::editor_state(const QString &text, bool stored, int invalid_runs)
{
    // An empty text outranks invalid runs, and invalid runs outrank whether the rule is stored.
    if (text.isEmpty()) return Editor::Empty;
    if (invalid_runs > 0) return Editor::InvalidText;
    return stored ? Editor::StoredText : Editor::NewText;
}

bool BcEditState::job_unavailable(const JobSets &sets, bool sw_mode, qint64 jid,
                                  std::optional<qint64> own_job)
{
    // The job of the text's own stored rule always stays selectable.
    if (own_job && *own_job == jid) return false;
    return (sw_mode ? sets.used_nonsw : sets.used).contains(jid);
}

bool BcEditState::rec_modified(const SaveInputs &in)
{
    // A field the user has not filled with an acceptable value counts as a change. The sequence is
    // compared only in the sw mode.
    const bool same = in.from && *in.from == in.stored_mask.from && in.count &&
                      *in.count == in.stored_mask.count && in.mode == in.stored_mode && in.job &&
                      *in.job == in.stored_job &&
                      (!in.sw_mode || (in.seq && *in.seq == in.stored_seq));
    return !same;
}

bool BcEditState::save_enabled(const SaveInputs &in)
{
    if (!in.fields_valid || !in.job) return false;
    if (in.sw_mode && !in.seq) return false;
    if (in.stored) return rec_modified(in);
    // A new text can be saved only while fewer than 100 rules exist.
    return in.rec_count < MAX_RECS;
}
