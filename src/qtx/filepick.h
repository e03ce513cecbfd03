#pragma once
// The file dialog of the pages. Qt's own dialog (the one used where the
// platform offers none) lays out its columns and its size for the font it
// has when it is built, the application's; the page's style sheet then
// draws it in the page's larger font, which cut the columns ("7…B") and the
// folder line. Here it is laid out again for the font it shows. GUI thread
// only.

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// Sizes a dialog of Qt's own to its font and its parent's window: the
// detail columns other than the name fit their contents and headers, the
// name column takes the rest. A platform dialog is left as it is.
void fit_file_dialog(QFileDialog *dlg);

// Asks for one existing file, as QFileDialog::getOpenFileName does, with
// the filter at index `filter` chosen first. Empty when cancelled; else the
// path, and `filter` becomes the index of the filter chosen last.
QString pick_open_file(QWidget *parent, const QString &title, const QString &dir,
                       const QStringList &filters, int &filter);
