#pragma once
// The configuration page: Export copies the live configuration database
// under a name of the user's choice into the export folder's config folder;
// Import takes a configuration copy, examined as soon as it is chosen; Reset
// goes back to the defaults. Import and Reset ask first, delete the backups
// older than 30 days, back the live database up beside it, and restart the
// station: the database is replaced or deleted only once every connection
// to it has closed. Every show starts a fresh visit (the default export
// name, no import file, nothing pending). GUI thread only.

#include "ui_confdata.h"
#include "views/frame/basepage.h"

#include <QString>

#include <functional>
#include <optional>

struct MsgBoxResult;

class ConfData : public BasePage, public Ui_ConfData
{
    Q_OBJECT

public:
    explicit ConfData(AppWin *appwin, QWidget *parent = nullptr);

    const QString &cin_info() const { return m_cin_info; }
    const std::optional<QString> &cin_ver() const { return m_cin_ver; }
    bool cin_err() const { return m_cin_err; }
    bool restart_pending() const { return bool(m_restart_req); }

    void on_cout_file_changed(const QString &text);
    void on_conf_export();
    void on_open_file_dialog();
    void on_cin_file_changed(const QString &text);
    void on_conf_import();
    void on_conf_reset();
    void on_conf_act_ask(const MsgBoxResult &result);
    void restart_app();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;

private:
    void update_cin_info(bool err);
    void do_conf_act_warn();
    QString act_key_text() const;

    QString m_dbver;
    QString m_cin_info;
    std::optional<QString> m_cin_ver;
    bool m_cin_err = false;
    int m_cin_ftype = 0;
    bool m_act_reset = false;
    QString m_act_key; // IMPORT or RESET: rendered in the language of each box
    std::function<void()> m_restart_req;
};
