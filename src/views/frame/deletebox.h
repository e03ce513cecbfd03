#pragma once
// The question every list page asks before it deletes rows, and its box.
// GUI thread only.

#include <QList>
#include <QString>

#include <functional>

class AppWin;
struct MsgBoxResult;

// "Delete No. 3 Job ?" for one number, "Delete 3 Jobs (No. 1, 2, 5) ?" for
// several (shortened from five on), in the glossary variant `kind` ("job",
// "seq", "step", "bc", "mbustool"); the numbers in ascending order.
QString delete_question(const QString &kind, QList<int> nums);

// The question box ("Deletion Confirmation", Delete and Cancel); the answer
// goes to `on_answer`, a code of 0 or below for Cancel, a close or a time-out.
void ask_delete(AppWin *appwin, const QString &kind, const QList<int> &nums,
                std::function<void(const MsgBoxResult &)> on_answer);
