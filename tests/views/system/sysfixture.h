#pragma once
// What the system page tests share: a facade that keeps the records the
// settings operations were given, answers them as told (settings_ok), and
// keeps the boxes the pages open so that a test can answer or close them;
// the stored device and operator rows of a fresh station.

#include "core/lang.h"
#include "core/record.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "qtx/tooltip.h"
#include "store/store.h"
#include "support/fakeappwin.h"
#include "views/frame/resbundle.h"

#include <QTest>

class SysAppWin : public FakeAppWin
{
public:
    QStringList infos, questions;
    MsgResultCb info_cb, ques_cb;
    QList<Record> recs;   // what each settings operation was given
    QList<int> acc_slots; // the slot of each account operation

    MsgBox *open_infobox(const QString &msg, const QString &, int, MsgResultCb cb,
                         const MsgBoxOpts &) override
    {
        infos << msg;
        info_cb = std::move(cb);
        return nullptr;
    }
    MsgBox *open_quesbox(const QString &msg, const QString &, MsgResultCb cb,
                         const MsgBoxOpts &) override
    {
        questions << msg;
        ques_cb = std::move(cb);
        return nullptr;
    }
    // Answers the last question (or closes it with MBR_CLOSE).
    void answer(int code)
    {
        MsgResultCb cb = std::exchange(ques_cb, {});
        QVERIFY(cb);
        cb(MsgBoxResult{code, {}});
    }
    bool update_sys_settings(const Record &rec) override
    {
        recs << rec;
        return FakeAppWin::update_sys_settings(rec);
    }
    bool update_acs_pwds(const Record &rec) override
    {
        recs << rec;
        return FakeAppWin::update_acs_pwds(rec);
    }
    bool update_user_pwd(int no, const Record &rec) override
    {
        recs << rec;
        acc_slots << no;
        return FakeAppWin::update_user_pwd(no, rec);
    }
    bool update_user_perm(int no, const Record &rec) override
    {
        recs << rec;
        acc_slots << no;
        return FakeAppWin::update_user_perm(no, rec);
    }
};

inline void sysfix_init_gui()
{
    install_font_stand_ins();
    init_icon_bundle();
}

inline Record sysfix_device()
{
    return Record{{S("rowid"), qint64(1)},
                  {S("device_id"), qint64(1)},
                  {S("curve_record"), qint64(0)},
                  {S("device_name"), S("DEVICE")},
                  {S("language"), qint64(0)},
                  {S("diskfull_warning"), qint64(80)},
                  {S("server_port"), qint64(5000)},
                  {S("unit"), qint64(1)},
                  {S("datalog_frequency"), qint64(1)},
                  {S("color_okJob"), qint64(0)},
                  {S("color_okSeq"), qint64(0)},
                  {S("vorp_server"), qint64(1)},
                  {S("home_page_style"), qint64(0)},
                  {S("cyclic_record"), qint64(0)}};
}

// The administrator "admin" (46827135), user 1 "user1" (6193, privilege
// 1, every permission), user 2 "boss" (2222, privilege 4), users 3 to 5
// free; button passwords: enable 1234, data retention 9999.
inline Record sysfix_operator()
{
    Record r{{S("rowid"), qint64(1)},        {S("admin_account"), S("admin")},
             {S("adminpwd"), S("46827135")}, {S("privilege"), qint64(4)},
             {S("u1_account"), S("user1")},  {S("u1pwd"), S("6193")},
             {S("u1privilege"), qint64(1)},  {S("u1perm_item"), S("1111111")},
             {S("u2_account"), S("boss")},   {S("u2pwd"), S("2222")},
             {S("u2privilege"), qint64(4)},  {S("u2perm_item"), S("0000001")}};
    for (int n = 3; n <= 5; ++n) {
        r.insert(S("u%1_account").arg(n), QVariant());
        r.insert(S("u%1pwd").arg(n), QVariant());
        r.insert(S("u%1privilege").arg(n), qint64(1));
        r.insert(S("u%1perm_item").arg(n), QVariant());
    }
    r.insert(S("enable_pwd"), S("1234"));
    for (const char *c : {"disable_pwd", "confirm_pwd", "clear_pwd", "seq_clear_pwd", "skip_pwd"})
        r.insert(S(c), QVariant());
    r.insert(S("data_retention_cycle_pwd"), S("9999"));
    return r;
}

// The rows of a test run once in each language.
inline void sysfix_langs_data()
{
    QTest::addColumn<int>("langid");
    QTest::newRow("en") << 0;
    QTest::newRow("zh-TW") << 1;
    QTest::newRow("zh-CN") << 2;
}

// Types text key by key, any script (QTest::keyClicks takes ASCII only).
inline void sysfix_type(QWidget *w, const QString &text)
{
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Saves a widget's picture when TAVO_GRAB_DIR is set.
inline void sysfix_grab(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
    if (!dir.isEmpty()) QVERIFY(w->grab().save(S("%1/%2.png").arg(dir, name)));
}
