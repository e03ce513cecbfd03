#pragma once
// A window-modal dialog that asks for one line of text: a label, a line edit
// and the buttons Done and Cancel. The owner sets its glossary keys and
// hooks after constructing it and listens to its two signals; every text
// comes from the glossary. Done starts disabled: the owner enables it in
// on_input_changed. GUI thread only.

#include "ui_lineinput.h"
#include "views/frame/basedialog.h"

#include <QString>

#include <functional>
#include <optional>

class LineInput : public BaseDialog, public Ui_LineInput
{
    Q_OBJECT

public:
    // Why the dialog closed.
    static constexpr int CLOSE_BY_WINDOW = 0;
    static constexpr int CLOSE_CANCEL = 1;
    static constexpr int CLOSE_DONE = 2;

    explicit LineInput(AppWin *appwin);

    QString title_ent = QStringLiteral(" ");
    QString label_ent;
    QString placeholder_ent;
    QString done_ent = QStringLiteral("DONE");
    QString cancel_ent = QStringLiteral("CANCEL");
    // Put into the line edit at every showing; none keeps the text.
    std::optional<QString> exp_text;
    // Once, after the form is built (validators, length, size).
    std::function<void(LineInput &)> init_self_ex;
    // After the texts are set, at build and after each language change.
    std::function<void(LineInput &)> retranslate_self_ex;
    // On every text change.
    std::function<void(LineInput &, const QString &)> on_input_changed;
    // May veto Done or Cancel by returning false.
    std::function<bool(LineInput &)> on_done;
    std::function<bool(LineInput &)> on_cancel;

    int close_mode() const { return m_close_mode; }

signals:
    void signal_done(const QString &text);
    void signal_close(int close_mode);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void expose_self() override;
    void hideEvent(QHideEvent *event) override;

private:
    void on_done_clicked();
    void on_cancel_clicked();

    int m_close_mode = CLOSE_BY_WINDOW;
};
