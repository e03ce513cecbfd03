#pragma once
// Stands in a tab for a page that is not part of the station yet: it shows
// the page's class name and follows the page protocol like the page will.
// GUI thread only.

#include "views/frame/basepage.h"
#include "views/frame/basetabs.h"

#include <QString>

class QLabel;

class PagePlaceholder : public BasePage
{
    Q_OBJECT

public:
    PagePlaceholder(AppWin *appwin, const QString &page_class);

    const QString &page_class() const { return m_page_class; }

protected:
    void setup_ui() override;

private:
    QString m_page_class;
    QLabel *m_label = nullptr;
};

// The factory of a placeholder for that page class.
PageFactory placeholder_of(const QString &page_class);
