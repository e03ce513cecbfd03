// The pages' file dialog laid out for the font it shows: under a page's
// 14 pt style sheet its detail columns hold their headers and their cells
// uncut in every language's font, the name column takes the rest, and the
// dialog takes its room in the parent's window, bounded by it.

#include "core/textlit.h"
#include "qtx/filepick.h"
#include "qtx/fontset.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

class TstFilePick : public QObject
{
    Q_OBJECT

    static void write_file(const QString &path, qint64 size)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(QByteArray(int(size), 'x')) == size);
    }

    // Qt's dialog keeps its column widths in the user's settings and starts
    // from them: each run starts from none and leaves none behind.
    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        install_font_stand_ins();
    }

    void columns_hold_their_texts_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("dialog");
        QTest::newRow("station window") << QSize(1280, 800) << QSize(1000, 640);
        QTest::newRow("small window") << QSize(900, 600) << QSize(820, 520);
    }
    void columns_hold_their_texts()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, dialog);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        write_file(dir.filePath(S("tavo_bench.cfg")), 72 * 1024);
        write_file(dir.filePath(S("line 3 torque settings backup.cfg")), 1536);
        QWidget page;
        page.setStyleSheet(S("QWidget{font-family:\"Microsoft JhengHei\";font-size:14pt;"
                             "color:#fff;background:#222;}"));
        page.resize(window);
        page.show();
        QFileDialog dlg(&page, S("Select File"), dir.path(),
                        S("Config Files (*.cfg);;All Files (*.*)"));
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setFileMode(QFileDialog::ExistingFile);
        fit_file_dialog(&dlg);
        dlg.show();
        QCOMPARE(dlg.size(), dialog);

        auto *tree = dlg.findChild<QTreeView *>();
        QVERIFY(tree);
        QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 2);
        QCoreApplication::processEvents();
        QHeaderView *head = tree->header();
        for (int c = 1; c < head->count(); ++c) {
            if (head->isSectionHidden(c)) continue;
            const QString what = tree->model()->headerData(c, Qt::Horizontal).toString();
            // The header's text, and every cell's, in the font they are drawn in.
            QVERIFY2(head->sectionSize(c) >= head->sectionSizeHint(c), qPrintable(what));
            const int cells = static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(c);
            QVERIFY2(head->sectionSize(c) >= cells, qPrintable(what));
        }
        // The name column takes what the others leave.
        QCOMPARE(head->length(), tree->viewport()->width());
    }
};

QTEST_MAIN(TstFilePick)
#include "tst_filepick.moc"
