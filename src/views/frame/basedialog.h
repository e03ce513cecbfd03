#pragma once
// The dialog protocol. A dialog is made once by its owner, with the main
// window as parent, and exposed again for every use; closing hides it. Each
// exposure (show, open, exec: whatever makes it visible) first:
//   1. the first time: init_before_ui_setup, the form (setup_ui), its texts
//      (retranslate_self) and the language noted, then init_self;
//   2. a later time, when the language changed since: retranslate_page;
//   3. every time: expose_self (load values, reset fields, set focus).
// open() shows it window-modal and returns at once; the result comes through
// the finished signal. A dialog keeps the language it was opened in while it
// stays open, unless the subclass connects retranslate() to
// signal_lang_changed. Setting transed to -1 forces a new translation at the
// next exposure. GUI thread only.

#include <QDialog>

class AppWin;

class BaseDialog : public QDialog
{
    Q_OBJECT

public:
    // Subclasses set in their constructors whatever must exist before the
    // first exposure.
    explicit BaseDialog(AppWin *appwin);

    AppWin *appwin() const { return m_appwin; }
    bool inited() const { return m_inited; }
    int transed() const { return m_transed; }
    void set_transed(int langid) { m_transed = langid; }

    void setVisible(bool visible) override;

public slots:
    // While visible and in another language than the current one.
    void retranslate();

protected:
    virtual void init_before_ui_setup() {}
    virtual void setup_ui() {}
    virtual void init_self() {}
    virtual void expose_self() {}
    virtual void retranslate_self() {}

    void retranslate_page();

private:
    void expose();

    AppWin *m_appwin;
    bool m_inited = false;
    int m_transed = -1;
};
