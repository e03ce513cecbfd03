#pragma once
// Placeholder replacement for glossary texts: "{name}" or "{name:modifier}".
// Pure function; any thread.
//
// A name is zero or more letters or digits of any script and the characters
// _ < > ( ) [ ] * # @; a modifier is an optional lead ".", ":" or "!" and one
// or more letters, digits or "_". Anything else in braces is plain text.
// A placeholder whose name has no value, or whose modifier cannot be applied
// to its value, stays exactly as written. Replacement is one left-to-right
// pass: text brought in by a value is never searched again.
//
// Values print as: texts as they are, integers in decimal, reals through
// fmt_real (shortest round trip, at least one decimal), others through
// value_text. The one modifier is ".lower", for text values.

#include <QString>
#include <QVariantHash>

using GlosValues = QVariantHash;

QString strfmtd(const QString &text, const GlosValues &values);
