#pragma once
// Reading glossary rows from JSON. A glossary file is one JSON array of rows;
// a row is an array of a key followed by one text or by the English,
// traditional Chinese and simplified Chinese texts. Rows are read in order.

#include "core/error.h"

#include <QByteArray>
#include <QString>

class GlossTable;

class GlossError : public TavoError
{
public:
    using TavoError::TavoError;
};

// Appends the rows of `json` to `table`. `source` names the data in errors.
// Throws GlossError on malformed data, and then adds nothing.
void glosjson_read(const QByteArray &json, const QString &source, GlossTable &table);

// The rows of every compiled-in glossary file, in file-name order.
GlossTable glosjson_load_resources();
