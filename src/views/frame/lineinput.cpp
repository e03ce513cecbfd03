/*
 * Fills the one-line dialog's texts from glossary keys, wires its buttons and line edit to the
 * owner's hooks, and reports how it closed through signal_done or signal_close.
 */
#include "views/frame/lineinput.h"

#include "core/lang.h"

#include <QHideEvent>

LineInput::LineInput(AppWin *appwin) : BaseDialog(appwin) {}

void LineInput::setup_ui()
{
    setupUi(this);
}

void LineInput::retranslate_self()
{
    setWindowTitle(fent(title_ent));
    lbInp->setText(fent(label_ent));
    leInp->setPlaceholderText(fent(placeholder_ent));
    btnDone->setText(fent(done_ent));
    btnCancel->setText(fent(cancel_ent));
    if (retranslate_self_ex) retranslate_self_ex(*this);
}

void LineInput::init_self()
{
    btnDone->setEnabled(false);
    connect(btnCancel, &QPushButton::clicked, this, &LineInput::on_cancel_clicked);
    connect(btnDone, &QPushButton::clicked, this, &LineInput::on_done_clicked);
    connect(leInp, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (on_input_changed) on_input_changed(*this, text);
    });
    if (init_self_ex) init_self_ex(*this);
}

void LineInput::expose_self()
{
    // Reset at each showing, so a close by the window's own controls reports CLOSE_BY_WINDOW.
    m_close_mode = CLOSE_BY_WINDOW;
    if (exp_text) leInp->setText(*exp_text);
    leInp->setFocus();
}

void LineInput::on_cancel_clicked()
{
    // A false result keeps the dialog open with its close mode unchanged.
    if (on_cancel && !on_cancel(*this)) return;
    m_close_mode = CLOSE_CANCEL;
    close();
}

void LineInput::on_done_clicked()
{
    if (on_done && !on_done(*this)) return;
    m_close_mode = CLOSE_DONE;
    emit signal_done(leInp->text());
    close();
}

void LineInput::hideEvent(QHideEvent *event)
{
    BaseDialog::hideEvent(event);
    if (event->spontaneous()) return;
    // A Done close has already sent signal_done, so only window and Cancel closes emit
    // signal_close; hides made by the window system itself return above.
    if (inited() && m_close_mode < CLOSE_DONE) emit signal_close(m_close_mode);
}
