/*
 * Renders the question that asks whether numbered rows should be deleted from the glossary and
 * opens it in a question box on the application window, with Delete and Cancel.
 */
#include "views/frame/deletebox.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/msgbox.h"
#include "tooldata/datautils.h"
#include "views/frame/appwin.h"

#include <algorithm>

QString delete_question(const QString &kind, QList<int> nums)
{
    // nums is taken by value, so sorting leaves the caller's list alone; 5, 1, 2 is rendered as 1,
    // 2, 5.
    std::sort(nums.begin(), nums.end());
    const GlosVars &gv = lang().glosvars();
    // One number uses its own message with only val. Any other count uses the plural message with
    // n as the count.
    if (nums.size() == 1)
        return gv.render(kind, S("MSG_DEL_REC_CONFIRM"), {{S("val"), nums.first()}});
    return gv.render(kind, S("MSG_DEL_N_REC_CONFIRM"),
                     {{S("n"), int(nums.size())}, {S("val"), nums_repr(nums)}});
}

void ask_delete(AppWin *appwin, const QString &kind, const QList<int> &nums,
                std::function<void(const MsgBoxResult &)> on_answer)
{
    MsgBoxOpts o;
    o.mode = QString(MB_QUES);
    o.result_cb = std::move(on_answer);
    appwin->open_msgbox(delete_question(kind, nums), fent(S("MSG_DEL_CONFIRM")),
                        {MBB_DELETE, MBB_CANCEL}, o);
}
