/*
 * Builds and runs the plain message boxes used at start-up. The kind selects the icon and buttons,
 * and every button text comes from fent. run_early_box reads the role of the clicked button, so
 * the answer depends on roles and not on button texts.
 */
#include "shell/earlybox.h"

#include "core/lang.h"

#include <QPushButton>

std::unique_ptr<QMessageBox> make_early_box(EarlyBoxKind kind, const QString &title,
                                            const QString &text)
{
    // Any kind other than Error or Warning gets the question icon.
    const QMessageBox::Icon icon = kind == EarlyBoxKind::Error     ? QMessageBox::Critical
                                   : kind == EarlyBoxKind::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Question;
    // NoButton leaves the box with only the buttons added below.
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::NoButton);
    if (kind == EarlyBoxKind::Question) {
        box->addButton(fent(QStringLiteral("YES")), QMessageBox::YesRole);
        QPushButton *no = box->addButton(fent(QStringLiteral("NO")), QMessageBox::NoRole);
        // No is both the default button and the Escape button, so Enter and Escape both answer No.
        box->setDefaultButton(no);
        box->setEscapeButton(no);
    } else {
        QPushButton *ok = box->addButton(fent(QStringLiteral("OK")), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    return box;
}

bool run_early_box(QMessageBox &box)
{
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // When exec ended without any click, for example because its loop was ended from outside, the
    // answer is false.
    if (!clicked) return false;
    const QMessageBox::ButtonRole role = box.buttonRole(clicked);
    return role == QMessageBox::YesRole || role == QMessageBox::AcceptRole;
}

bool early_box(EarlyBoxKind kind, const QString &title, const QString &text)
{
    const auto box = make_early_box(kind, title, text);
    return run_early_box(*box);
}
