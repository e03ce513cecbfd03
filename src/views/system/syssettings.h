#pragma once
// The system settings page: the station's own settings, the single row of
// the device table (id, name, curve keep days, disk warning, tool server
// port, language, torque unit, sample rate, OK colours, and two hidden
// switches written back as loaded). Every show loads the stored row; Save
// is enabled while no field is invalid and something was changed since the
// load (an edit undone by hand still counts). A new port is asked about
// first. The facade stores the record, switches the language and moves the
// tool server; a change it could not make keeps the form as typed, with
// Save enabled. GUI thread only.

#include "ui_syssettings.h"

#include "core/record.h"
#include "qtx/msgbox.h"
#include "views/frame/basepage.h"
#include "views/frame/inputvalidator.h"

#include <optional>

class FormWatcher;

class SysSettings : public BasePage, public Ui_SysSettings
{
    Q_OBJECT

public:
    explicit SysSettings(AppWin *appwin, QWidget *parent = nullptr);

    InputValidator *validator() const { return m_validator; }
    FormWatcher *watcher() const { return m_watcher; }

    // The record the form shows, the twelve columns in the device table's
    // order.
    Record form_rec() const;
    void update_save_button();
    void on_save_clicked();
    // Saves; with a question's answer only when it is Confirm.
    void save_rec(const std::optional<MsgBoxResult> &answer = std::nullopt);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void on_hidden() override;

private:
    void setup_fields(const Record &dev);

    InputValidator *m_validator = nullptr;
    FormWatcher *m_watcher = nullptr;
};
