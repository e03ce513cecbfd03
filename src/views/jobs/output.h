#pragma once
// The output-pin page: the station's 11 output pins, one row each with its
// number, a square-wave sign, the event that drives the pin and its wave-on
// time, beside a tool list and a job list. It reads the pins the store
// loaded at start-up and writes nothing: no store operation writes the pin
// table yet, so Save stays disabled while the change watcher still follows
// every edit. The setup tabs keep its tab disabled. GUI thread only.

#include "ui_output.h"
#include "views/frame/basepage.h"
#include "views/frame/confqss.h"
#include "views/frame/inputvalidator.h"

#include <QList>

class FormWatcher;
class QComboBox;
class QLineEdit;

class Output : public BasePage, public Ui_Output
{
    Q_OBJECT

public:
    explicit Output(AppWin *appwin, QWidget *parent = nullptr);

    // The configuration base without radio buttons and header divider, with
    // maximum heights for labels, combo boxes and line edits.
    static QssSheet style_sheet();
    // The text of a stored event number: its glossary text, "EVT_<n>" for a
    // number that names no event.
    static QString event_text(qint64 event);

    // Pin order (index pin - 1).
    const QList<QComboBox *> &event_boxes() const { return m_events; }
    const QList<QLineEdit *> &time_fields() const { return m_times; }
    const QList<QComboBox *> &tool_boxes() const { return m_tools; }
    const QList<QComboBox *> &job_boxes() const { return m_jobs; }
    FormWatcher *watcher() const { return m_watcher; }

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void on_hidden() override;

private:
    void update_save_button(const FieldMask &alteration = {});

    QList<QComboBox *> m_events, m_tools, m_jobs;
    QList<QLineEdit *> m_times;
    InputValidator *m_validator = nullptr;
    FormWatcher *m_watcher = nullptr;
};
