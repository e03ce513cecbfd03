/*
 * Supplies the message-sequence editor's own parts on top of SpecSeqPage. fill_more rebuilds the
 * image list from the environment's folder, loads the stored text and selects the stored image;
 * each selection change previews the entry through image_path, which yields a path only for a name
 * that stays inside the folder; save_more writes the text and image name back into the record. The
 * list must be rebuilt before the selection is set, because the stored name may be an entry the
 * folder lacks.
 */
#include "views/jobs/msgconf.h"

#include "core/debug.h"
#include "core/env.h"
#include "core/hostutils.h"
#include "core/lang.h"
#include "core/safepath.h"
#include "core/textlit.h"

#include <QDir>

namespace {

QString msgconf_folder()
{
    // Without an environment the folder is empty, so image_names offers nothing and image_path
    // refuses every name.
    return has_env() ? env().DPO_SEQ_IMGS : QString();
}

// Stored names are matched without regard to case where the file system
// ignores it.
Qt::CaseSensitivity msgconf_name_case()
{
    // Case is ignored only when the environment names the win32 platform.
    return has_env() && env().platform == S("win32") ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

} // namespace

MsgConf::MsgConf(AppWin *appwin, QWidget *parent)
    : SpecSeqPage(appwin, SeqType::SEQ_TYPE_MSG, "msgconf", parent)
{
}

QssSheet MsgConf::style_sheet()
{
    QssSheet s = QssSheet::conf_base();
    s.drop({S("QRadioButton"), S("QRadioButton:disabled"), S("QRadioButton::indicator"),
            S("QRadioButton::indicator:checked"), S("QRadioButton::indicator:disabled")})
        .replace(S("QScrollBar:vertical"), S("width:28px;background:#eee;"))
        .replace(S("QScrollBar:horizontal"), S("height:28px;background:#eee;"))
        .insert_after(S("QLineEdit:disabled"),
                      {{S("QPlainTextEdit"), S("color:#000;background-color:#fff;padding:3px "
                                               "7px;border-radius:7px;border:2px solid #888;")},
                       {S("QPlainTextEdit:disabled"), S("color:#666;background-color:#aaa;")}})
        .move_after(S("QPlainTextEdit:disabled"),
                    {S("QScrollBar:vertical"), S("QScrollBar:horizontal")})
        .insert_after(S("QScrollBar:horizontal"),
                      {{S("ScaledImageLabel"),
                        S("background-color:#181818;border:2px solid #888;border-radius:7px;")}});
    return s;
}

QStringList MsgConf::image_names(const QString &folder)
{
    QStringList names;
    if (folder.isEmpty()) return names;
    // Names whose length, as the text editor counts it, exceeds the end of the image-name range
    // are left out.
    const int longest = int(RNG_IMGMSG_FN.end().toLongLong());
    for (const QString &n : list_file_with_exts(folder, {S(".jpg"), S(".jpeg"), S(".png")}))
        if (LimitedTextEdit::text_length(n) <= longest) names.append(n);
    return names;
}

std::optional<QString> MsgConf::image_path(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty() || name == S(".") || name == S(".."))
        return std::nullopt;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) return std::nullopt;
    const QString path = QDir(folder).filePath(name);
    // Beyond the character checks, the joined path must lie under the folder and must not resolve
    // to the folder itself.
    if (!path_is_under(folder, path) || QDir::cleanPath(path) == QDir::cleanPath(folder))
        return std::nullopt;
    return path;
}

void MsgConf::setup_ui()
{
    // The sheet reaches every child the form makes after it.
    setStyleSheet(style_sheet().text());
    setupUi(this);
    wxFooter->setAttribute(Qt::WA_StyledBackground);
    // The preview starts empty until an entry is selected.
    lbImgFrame->set_image();
    bind({wxMainForm, lbJobNameVal, lbSeqId, lbSeqIdVal, lbSeqName, lbTime, leSeqName, leTime,
          btnSave, btnClose});
}

void MsgConf::retranslate_self()
{
    lbJobName->setText(fent(S("JOB_NAME")));
    lbSeqId->setText(fent(S("SEQX_ID")));
    lbSeqName->setText(fent(S("SEQX_NAME")));
    lbTime->setText(fent(S("MSG_DELAY")));
    lbTimeUnit->setText(fent(S("TM_SEC")));
    lbMsg->setText(fent(S("TEXT_MSG")));
    lbImg->setText(fent(S("IMG_MSG")));
    btnClose->setText(fent(S("CLOSE")));
    retranslate_mode();
}

std::optional<WatchTable> MsgConf::watching() const
{
    return merge_watching(base_watching_classes(), striped_plaintextedit_watching());
}

void MsgConf::init_more()
{
    // The message editor's limit is the end of the text-message range.
    teMsg->reset(int(RNG_TXTMSG.end().toLongLong()));
    // Connected once; every index change, including the -1 that clearing the list emits and the
    // setCurrentIndex in fill_more, reaches load_image.
    connect(cbxImg, &QComboBox::currentIndexChanged, this, &MsgConf::load_image);
}

void MsgConf::fill_more()
{
    const QString stored = rec().value(S("image_message")).toString();
    load_img_files(stored);
    // The restore point is the text before the load; a stored text longer
    // than the limit (a damaged row) shows cut rather than being refused.
    teMsg->reset();
    teMsg->setPlainText(
        LimitedTextEdit::cut_text(rec().value(S("text_message")).toString(), teMsg->max_length()));
    teMsg->reset();
    // Index 0 is the empty entry; the search starts at 1 and also finds a stored name missing from
    // the folder, which load_img_files put at index 1.
    int idx = 0;
    if (!stored.isEmpty()) {
        for (int i = 1; i < cbxImg->count(); ++i)
            if (cbxImg->itemText(i).compare(stored, msgconf_name_case()) == 0) {
                idx = i;
                break;
            }
    }
    // Rebuilding the list showed the empty entry's preview; another entry
    // shows its own as it becomes current.
    cbxImg->setCurrentIndex(idx);
}

void MsgConf::load_img_files(const QString &stored)
{
    const QStringList names = image_names(msgconf_folder());
    cbxImg->clear();
    cbxImg->addItem(QString());
    // A stored name the folder lacks stays visible and selectable.
    if (!stored.isEmpty() && !names.contains(stored, msgconf_name_case())) cbxImg->addItem(stored);
    cbxImg->addItems(names);
}

void MsgConf::load_image(int index)
{
    // Index 0 and the -1 of a cleared list both mean no image.
    const QString name = index > 0 ? cbxImg->itemText(index) : QString();
    if (name.isEmpty()) {
        lbImgFrame->set_image();
        return;
    }
    const std::optional<QString> path = image_path(msgconf_folder(), name);
    if (!path) {
        peekwarn("sequence image name refused:", name);
        lbImgFrame->set_image();
        return;
    }
    lbImgFrame->set_image(*path);
}

void MsgConf::save_more(Record &rec) const
{
    // Surrounding blanks are trimmed off the text; the empty entry stores an empty image name.
    rec.insert(S("text_message"), teMsg->toPlainText().trimmed());
    rec.insert(S("image_message"), cbxImg->currentIndex() > 0 ? cbxImg->currentText() : QString());
}
