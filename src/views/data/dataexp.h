#pragma once
// The record export page: a date range of one year and a format (CSV or
// ZIP); Count counts the stored results of the range in a pool task, and
// once it found some, Export writes them in a second task while the spinner
// shows the progress. Results stored after the count are exported too: the
// progress is taken against the rows the export itself found, and the
// journal names the rows written. The range always lies within one year (the yearly
// database of the start date holds it all): moving one date pulls the other
// along. Only the answer of the latest count still awaited is taken; a hide
// abandons it. GUI thread only.

#include "ui_dataexp.h"
#include "views/frame/basepage.h"

#include <QDate>
#include <QString>
#include <QStringList>

class TaskContext;
struct TaskError;

class DataExp : public BasePage, public Ui_DataExp
{
    Q_OBJECT

public:
    static constexpr int FMT_CSV = 0;
    static constexpr int FMT_ZIP = 1;
    static const QStringList FMTS;
    static const QStringList FMT_VALS;

    explicit DataExp(AppWin *appwin, QWidget *parent = nullptr);

    // The first day either date may take: 1 January of the oldest yearly
    // database named in `names` (file names matching "data20??.db"), or of
    // `today`'s year when there is none or a name holds no four-digit year.
    static QDate min_date_of(const QStringList &names, const QDate &today);

    qint64 rec_cnt() const { return m_rec_cnt; }
    bool querying() const { return !m_querying.isEmpty(); }
    qint64 query_sess() const { return m_query_sess; }
    QDate min_date() const { return m_min_date; }
    QDate max_date() const { return m_max_date; }

    void on_start_date_changed(const QDate &date);
    void on_end_date_changed(const QDate &date);
    void on_rec_count();
    void on_rec_export();
    void on_close_clicked();
    void on_rec_count_finished(qint64 sess, qint64 n);
    void on_rec_count_error(qint64 sess, const TaskError &err);
    void on_exporting_count(qint64 rows, qint64 total);
    void on_rec_export_finished(const QString &path);
    void on_rec_export_error(const TaskError &err);
    void update_dout_cnt();

signals:
    // Rows exported so far, and the rows the export writes in all; emitted
    // from the export's pool thread.
    void exporting_count(qint64 rows, qint64 total);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void retranslate_always() override;
    void init_self() override;
    void update_data() override;
    void on_hidden() override;

private:
    QString fmt_val() const;

    TaskContext *m_tasks;
    qint64 m_rec_cnt = 0;
    QString m_querying; // the glossary key shown while a count runs
    qint64 m_query_sess = 0;
    QDate m_min_date, m_max_date;
    // The range and format of the running export and the rows it wrote so
    // far, for the journal's end line.
    QDate m_exp_sd, m_exp_ed;
    QString m_exp_fmt;
    qint64 m_exp_rows = 0;
};
