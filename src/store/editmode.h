#pragma once
// How a record save came about. The station creates some records itself (the
// first job of a new database), users add and update records, and a sequence
// that changes its type is saved as a change. Any thread.

enum class EditMode {
    Create, // the station makes the record itself (the first job of a new database)
    Add,    // the user adds a record
    Change, // a sequence changes its type
    Update, // the user changes a stored record
};

// An update or a change: the record existed before.
constexpr bool edits_existing(EditMode mode)
{
    return mode == EditMode::Update || mode == EditMode::Change;
}
