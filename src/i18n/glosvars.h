#pragma once
// Record-kind presets for the glossary renderer: for each kind, the
// placeholder names that are filled with the current language's text of a
// glossary key, so one message key serves every record kind
// (e.g. "{vname} deleted successfully" for jobs, sequences, steps, ...).
// Plain constant data; any thread.

#include <QList>
#include <QString>

#include <utility>

struct GlosVarPreset
{
    QString kind; // job, seq, seqx, step, bc, mbustool, mds_tor_sp, mds_sp_tor
    QList<std::pair<QString, QString>> names; // placeholder name -> glossary key
};

// Every preset, in the order above.
const QList<GlosVarPreset> &glosvar_presets();

// The preset of one kind, or nullptr when there is none.
const GlosVarPreset *glosvar_preset(const QString &kind);
