#pragma once
// The CSV lines of a record export, written straight into one buffer that
// the export reuses for every batch: integers and reals formatted in place,
// texts copied as the UTF-8 bytes the database holds, and the seven coded
// columns rendered once per code and export.
// A text cell that a spreadsheet would take for a formula (it begins with
// "=", "+", "-", "@", a tab or a carriage return) gets a leading single
// quote; numbers are written as they are.
// One writer per export, used by one thread.

#include "db/sqlite_raii.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The texts of an export, fixed when it starts: the header line's text and
// the renderings of status and error codes in the current language.
struct FasnOutTexts
{
    QString header;
    std::function<QString(qint64)> stcode;
    std::function<QString(qint64)> errmsg;
};

class FasnLineWriter
{
public:
    explicit FasnLineWriter(FasnOutTexts texts);

    // Appends the cell of column `pos` (counted from 0, in column order) to
    // the current line.
    void put(int pos, const SqliteCell &cell);
    // The same for a value held in a QVariant (a QString is text).
    void put(int pos, const QVariant &value);
    // Ends the current line with "\r\n".
    void end_line();

    const std::string &text() const { return m_out; }
    // Empties the buffer and keeps its room.
    void clear() { m_out.clear(); }
    void reserve(size_t bytes) { m_out.reserve(bytes); }

private:
    // `decoded`: the bytes are a QString's, already decoded once.
    void put_cell(int pos, const SqliteCell &cell, bool decoded);
    void put_coded(int pos, const SqliteCell &cell, bool decoded);
    void put_text(std::string_view text, bool decoded);

    FasnOutTexts m_texts;
    std::string m_out;
    // Each coded column's renderings of whole numbers and of NULL, ready to
    // append (quoted where needed); a few hundred codes at most per column.
    struct CodeTexts
    {
        std::unordered_map<qint64, std::string> codes;
        std::optional<std::string> null;
    };
    CodeTexts m_coded[7];
};
