#pragma once
// The tool selector of the fastening-sequence page: a combo box that offers
// the registered tools, the tool the loaded record names and every
// connected tool, follows connections while the page is shown, and bounds
// the page's reverse speed and reverse threshold torque by the chosen
// tool's spec (in the page's torque unit). It works on the page's widgets
// and field validator. GUI thread only; the store's tool lists are copied
// under its mutex.

#include "core/record.h"
#include "db/valuerange.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class InputValidator;
class QComboBox;
class QLabel;
class QLineEdit;

// A tool's limits in a page's torque unit: speeds in rpm, the torques
// converted from N.m and rounded to the unit's decimals.
struct ToolLimits
{
    ValueRange sp;
    double min_tor = 0;
    double max_tor = 0;
    int unit = 1;
};

class SeqToolSel : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *COLOR_NO_TOOL = "#888";
    static constexpr const char *COLOR_REG_TOOL = "#673FBA";
    static constexpr const char *COLOR_SEL_REG_TOOL = "#371FDA";
    static constexpr const char *COLOR_SEL_TOOL = "#7A942E";

    struct Entry
    {
        int pos = 0;               // registered position 1 to 10; 0: not registered
        QString name;              // shown name
        std::optional<QString> ip; // connection id while connected
        bool sel = false;          // the tool the loaded record names
    };

    struct Widgets
    {
        QComboBox *cbxTool = nullptr;
        QLabel *lbConnSt = nullptr;
        QLineEdit *leRevSp = nullptr;
        QLabel *lbRevSpUnit = nullptr;
        QLineEdit *leRevThresTor = nullptr;
        QLabel *lbRevThresTor = nullptr;
        QLabel *lbRevSp = nullptr;
    };

    // data_ready: the page's flag; the handlers do nothing while it is false.
    SeqToolSel(const Widgets &wx, InputValidator *validator, std::function<bool()> data_ready,
               QObject *parent = nullptr);

    // At build: the combo, leRevSp and leRevThresTor become validator fields.
    void setup_fields();
    // At load, before the fields are filled; update: the record is a stored
    // fastening sequence, whose tool is kept in the list.
    void load_inventory(const Record &rec, bool update, int page_unit);
    // While the fields are filled: chooses the record's tool, applies its
    // limits and the connection look.
    void select_tool(const std::optional<QString> &sn);
    void on_tool_select_changed(int index);
    void on_tool_conn_changed(bool connected, const Record &auth);
    QString fent_tool_conn_state() const;
    // Item 0, the state label and the speed limit's text in the new language.
    void retranslate();
    // On hide.
    void clear();

    // The chosen tool (none for "Not specified") and its shown name.
    std::optional<QString> chosen_sn() const;
    std::optional<QString> chosen_name() const;

    const QMap<QString, Entry> &tool_inv() const { return m_tool_inv; }
    const QList<std::optional<QString>> &tool_sns() const { return m_tool_sns; }
    const std::optional<QString> &curr_tool_sn() const { return m_curr_tool_sn; }
    const std::optional<QString> &lost_tool_sn() const { return m_lost_tool_sn; }
    const ValueRange &curr_sp_rng() const { return m_curr_sp_rng; }
    const ValueRange &curr_tor_rng() const { return m_curr_tor_rng; }
    int curr_tor_unit() const { return m_curr_tor_unit; }

    // The limits of a tool's spec (a registered tool's system block, else its
    // stored spec), or the defaults (def_tor_nm in N.m) without a tool or a
    // spec; an invalid unit counts as N.m.
    static ToolLimits tool_limits(const std::optional<QString> &sn, int unit,
                                  const ValueRange &def_sp, const ValueRange &def_tor_nm);

    // "#<pos> <name> (<ip>)" without the parts an entry lacks.
    static QString make_tool_selitem_texts(const Entry &e);

private:
    void setup_tool_relatives();
    void update_tool_conn_relatives();
    void set_item(int index, const Entry &e);
    void remove_entry(const QString &sn);
    int index_of(const QString &sn) const;

    Widgets m_wx;
    InputValidator *m_validator;
    std::function<bool()> m_data_ready;
    // Ordered as the combo's items after item 0 (insertion order).
    QMap<QString, Entry> m_tool_inv;
    QList<std::optional<QString>> m_tool_sns;
    std::optional<QString> m_curr_tool_sn;
    std::optional<QString> m_lost_tool_sn;
    ValueRange m_curr_sp_rng{qint64(0), qint64(0)};
    ValueRange m_curr_tor_rng{0.0, 0.0, 3};
    int m_curr_tor_unit = -1;
};
