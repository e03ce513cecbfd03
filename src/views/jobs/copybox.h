#pragma once
// The copy dialog: copies the current configuration job, sequence or step
// into a new record of the same kind under a new id (a job: a free id the
// user picks; a sequence or step: the next ordinal in the first free slot)
// and a name the user may change. The main window makes one at start and
// opens it for each copy. A copy that the facade refuses or that fails keeps
// the dialog open. GUI thread only.

#include "ui_copybox.h"
#include "views/frame/basedialog.h"

#include <QString>

class InputValidator;

class CopyBox : public BaseDialog, public Ui_CopyBox
{
    Q_OBJECT

public:
    explicit CopyBox(AppWin *appwin);

    // work: "job", "seq" or "step". Shows the dialog window-modal and
    // returns at once.
    void open(const QString &work);
    // Opens again for the kind of the last open.
    void open() override { open(m_work); }

    const QString &work() const { return m_work; }
    // The new record's id (job id or ordinal) and, for a sequence or step,
    // its slot.
    int work_id() const { return m_work_id; }
    int work_recid() const { return m_work_recid; }
    InputValidator *validator() const { return m_validator; }

    // Runs the copy of the current kind (the Copy button).
    void copy();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void expose_self() override;

private:
    // The kind's text with vname (and vid, unit, ps) of the kind preset.
    QString wfent(const QString &key) const;
    void on_curr_toid_changed(int index);
    void update_copy_button();
    void set_default_name(const char *patn);

    QString m_work;
    QString m_ent_sub2 = QStringLiteral("JOB_NAME");
    int m_work_id = 0;
    int m_work_recid = 0;
    InputValidator *m_validator = nullptr;
};
