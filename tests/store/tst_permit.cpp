/*
 * Tests Perm, a set of seven named permission flags built from flag text or a bool, and LoginAcc,
 * which logs a name and password in against an operator row holding the administrator and five
 * user slots. Character i of a Perm's text matches PERM_KEYS[i]. login fills no, priv, name, pwd,
 * perms and perm from the administrator or from the first matching slot. update reloads these from
 * a newer row, and logout clears them.
 */
#include "store/permit.h"
#include "store/recdefs.h"

#include <QTest>

namespace {

// An operator row with the administrator and the five user slots.
Record operator_row()
{
    // The administrator logs in under admin_account and adminpwd, with privilege 4.
    Record r;
    r.insert("login_flag", qint64(0));
    r.insert("admin_account", QStringLiteral("admin"));
    r.insert("adminpwd", QStringLiteral("46827135"));
    r.insert("privilege", qint64(4));
    const QVariant none;
    // Slot 2 is also named admin, slots 3 and 5 are both twin with the same password, and slot 4
    // has no name and a NULL password.
    const QVariant accs[] = {QStringLiteral("user1"), QStringLiteral("admin"),
                             QStringLiteral("twin"), QString(), QStringLiteral("twin")};
    const QVariant pwds[] = {QStringLiteral("6193"), QStringLiteral("1111"), QStringLiteral("2222"),
                             none, QStringLiteral("2222")};
    // The flag texts vary in length: "101" is short and "11111110000" runs past seven characters.
    const QVariant perms[] = {QStringLiteral("1111111"), QStringLiteral("0000000"),
                              QStringLiteral("101"), QStringLiteral("1111111"),
                              QStringLiteral("11111110000")};
    for (int slot = 1; slot <= 5; ++slot) {
        r.insert(user_acc_col(slot), accs[slot - 1]);
        r.insert(user_pwd_col(slot), pwds[slot - 1]);
        // Slot 1 has privilege 3 and every other slot has 1.
        r.insert(user_priv_col(slot), qint64(slot == 1 ? 3 : 1));
        r.insert(user_perm_col(slot), perms[slot - 1]);
    }
    return r;
}

} // namespace

class TstPermit : public QObject
{
    Q_OBJECT

private slots:
    void perm_from_source_data();
    void perm_from_source();
    void perm_by_name();
    void perm_text_form();
    void login_data();
    void login();
    void failed_login_changes_nothing();
    void null_versus_empty_password();
    void update_reloads_flags_in_place();
    void update_admin_takes_new_password_only();
    void update_while_logged_out_only_logs();
    void text_form_masks_password();
};

void TstPermit::perm_from_source_data()
{
    QTest::addColumn<QVariant>("source");
    QTest::addColumn<QString>("str");
    // NULL and false give all zeros, and true gives all ones. Text is read one character at a
    // time, with '1' setting a flag and any other character clearing it, then padded with zeros or
    // cut to seven. For example "1x1 Y11" gives 1010011.
    QTest::newRow("none") << QVariant() << "0000000";
    QTest::newRow("true") << QVariant(true) << "1111111";
    QTest::newRow("false") << QVariant(false) << "0000000";
    QTest::newRow("short 101") << QVariant(QStringLiteral("101")) << "1010000";
    QTest::newRow("empty text") << QVariant(QString()) << "0000000";
    QTest::newRow("long") << QVariant(QStringLiteral("0000001111")) << "0000001";
    QTest::newRow("other characters") << QVariant(QStringLiteral("1x1 Y11")) << "1010011";
    QTest::newRow("exact") << QVariant(QStringLiteral("0110100")) << "0110100";
}

void TstPermit::perm_from_source()
{
    QFETCH(QVariant, source);
    QFETCH(QString, str);
    const Perm p(source);
    QCOMPARE(p.str(), str);
    // Each flag read by name must match its character in the text form.
    for (int i = 0; i < Perm::COUNT; ++i)
        QCOMPARE(p.get(PERM_KEYS.at(i)), str.at(i) == QLatin1Char('1'));
}

void TstPermit::perm_by_name()
{
    Perm p(QVariant(QStringLiteral("101")));
    QVERIFY(p.jobseq_call);
    QVERIFY(!p.data_expimp);
    QVERIFY(p.barcode_set);
    QVERIFY(!p.system_set);
    p.set(QStringLiteral("system_set"), true);
    // Unknown flag names are ignored when set and read as false.
    p.set(QStringLiteral("no_such_flag"), true);
    QVERIFY(!p.get(QStringLiteral("no_such_flag")));
    // system_set is the last of the seven flags, so "101" becomes "1010001".
    QCOMPARE(p.str(), QStringLiteral("1010001"));
    QCOMPARE(PERM_KEYS.size(), qsizetype(Perm::COUNT));
    QCOMPARE(PERMS.size(), PERM_KEYS.size());
}

void TstPermit::perm_text_form()
{
    QCOMPARE(Perm(QVariant(QStringLiteral("1"))).toString(),
             QStringLiteral("Perm(jobseq_call=true, data_expimp=false, barcode_set=false, "
                            "job_set=false, tool_conn=false, tool_set=false, system_set=false)"));
}

void TstPermit::login_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("no");
    QTest::addColumn<int>("priv");
    QTest::addColumn<QString>("perm");

    // The administrator gets no 0, priv 4 and all seven flags.
    QTest::newRow("admin") << "admin"
                           << "46827135" << true << 0 << 4 << "1111111";
    // A failed login leaves no at -1, priv 0, every flag clear and perms false.
    QTest::newRow("admin wrong password") << "admin"
                                          << "4682713" << false << -1 << 0 << "0000000";
    // A slot named "admin" never logs in: the name is the administrator's.
    QTest::newRow("admin with slot 2 password") << "admin"
                                                << "1111" << false << -1 << 0 << "0000000";
    QTest::newRow("admin with user password") << "admin"
                                              << "6193" << false << -1 << 0 << "0000000";
    QTest::newRow("user1") << "user1"
                           << "6193" << true << 1 << 3 << "1111111";
    QTest::newRow("user1 wrong password") << "user1"
                                          << "6194" << false << -1 << 0 << "0000000";
    QTest::newRow("user1 with admin password") << "user1"
                                               << "46827135" << false << -1 << 0 << "0000000";
    // Names must match exactly, with case and trailing blanks included.
    QTest::newRow("case counts") << "User1"
                                 << "6193" << false << -1 << 0 << "0000000";
    QTest::newRow("trailing blank counts") << "user1 "
                                           << "6193" << false << -1 << 0 << "0000000";
    // twin matches both slot 3 and slot 5, so the earlier slot 3 is taken, and its "101" pads to
    // 1010000.
    QTest::newRow("first of two equal slots wins") << "twin"
                                                   << "2222" << true << 3 << 1 << "1010000";
    QTest::newRow("unknown") << "nobody"
                             << "1234" << false << -1 << 0 << "0000000";
    // An empty name does not pick slot 4, whose account is empty.
    QTest::newRow("empty name matches no free slot") << ""
                                                     << "1234" << false << -1 << 0 << "0000000";
}

void TstPermit::login()
{
    QFETCH(QString, name);
    QFETCH(QString, pwd);
    QFETCH(bool, ok);
    QFETCH(int, no);
    QFETCH(int, priv);
    QFETCH(QString, perm);

    LoginAcc acc;
    // The member is read through this reference after login, so the checks see the flags that any
    // holder of acc.perm would see.
    const Perm &shared = acc.perm;
    QCOMPARE(acc.login(name, pwd, operator_row()), ok);
    QCOMPARE(acc.no, no);
    QCOMPARE(acc.priv, priv);
    QCOMPARE(acc.logged_in(), ok);
    QCOMPARE(shared.str(), perm);
    if (ok) {
        QCOMPARE(acc.name, name);
        QCOMPARE(acc.pwd, pwd);
    } else {
        QVERIFY(acc.name.isEmpty());
        QVERIFY(acc.pwd.isEmpty());
        // On failure perms holds false, the raw source the flags were built from.
        QCOMPARE(acc.perms, QVariant(false));
    }
}

void TstPermit::failed_login_changes_nothing()
{
    LoginAcc acc;
    QVERIFY(acc.login(QStringLiteral("user1"), QStringLiteral("6193"), operator_row()));
    // A wrong second login leaves the user1 session as it was.
    QVERIFY(!acc.login(QStringLiteral("admin"), QStringLiteral("0000"), operator_row()));
    QCOMPARE(acc.no, 1);
    QCOMPARE(acc.name, QStringLiteral("user1"));
    QCOMPARE(acc.perm.str(), QStringLiteral("1111111"));
    acc.logout();
    QCOMPARE(acc.no, -1);
    QVERIFY(!acc.perm.any());
    QCOMPARE(acc.priv, 0);
}

void TstPermit::null_versus_empty_password()
{
    Record rec = operator_row();
    // Slot 4 has an account name but a NULL password: nothing typed matches.
    rec.insert(user_acc_col(4), QStringLiteral("nopwd"));
    LoginAcc acc;
    // A NULL stored password matches neither an empty entry nor the text "null".
    QVERIFY(!acc.login(QStringLiteral("nopwd"), QString(), rec));
    QVERIFY(!acc.login(QStringLiteral("nopwd"), QStringLiteral("null"), rec));
    // An empty stored password does not open the slot with an empty entry.
    rec.insert(user_pwd_col(4), QString(""));
    QVERIFY(!acc.login(QStringLiteral("nopwd"), QString(""), rec));
    // A NULL administrator password never matches either.
    rec.insert("adminpwd", QVariant());
    QVERIFY(!acc.login(QStringLiteral("admin"), QString(), rec));
    // A password stored as a number is not the text typed.
    rec.insert(user_pwd_col(4), qint64(1234));
    // A password stored as the number 1234 does not match the typed text "1234", so the compare is
    // type-aware.
    QVERIFY(!acc.login(QStringLiteral("nopwd"), QStringLiteral("1234"), rec));
    QVERIFY(!acc.logged_in());
}

void TstPermit::update_reloads_flags_in_place()
{
    LoginAcc acc;
    const Perm &held = acc.perm;
    Record rec = operator_row();
    QVERIFY(acc.login(QStringLiteral("user1"), QStringLiteral("6193"), rec));
    // The logged-in slot's flags, privilege and password all change before update runs.
    rec.insert(user_perm_col(1), QStringLiteral("0000011"));
    rec.insert(user_priv_col(1), qint64(2));
    rec.insert(user_pwd_col(1), QStringLiteral("9999"));
    acc.update(rec);
    // The held reference shows the new flags, so update rewrites the same Perm object.
    QCOMPARE(held.str(), QStringLiteral("0000011"));
    QCOMPARE(acc.priv, 2);
    QCOMPARE(acc.pwd, QStringLiteral("9999"));
    QCOMPARE(acc.perms, QVariant(QStringLiteral("0000011")));
}

void TstPermit::update_admin_takes_new_password_only()
{
    LoginAcc acc;
    Record rec = operator_row();
    QVERIFY(acc.login(QStringLiteral("admin"), QStringLiteral("46827135"), rec));
    rec.insert("adminpwd", QStringLiteral("12345678"));
    rec.insert("privilege", qint64(1));
    acc.update(rec);
    QCOMPARE(acc.pwd, QStringLiteral("12345678"));
    // For the administrator only the password is reloaded: priv stays 4 and perms stays true
    // although the privilege column is now 1.
    QCOMPARE(acc.priv, 4);
    QCOMPARE(acc.perms, QVariant(true));
    QCOMPARE(acc.perm.str(), QStringLiteral("1111111"));
}

void TstPermit::update_while_logged_out_only_logs()
{
    LoginAcc acc;
    // With no one logged in, update leaves the account at -1 with no flags.
    acc.update(operator_row());
    QCOMPARE(acc.no, -1);
    QVERIFY(!acc.perm.any());
}

void TstPermit::text_form_masks_password()
{
    LoginAcc acc;
    // A logged-out account prints only its slot number, -1.
    QCOMPARE(acc.toString(), QStringLiteral("LoginAcc(-1)"));
    QVERIFY(acc.login(QStringLiteral("twin"), QStringLiteral("2222"), operator_row()));
    const QString text = acc.toString();
    // The password is masked as ****, while perms shows its raw text 101 next to the padded flags.
    QVERIFY(!text.contains(QStringLiteral("2222")));
    QCOMPARE(text, QStringLiteral("LoginAcc(3, 'twin', ****, priv(1), perms(101), "
                                  "Perm(jobseq_call=true, data_expimp=false, barcode_set=true, "
                                  "job_set=false, tool_conn=false, tool_set=false, "
                                  "system_set=false))"));
}

QTEST_GUILESS_MAIN(TstPermit)
#include "tst_permit.moc"
