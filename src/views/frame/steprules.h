#pragma once
// The step editor's rules over a whole step record, without the editor: the
// values as the editor shows them (torques in the page's unit, the joint
// offset signed), a new step's defaults fitted into the tool's ranges, and
// every field that the step's modes use checked as the editor checks it
// (its filter, its range derived from the fields it follows, the high/low
// cross checks). The editor opens a new step through it, and the check
// before a job goes to a tool refuses through it the steps the editor would
// not save. No widgets; any thread.

#include "core/record.h"
#include "core/strfmt.h"
#include "views/frame/stepranges.h"

#include <QList>
#include <QString>

// One field the rules refuse. `err` is a glossary key; in `kw`, vname is the
// glossary key of the field's name and unit a torque-unit index or a text,
// as the tool checker's entries hold them.
struct StepFinding
{
    QString col;
    QString err;
    GlosValues kw;

    bool operator==(const StepFinding &o) const = default;
};

class StepRules
{
public:
    // Holds the ranges by reference: they must outlive the rules.
    explicit StepRules(const StepRanges &ranges) : m_r(ranges) {}

    // The record as the editor shows it in `unit`: the torque columns
    // converted from the record's unit (rounded to `unit`'s decimals; kept
    // as stored when the units agree), `torque_unit` set to `unit`, and the
    // joint offset signed by its direction. A unit that names none is read
    // as N.m.
    static Record shown_values(const Record &step, int unit);

    // A new step's values (shown values, in the ranges' unit) brought into
    // the ranges the editor holds them to, so that it opens valid: a default
    // that lies outside its range takes the nearest value inside it.
    Record fit_new(const Record &shown) const;

    // Every field the step's modes enable that the editor would mark
    // invalid, in the editor's order. A field whose range follows another
    // field that is itself refused is not listed again.
    QList<StepFinding> check(const Record &shown) const;

private:
    const StepRanges &m_r;
};
