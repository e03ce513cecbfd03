#pragma once
// A line edit that emits `clicked` on a left-button release over it.
// GUI thread only.

#include <QLineEdit>

class XLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
