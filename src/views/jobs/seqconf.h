#pragma once
// The fastening-sequence page: adds a fastening sequence to the job being
// configured, changes a sequence of another type into one, or updates a
// stored one. Every field is checked against its range, the reverse speed
// and threshold torque against the chosen tool's limits (the tool
// selector), and the two angles against each other. It loads from the
// store on every show (the page argument chooses the sequence) and saves
// through the facade, then returns to the sequence list; a save the facade
// refuses or that fails keeps the page as it is. Hiding it drops unsaved
// input and gives the sequence type in force back. GUI thread only.

#include "core/record.h"
#include "ui_seqconf.h"
#include "views/frame/basepage.h"
#include "views/frame/inputvalidator.h"

#include <optional>

class FormWatcher;
class SeqToolSel;
enum class EditMode;

class SeqConf : public BasePage, public Ui_SeqConf
{
    Q_OBJECT

public:
    explicit SeqConf(AppWin *appwin, QWidget *parent = nullptr);

    // None while adding; Change or Update.
    std::optional<EditMode> editmode() const { return m_editmode; }
    std::optional<int> srctype() const { return m_srctype; }
    const Record &rec() const { return m_rec; }
    SeqToolSel *toolsel() const { return m_toolsel; }
    InputValidator *validator() const { return m_validator; }

    // The Save button: asks first when no tool is chosen.
    void on_save_clicked();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;
    void on_hidden() override;

private:
    void load_record();
    void apply_mode();
    void fill_fields();
    void save();
    void update_save_button(const FieldMask &alteration = {});
    QString check_angles(bool high, const QString &text, bool invalid);
    void on_tmnotif_select_changed(int index);
    void on_revcnt_select_changed(int index);
    void on_seqok_off_toggled(bool off);
    // Enables a group; a field it disables gets the loaded value back when
    // its text is not a value in range.
    void enable_group(const QList<QWidget *> &group, QLineEdit *le, const QString &loaded,
                      bool enable);
    QString loaded_text(const char *col) const;

    std::optional<EditMode> m_editmode;
    std::optional<int> m_srctype;
    Record m_rec;
    InputValidator *m_validator = nullptr;
    FormWatcher *m_watcher = nullptr;
    SeqToolSel *m_toolsel = nullptr;
};
