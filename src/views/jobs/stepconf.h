#pragma once
// The fastening-step editor: adds a step to the current fastening sequence
// or edits one of its steps. Every torque is shown, entered and saved in the
// device's torque unit, whatever unit the step was stored in. Each field is
// held against its range: the speeds and torques against the limits of the
// sequence's tool, the rest against the fields they follow (target, window,
// high and low limits), derived again whenever such a field or a mode
// changes. The mode controls decide which fields are enabled and which
// columns the save writes; the columns of modes not in use, and the hidden
// advanced settings, keep their loaded values. It is a standing page of the
// main window: every show loads afresh from the store (the page argument
// names the step, -1 a new one), a save goes through the facade and returns
// to the sequence list, and a save the facade refuses or that fails keeps
// the page as it is. GUI thread only.

#include "core/record.h"
#include "store/recdefs.h"
#include "ui_stepconf.h"
#include "views/frame/basepage.h"
#include "views/frame/inputvalidator.h"
#include "views/frame/stepranges.h"

#include <QHash>
#include <QList>

class FormWatcher;

class StepConf : public BasePage, public Ui_StepConf
{
    Q_OBJECT

public:
    explicit StepConf(AppWin *appwin, QWidget *parent = nullptr);

    const Record &rec() const { return m_rec; }
    bool editmode() const { return m_editmode; }
    int curr_tar_type() const { return m_curr_tar_type; }
    int last_thres_mode() const { return m_last_thres_mode; }
    const StepRanges &ranges() const { return m_ranges; }
    InputValidator *validator() const { return m_validator; }

    void on_save_clicked();
    void on_close_clicked();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void on_hidden() override;

private:
    // ---- Loading and saving (stepconf.cpp)
    bool load_record();
    void update_edit_mode();
    void setup_tool_spec();
    void setup_fields();
    void derive_loaded_ranges();
    // The mended load: each enabled field is checked against the ranges of
    // this step, and a disabled or hidden one is left unmarked.
    void recheck_loaded_fields();
    void update_save_button();
    Record collect_rec() const;
    void register_fields();
    void refuse_load(const QString &msg);

    // ---- Ranges (stepconf_ranges.cpp)
    StepSrc src(QLineEdit *le) const;
    bool tor_target() const;
    bool window() const;
    bool stop_on() const;
    // The modes the boxes show; none while a box has no choice.
    std::optional<ThresMode> thres_mode() const;
    std::optional<DsMode> ds_mode() const;
    // Sets a field's range and filter (and the text that names an invalid
    // source) and checks the field.
    void apply_range(QLineEdit *le, const DerivedRange &d, bool check = true);
    void revalidate(QLineEdit *le);
    void clear_mark(QWidget *le);
    void setup_joint_offset();
    void setup_tor_win_pct();
    void setup_ang_win_pct();
    void setup_hilo_torques();
    void setup_hilo_angles();
    void setup_thres_torque();
    void setup_ds_torque();
    void setup_thres_angle();
    // The three fields that hang on the target or the torque window's top.
    void setup_offset_dependants();
    QString on_hilo_torque_check(bool high, const QString &text, bool invalid);
    QString on_hilo_angle_check(bool high, const QString &text, bool invalid);
    void on_tar_tor_changed(const QString &text);
    void on_tar_ang_changed(const QString &text);
    void on_win_tor_changed();
    void on_win_tor_pct_changed();
    void on_win_ang_changed();
    void on_win_ang_pct_changed();
    void on_hi_tor_changed();
    void on_hi_ang_changed();

    // ---- Modes (stepconf_modes.cpp)
    void update_target_rel_wxs();
    void update_win_hilo_wxs();
    void update_thres_mode_wxs();
    void update_ds_mode_wxs();
    void update_adv_mode_wxs();
    // Enables a field with its labels; a field it disables whose text its
    // filter or range does not accept gets `fallback` first.
    void enable_field(QWidget *wx, bool enable, const QString &fallback = {});
    QString rec_text(const char *col) const;
    bool accepts(QLineEdit *le) const;
    void on_target_changed(int idx);
    void on_mon_win_toggled(bool checked);
    void on_over_angle_stop_changed(int idx);
    void on_thres_mode_changed(int idx);
    void on_ds_mode_changed(int idx);
    void on_adv_mode_changed(int idx);
    // The guard of a mode change: taken when free, released by its taker.
    bool take_guard(QWidget *taker);
    void close_mode_change(bool target_order);

    Record m_rec;
    bool m_editmode = false;
    int m_curr_tor_unit = -1;
    int m_curr_tar_type = 0;
    int m_last_thres_mode = -1;
    StepRanges m_ranges;
    // The control whose change is being applied; its edits derive the joint
    // offset and the threshold and downshift torques once, at its end.
    QWidget *m_setup_joint_offset_wx = nullptr;
    // Checks made while re-translating run silently.
    bool m_quiet = false;
    InputValidator *m_validator = nullptr;
    FormWatcher *m_watcher = nullptr;
    // The labels that follow each field's enabled state.
    QHash<QWidget *, QList<QWidget *>> m_field_labels;
};
