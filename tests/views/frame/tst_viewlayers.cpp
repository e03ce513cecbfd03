// The view libraries know neither the tool link nor the workers, the Modbus
// gateway or the shell: they reach all of them through the facade, and what
// they need of the tools' codes comes from the tool data library. Every
// include of every source under src/views is read.

#include "core/textlit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

class TstViewLayers : public QObject
{
    Q_OBJECT

private slots:
    void views_include_no_lower_road()
    {
        // TAVO_TEST_DATA is tests/views/frame/data, four levels under the
        // tree's root.
        const QDir views(QDir::cleanPath(S(TAVO_TEST_DATA "/../../../../src/views")));
        QVERIFY2(views.exists(), qPrintable(views.absolutePath()));
        static const QRegularExpression inc(
            QStringLiteral("^\\s*#\\s*include\\s*\"(link|workers|modbus|shell)/[^\"]*\""),
            QRegularExpression::MultilineOption);
        QStringList found;
        int files = 0;
        QDirIterator it(views.absolutePath(), {S("*.h"), S("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
            ++files;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = inc.globalMatch(text); m.hasNext();)
                found << views.relativeFilePath(path) + S(": ") + m.next().captured(0).trimmed();
        }
        QVERIFY(files > 100);
        QCOMPARE(found, QStringList());
    }
};

QTEST_GUILESS_MAIN(TstViewLayers)
#include "tst_viewlayers.moc"
