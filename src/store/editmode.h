#pragma once
// How a record save came about. The station creates some records itself (the
// first job of a new database), users add and update records, and a sequence
// that changes its type is saved as a change. Any thread.

enum class EditMode {
    Program, // created by the station itself
    Add,     // added by the user
    Update,  // an existing record changed
    Change,  // a sequence changed its type
};

// An update or a change: the record existed before.
constexpr bool edits_existing(EditMode mode)
{
    return mode == EditMode::Update || mode == EditMode::Change;
}
