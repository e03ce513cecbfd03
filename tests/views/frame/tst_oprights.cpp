/*
 * Checks the table of operation rights and the permission check built on it. The table must name
 * each operation once and use only known permission keys, and a lookup by a name not in the table
 * returns null. A data-driven test logs a LoginAcc in as nobody, as admin, or as user1 with a
 * rights string, then asks op_permitted whether the operation may run. Further tests check that
 * logout takes the rights away again. They also check that the refusal line names the operation,
 * the account and the missing rights while masking the password.
 */
#include "store/permit.h"
#include "support/operatorrow.h"
#include "views/frame/oprights.h"

#include <QSet>
#include <QtTest>

class TstOpRights : public QObject
{
    Q_OBJECT

private slots:
    void every_operation_once_with_known_rights()
    {
        const QList<OpRight> &rows = op_rights();
        // The table must hold exactly 69 operations, so adding or removing one means changing this
        // count.
        QCOMPARE(rows.size(), 69);
        QSet<QString> names;
        for (const OpRight &row : rows) {
            // A repeated operation name fails with that name as the message. The inner loop does
            // the same for an unknown right, naming both the operation and the right.
            QVERIFY2(!names.contains(row.op), qPrintable(row.op));
            names.insert(row.op);
            for (const QString &right : row.rights)
                QVERIFY2(PERM_KEYS.contains(right), qPrintable(row.op + ": " + right));
        }
        // Lookup is by exact name. save_bc_rec needs barcode_set, while the shorter save_bc is not
        // in the table and gives null.
        QCOMPARE(find_op_right(u"save_bc_rec")->rights, QStringList{"barcode_set"});
        QVERIFY(!find_op_right(u"save_bc"));
    }

    void permitted_data()
    {
        QTest::addColumn<QString>("perms"); // "" logged out, "admin", else user 1's string
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("permitted");
        // The rows cover operations open even when logged out, operations closed without a login,
        // and checks of one right at a time. Each rights string is read as the row names say, so
        // 0001000 holds job_set only and 1000000 holds jobseq_call only.
        QTest::newRow("logged out, open op") << ""
                                             << "goto_page" << true;
        QTest::newRow("logged out, process button") << ""
                                                    << "set_procctrl" << true;
        QTest::newRow("logged out, field selection") << ""
                                                     << "update_datafields" << true;
        QTest::newRow("logged out, job save") << ""
                                              << "save_job_rec" << false;
        QTest::newRow("logged out, registration") << ""
                                                  << "register_tool" << false;
        QTest::newRow("admin, system") << "admin"
                                       << "update_user_perm" << true;
        QTest::newRow("admin, restart") << "admin"
                                        << "request_restart" << true;
        QTest::newRow("job_set only, job save") << "0001000"
                                                << "save_step_rec" << true;
        QTest::newRow("job_set only, barcode") << "0001000"
                                               << "delete_bc_recs" << false;
        // switch_sa_job accepts either jobseq_call or job_set, as this row, the next one and the
        // refusal line at the end show.
        QTest::newRow("job_set only, job switch (autorun)") << "0001000"
                                                            << "switch_sa_job" << true;
        QTest::newRow("jobseq_call only, job switch") << "1000000"
                                                      << "switch_sa_job" << true;
        QTest::newRow("jobseq_call only, job write") << "1000000"
                                                     << "write_sa_job" << false;
        QTest::newRow("tool_conn only, restore") << "0000100"
                                                 << "write_sa_all" << true;
        QTest::newRow("tool_conn only, settings") << "0000100"
                                                  << "save_tool_config" << false;
        QTest::newRow("tool_set only, factory reset") << "0000010"
                                                      << "reset_tool_settings" << true;
        QTest::newRow("tool_set only, rename") << "0000010"
                                               << "save_tool_name" << false;
        // request_restart is open to admin and to a data_expimp holder, but refused when logged
        // out.
        QTest::newRow("data_expimp only, import restart") << "0100000"
                                                          << "request_restart" << true;
        QTest::newRow("logged out, record export") << ""
                                                   << "export_fasn_recs" << true;
        QTest::newRow("logged out, its end line") << ""
                                                  << "report_fasn_recs_export" << true;
        // 1011111 lacks data_expimp, the right that 0100000 holds alone, so record export is
        // refused there.
        QTest::newRow("no data_expimp, record export") << "1011111"
                                                       << "export_fasn_recs" << false;
        QTest::newRow("data_expimp only, record export") << "0100000"
                                                         << "export_fasn_recs" << true;
        QTest::newRow("logged out, config export") << ""
                                                   << "report_app_conf_export" << false;
        QTest::newRow("logged out, config reset") << ""
                                                  << "report_app_conf_reset" << false;
        QTest::newRow("logged out, restart") << ""
                                             << "request_restart" << false;
        QTest::newRow("no data_expimp, config import") << "1011111"
                                                       << "report_app_conf_imoprt" << false;
        // 1111110 lacks only the last right, system, and saving the Modbus mapping still needs it.
        QTest::newRow("all but system, Modbus map") << "1111110"
                                                    << "save_mbus_tool_mapping" << false;
        // Changing a selection order needs no right, so even a login holding none may do it.
        QTest::newRow("no rights, selection") << "0000000"
                                              << "change_conf_seq_ordidx" << true;
        // An operation that is not in the table is refused even for admin.
        QTest::newRow("unknown operation") << "admin"
                                           << "drop_all_tables" << false;
    }

    void permitted()
    {
        QFETCH(QString, perms);
        QFETCH(QString, op);
        QFETCH(bool, permitted);
        // An empty perms value leaves the account logged out. For admin, the login uses an empty
        // operator row; for user1, the row carries the given rights string.
        LoginAcc acc;
        if (perms == QLatin1String("admin"))
            QVERIFY(
                acc.login(QStringLiteral("admin"), QStringLiteral("46827135"), operator_row({})));
        else if (!perms.isEmpty())
            QVERIFY(
                acc.login(QStringLiteral("user1"), QStringLiteral("6193"), operator_row(perms)));
        QCOMPARE(op_permitted(op, acc), permitted);
    }

    void logout_takes_the_rights_away()
    {
        LoginAcc acc;
        QVERIFY(acc.login(QStringLiteral("admin"), QStringLiteral("46827135"), operator_row({})));
        QVERIFY(op_permitted(u"save_job_rec", acc));
        acc.logout();
        QVERIFY(!op_permitted(u"save_job_rec", acc));
    }

    void refusal_line_names_op_account_and_rights_without_password()
    {
        LoginAcc acc;
        QVERIFY(
            acc.login(QStringLiteral("user1"), QStringLiteral("6193"), operator_row("0001000")));
        // The refusal line shows the account's id and name, stars in place of the password, and
        // then the rights the operation needs.
        const QString line = op_refusal_line(u"save_bc_rec", acc);
        QVERIFY(line.startsWith(QStringLiteral("Refused save_bc_rec: LoginAcc(1, 'user1', ****")));
        QVERIFY(line.endsWith(QStringLiteral(" lacks barcode_set")));
        QVERIFY(!line.contains(QStringLiteral("6193")));
        // A logged-out account prints as LoginAcc(-1). When an operation accepts several rights,
        // they are joined with "or".
        QCOMPARE(
            op_refusal_line(u"switch_sa_job", LoginAcc()),
            QStringLiteral("Refused switch_sa_job: LoginAcc(-1) lacks jobseq_call or job_set"));
    }
};

QTEST_GUILESS_MAIN(TstOpRights)
#include "tst_oprights.moc"
