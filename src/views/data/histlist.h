#pragma once
// The history page: the latest stored results of the current year, newest
// first by storing order, filtered to all, OK or NG results, in a table whose
// optional columns follow the history field switches. While shown, every
// stored result (re-sent ones too) is inserted at once and the oldest row
// leaves when a hundred are held. A row stored with a curve opens the static
// curve page, whose Close hands back the row and the scroll position. The
// page only reads stored data. GUI thread only.

#include "core/record.h"
#include "ui_histlist.h"
#include "views/data/histcols.h"
#include "views/frame/basepage.h"

#include <QHash>
#include <QList>
#include <QVariant>
#include <QVariantList>

#include <deque>

class XTable;

class HistList : public BasePage, public Ui_HistList
{
    Q_OBJECT

public:
    explicit HistList(AppWin *appwin, QWidget *parent = nullptr);
    ~HistList() override;

    XTable *tbRecs() const { return m_tbRecs; }
    // Serials of the rows held, newest first.
    const std::deque<qint64> &dsns() const { return m_dsns; }
    // The rows held that have a curve, by serial.
    const QHash<qint64, QVariantList> &crecs() const { return m_crecs; }

    // Reloads the rows for filter `idx`; with `clear_first` the table is
    // emptied first (a change of filter); `dat` is the curve page's result
    // map, whose row is made current again.
    void on_sel_st_changed(int idx, bool clear_first = true, const QVariant &dat = {});
    void on_fasn_data_stored(const Record &rec);
    void on_curve_clicked();
    void on_open_clicked();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;
    void on_hidden() override;

private:
    void init_rec_rows(const QList<QVariantList> &recs);
    void fill_row(int row, const QVariantList &rec);
    // The cells of a stored row, by column.
    static QList<HistCell> row_cells(const QVariantList &rec);
    void set_orgs(int row, const QList<HistCell> &cells);
    void on_currow_changed(int r, int c, int old_r, int old_c);
    void on_row_dblclicked(int r, int c);
    void after_sorting();
    void scroll_to_currow();
    void update_curve_button();
    void apply_field_switches();
    void retranslate_cells();
    // The serial of a table row, or -1.
    qint64 row_sn(int row) const;

    XTable *m_tbRecs = nullptr;
    std::deque<qint64> m_dsns;
    QHash<qint64, QVariantList> m_crecs;
};
