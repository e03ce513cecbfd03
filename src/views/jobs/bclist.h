#pragma once
// The barcode page: every barcode rule in a table, and below it an editor
// of one rule: its text with the mask window (From, Count) drawn in the
// text, its mode, its job and, in switch mode, its sequence. A scanner burst
// or a barcode that a connected tool reports while the page is shown finds
// the rule of that text or starts a new one; a burst changes nothing else
// that the user set, wherever the focus was. The page saves and deletes
// through the facade, and the editor's phases live in BcEditState.
// GUI thread only.

#include "core/record.h"
#include "ui_bclist.h"
#include "views/frame/basepage.h"
#include "views/jobs/bceditstate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class BarcodeFilter;
class CurbHighlighter;
class InputValidator;
class XTable;
struct MsgBoxResult;
struct SynInfo;

// New rules cannot take switch mode; stored ones keep it.
inline constexpr bool NO_SW_JOBSEQ = true;

class BcList : public BasePage, public Ui_BcList
{
    Q_OBJECT

public:
    // Column order with switch mode off for new rules.
    enum Col { COL_BC, COL_OFS, COL_LEN, COL_MODE, COL_DUMMY, COL_SEQ, COL_JOB };

    explicit BcList(AppWin *appwin, QWidget *parent = nullptr);
    ~BcList() override;

    XTable *table() const { return m_tbBc; }
    InputValidator *validator() const { return m_validator; }
    CurbHighlighter *highlighter() const { return m_hl; }
    BarcodeFilter *barcode_filter() const { return m_filter; }
    const BcEditState &edit_state() const { return m_st; }
    const QList<qint64> &sel_jobids() const { return m_sel_jobids; }

    // What a scan, a click or a button does.
    void on_bc_read(const QString &text);
    void on_save();
    void on_delete();
    void clear_bc_editor();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;

private:
    // What the user sets on the page, as a scan must leave it: the editor
    // text, From and Count as typed, the selectors and the current row.
    struct Inputs
    {
        QString text;
        QString from;
        QString count;
        int mode = -1;
        int job = -1;
        int seq = -1;
        int row = -1;
        bool operator==(const Inputs &) const = default;
    };
    Inputs inputs() const;
    void on_scanned(const QString &code);
    void put_back(const Inputs &before);
    void on_bc_text_changed();
    bool validate_bc(QString *tip_key) const;
    void apply_fields(const BcEditState::Fields &f);
    void on_ofs_changed();
    void on_len_changed();
    void fit_bc_editor();
    std::optional<int> field_value(QLineEdit *le, int max) const;
    void select_bc_row(const QString &text);
    void refresh_bc_editor(const QString &text);
    void on_currow_changed(int row, int col, int prow, int pcol);
    void load_bc_config(const Record &rec);
    void on_mode_changed();
    void on_sel_job_changed();
    void load_sel_jobs();
    void setup_sel_jobs(std::optional<int> selidx);
    void load_sel_seqs();
    void update_seqsel_usable();
    void update_edit_mode();
    void update_save_button();
    void update_del_btn();
    void update_cnt();
    void rebuild_used_jids();
    void on_delete_confirmed(const MsgBoxResult &res);
    void on_synmsg(const QString &sn, const std::optional<QString> &bc);
    void set_row(int row, const Record &rec);
    bool sw_mode() const;
    std::optional<qint64> sel_job() const;
    std::optional<qint64> sel_seq() const;
    std::optional<Record> editor_rec() const;

    XTable *m_tbBc = nullptr;
    InputValidator *m_validator = nullptr;
    CurbHighlighter *m_hl = nullptr;
    BarcodeFilter *m_filter = nullptr;
    BcEditState m_st;
    // The inputs before the key that may have started the scan now coming.
    std::optional<Inputs> m_before_scan;
    BcEditState::JobSets m_used;
    QList<qint64> m_sel_jobids;
    QList<Record> m_sel_seqs;
    int m_from_max = BcEditState::MAX_TEXT;
    int m_count_max = BcEditState::MAX_TEXT;
    // The editor's height for a text of one line, from the form.
    int m_bc_line_height = 0;
    QString m_bc_tip_ent;
    QStringList m_del_bcs;
    QList<int> m_del_nums;
};
