/*
 * Shows the page class name, centred in grey, as the page's only widget and names the object after
 * it.
 */
#include "shell/pageplaceholder.h"

#include <QLabel>
#include <QVBoxLayout>

PagePlaceholder::PagePlaceholder(AppWin *appwin, const QString &page_class)
    : BasePage(appwin), m_page_class(page_class)
{
    setObjectName(page_class);
}

void PagePlaceholder::setup_ui()
{
    auto *lay = new QVBoxLayout(this);
    m_label = new QLabel(m_page_class, this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color:#888;font-size:20pt;"));
    lay->addWidget(m_label);
}

PageFactory placeholder_of(const QString &page_class)
{
    // The lambda captures the class name by value, so the factory does not depend on the caller's
    // string.
    return [page_class](AppWin *appwin) -> QWidget * {
        return new PagePlaceholder(appwin, page_class);
    };
}
