#pragma once
// The page protocol for plain pages. A page builds nothing at construction.
// On every show (not the window system's own show events):
//   1. the first time it builds its form (setup_ui), writes its texts
//      (retranslate_self) and notes the language, then init_self connects
//      its widgets and sets up field validation and change watching;
//      a later time, when the language changed since, retranslate_page;
//   2. retranslate_always, for texts that follow the page's state;
//   3. update_data loads the page's data (an editor takes its page argument
//      there with take_page_args) and sets data_ready;
//   4. it registers as the current page (set_curr_pagewx);
//   5. it connects signal_lang_changed and, in connect_signals, the other
//      signals it listens to (connect_shown).
// On every hide of a built page its validators' tips are hidden and every
// connection made by step 5 is dropped. GUI thread only.

#include <QList>
#include <QMetaObject>
#include <QWidget>

class AppWin;
class InputValidator;

class BasePage : public QWidget
{
    Q_OBJECT

public:
    explicit BasePage(AppWin *appwin, QWidget *parent = nullptr);
    ~BasePage() override;

    AppWin *appwin() const { return m_appwin; }
    bool inited() const { return m_inited; }
    // The language the page was last translated in; -1 before the first.
    int transed() const { return m_transed; }
    bool data_ready() const { return m_data_ready; }
    // Connections made while shown (dropped on hide).
    qsizetype shown_connections() const { return m_shown_conns.size(); }

public slots:
    // Slot of signal_lang_changed: catches up when the language differs.
    void retranslate();

protected:
    // Hooks, in the order the protocol runs them. update_data and the
    // default reset set data_ready; the others do nothing by default.
    virtual void setup_ui() {}
    virtual void retranslate_self() {}
    virtual void init_self() {}
    virtual void retranslate_always() {}
    virtual void update_data() { m_data_ready = true; }
    virtual void connect_signals() {}
    // Called on hide after the tips are hidden and before the connections
    // are dropped.
    virtual void on_hidden() {}

    // retranslate_self, the validators' tips and the new language.
    void retranslate_page();
    void set_data_ready(bool ready) { m_data_ready = ready; }

    // Validators whose tips hide with the page and follow its language.
    void add_validator(InputValidator *validator);

    // Connects for as long as the page is shown.
    template <typename Sender, typename Signal, typename Slot>
    void connect_shown(const Sender *sender, Signal signal, Slot &&slot)
    {
        m_shown_conns.append(connect(sender, signal, this, std::forward<Slot>(slot)));
    }
    template <typename Sender, typename Signal, typename Receiver, typename Slot>
    void connect_shown(const Sender *sender, Signal signal, const Receiver *receiver, Slot slot)
    {
        m_shown_conns.append(connect(sender, signal, receiver, slot));
    }

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void init();
    void disconnect_shown();

    AppWin *m_appwin;
    bool m_inited = false;
    int m_transed = -1;
    bool m_data_ready = false;
    QList<InputValidator *> m_validators;
    QList<QMetaObject::Connection> m_shown_conns;
};
