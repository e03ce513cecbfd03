/*
 * Hides the field tips, then opens a done box whose message follows the edit mode; its OK returns
 * to the sequence list.
 */
#include "views/jobs/seqsaved.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/msgbox.h"
#include "store/editmode.h"
#include "views/frame/appwin.h"
#include "views/frame/inputvalidator.h"

void show_seq_saved(AppWin *w, const std::optional<EditMode> &mode, InputValidator *validator)
{
    // No mode means an add; any mode other than Change counts as an update.
    const char *key = !mode                      ? "MSG_ADD_REC_DONE"
                      : mode == EditMode::Change ? "MSG_CHANGE_REC_DONE"
                                                 : "MSG_UPDATE_REC_DONE";
    validator->hide_tips();
    w->open_infobox(lang().glosvars().seq(S(key)), {}, 0,
                    [w](const MsgBoxResult &) { w->goto_seq_list_page(); });
}
