#pragma once
// The tool image information dialog: one tool image (the file name, the
// spec of the tool it came from) and either the checker's findings or, for
// an image without findings, a tree of its 28 job blocks with their
// sequences and steps. It only shows; it changes nothing. Made once by the
// tool register tab and opened window-modal after set_timg; the tree's
// collapsed mode and the last selected position survive closing and the
// change to another image. GUI thread only.

#include "toolimg/tool_img.h"
#include "ui_toolimginfo.h"
#include "views/frame/basedialog.h"

#include <QString>

#include <array>
#include <optional>

class QTreeWidgetItem;

class ToolImgInfo : public BaseDialog, public Ui_ToolImgInfo
{
    Q_OBJECT

public:
    // A tree position: job block 1..28, sequence and step positions
    // 1-based, 0 for none.
    using JobPos = std::array<int, 3>;

    // Tree row colours by level, and the colours of the findings.
    static constexpr const char *COLOR_JOB = "#fff";
    static constexpr const char *COLOR_SEQ = "#aca";
    static constexpr const char *COLOR_STEP = "#a7c33c";
    static constexpr const char *COLOR_ERR_HEAD = "#ff0";
    static constexpr const char *COLOR_ERR_SEQ = "#89C4F4";
    static constexpr const char *COLOR_ERR_STEP = "#19B5FE";
    static constexpr const char *COLOR_ERR_MSG = "#f32";

    // `parent`: the window the dialog stays over (the register tab).
    ToolImgInfo(AppWin *appwin, QWidget *parent = nullptr);

    // The image shown at the next opening.
    void set_timg(const ToolImage &timg);
    const ToolImage &timg() const { return m_timg; }

    bool tree_collapsed() const { return m_tree_collapsed; }
    const std::optional<JobPos> &sel_jss() const { return m_sel_jss; }

    // The texts of a job row's fourth column: the barcode mode and the part
    // of the barcode the mask selects; empty without a barcode.
    static QString barcode_text(const Record &job);
    // A sequence row's fourth column.
    static QString seq_kind_text(const Record &seq);

    void on_collapse_clicked();
    void on_tree_select_changed(QTreeWidgetItem *current, QTreeWidgetItem *previous);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void expose_self() override;

private:
    void update_spec();
    void update_errs();
    void update_jobs();
    void update_collapse_button();
    void update_tree_collapsed();
    // The row of a remembered position, if the tree has it.
    QTreeWidgetItem *item_at(const JobPos &pos) const;
    QString job_label(int n) const;
    QString job_info(const Record &job) const;

    ToolImage m_timg;
    bool m_tree_collapsed = true;
    std::optional<JobPos> m_sel_jss;
};
