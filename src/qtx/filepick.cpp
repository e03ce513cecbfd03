#include "qtx/filepick.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace {

// Room the dialog leaves to its parent's window on each side.
constexpr int FILEPICK_WIN_MARGIN = 40;
// The size it takes when the window has the room.
constexpr int FILEPICK_WIDTH = 1000;
constexpr int FILEPICK_HEIGHT = 640;

} // namespace

void fit_file_dialog(QFileDialog *dlg)
{
    auto *tree = dlg->findChild<QTreeView *>();
    if (!tree) return;
    // The style sheet's font, which Qt's own sizing did not know.
    dlg->ensurePolished();
    for (QWidget *w : dlg->findChildren<QWidget *>())
        w->ensurePolished();
    QHeaderView *head = tree->header();
    head->setStretchLastSection(false);
    head->setSectionResizeMode(QHeaderView::ResizeToContents);
    head->setSectionResizeMode(0, QHeaderView::Stretch);
    QSize size(FILEPICK_WIDTH, FILEPICK_HEIGHT);
    if (const QWidget *win = dlg->parentWidget() ? dlg->parentWidget()->window() : nullptr)
        size = size.boundedTo(win->size() - QSize(2, 2) * FILEPICK_WIN_MARGIN);
    dlg->resize(size.expandedTo(dlg->minimumSizeHint()));
}

QString pick_open_file(QWidget *parent, const QString &title, const QString &dir,
                       const QStringList &filters, int &filter)
{
    QFileDialog dlg(parent, title, dir, filters.join(QStringLiteral(";;")));
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (filter >= 0 && filter < filters.size()) dlg.selectNameFilter(filters.at(filter));
    fit_file_dialog(&dlg);
    if (dlg.exec() != QDialog::Accepted) return {};
    const qsizetype idx = filters.indexOf(dlg.selectedNameFilter());
    if (idx >= 0) filter = int(idx);
    return dlg.selectedFiles().value(0);
}
