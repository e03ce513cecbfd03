// The folder the result pages' folder buttons open.

#include "core/safepath.h"
#include "core/textlit.h"
#include "views/data/toolfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks that tool_folder returns a tool's subfolder under the root when a directory of that name
// exists, and the root itself otherwise. Each row builds a fresh temporary tree with directories
// for "Tool 1" and for the safe_path_component form of "A/B:C", and a plain file named "Tool 3".
// The expected path then comes from the row's sub flag.
class TstToolFolder : public QObject
{
    Q_OBJECT

private slots:
    void tool_folder_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("sub");
        QTest::newRow("the tool's folder") << S("Tool 1") << true;
        QTest::newRow("no tool") << QString() << false;
        QTest::newRow("no folder of that tool") << S("Tool 2") << false;
        QTest::newRow("a file of that name") << S("Tool 3") << false;
        QTest::newRow("a name with separators") << S("A/B:C") << true;
        // A name made of two dots must fall back to the root rather than give a path that climbs
        // out of it.
        QTest::newRow("a name that climbs") << S("..") << false;
    }
    void tool_folder()
    {
        QFETCH(QString, tool);
        QFETCH(bool, sub);
        QTemporaryDir tmp;
        const QString root = tmp.filePath(S("graph"));
        QDir().mkpath(QDir(root).filePath(S("Tool 1")));
        // The directory is made under the mapped name, so the row with separators finds it only if
        // tool_folder maps the tool name through safe_path_component too.
        QDir().mkpath(QDir(root).filePath(safe_path_component(S("A/B:C"))));
        QFile file(QDir(root).filePath(S("Tool 3")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Rows with sub false expect the root unchanged: "Tool 2" has no entry at all, and "Tool
        // 3" is a file rather than a directory.
        const QString want = sub ? QDir(root).filePath(safe_path_component(tool)) : root;
        QCOMPARE(::tool_folder(root, tool), want);
    }
};

QTEST_GUILESS_MAIN(TstToolFolder)
#include "tst_toolfolder.moc"
