#pragma once
// What the delay-sequence and message-sequence editors share: the page
// argument (none: the current sequence; negative: a new one; an index: that
// sequence of the job), the three edit modes (add a sequence of the page's
// type, change a sequence of another type into one, update one of its own
// type) and their colours, the name and time fields with their checks, the
// Save rule (a new or changed sequence saves as loaded; an update needs an
// edit), the save through the facade with its information box, and Close.
// Each page adds its own form and fields. GUI thread only.

#include "core/record.h"
#include "store/recdefs.h"
#include "views/frame/basepage.h"
#include "views/frame/formwatcher.h"
#include "views/frame/inputvalidator.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class XLabel;
enum class EditMode;

class SpecSeqPage : public BasePage
{
    Q_OBJECT

public:
    // None while adding; Change or Update.
    std::optional<EditMode> editmode() const { return m_editmode; }
    std::optional<int> srctype() const { return m_srctype; }
    const Record &rec() const { return m_rec; }
    InputValidator *validator() const { return m_validator; }
    FormWatcher *watcher() const { return m_watcher; }
    SeqType seqtype() const { return m_seqtype; }

    // The Save button: stores the sequence through the facade; a refused
    // or failed write leaves the page and the store as they were.
    void on_save_clicked();

protected:
    // The common widgets of the page's form.
    struct Widgets
    {
        QWidget *form = nullptr;        // the body the watcher watches
        XLabel *lbJobNameVal = nullptr; // its own setText keeps the whole text
        QLabel *lbSeqId = nullptr;
        QLabel *lbSeqIdVal = nullptr;
        QLabel *lbSeqName = nullptr;
        QLabel *lbTime = nullptr;
        QLineEdit *leSeqName = nullptr;
        QLineEdit *leTime = nullptr;
        QPushButton *btnSave = nullptr;
        QPushButton *btnClose = nullptr;
    };

    // debug_name: the page's name in the debug console.
    SpecSeqPage(AppWin *appwin, SeqType seqtype, const char *debug_name, QWidget *parent);

    // Called by the page's setup_ui once its form is built.
    void bind(const Widgets &w) { m_w = w; }
    // The Save button's text by mode (empty before the first load) and the
    // colour of the sequence number.
    void retranslate_mode();

    void init_self() override;
    void update_data() override;
    void on_hidden() override;

    // The page's own fields, around the common ones.
    virtual std::optional<WatchTable> watching() const { return std::nullopt; }
    virtual void init_more() {}
    virtual void fill_more() {}
    virtual void save_more(Record &rec) const { Q_UNUSED(rec); }

private:
    void load_record();
    void fill_fields();
    void update_save_button(const FieldMask &alteration = {});
    void save();

    SeqType m_seqtype;
    const char *m_debug_name;
    Widgets m_w;
    bool m_loaded = false;
    std::optional<EditMode> m_editmode;
    std::optional<int> m_srctype;
    Record m_rec;
    InputValidator *m_validator = nullptr;
    FormWatcher *m_watcher = nullptr;
};
