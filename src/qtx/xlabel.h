#pragma once
// A label that shows its text elided to its width, with the whole text as
// its tooltip, and emits `clicked` on a left-button release over it. The
// text is plain text: eliding cuts characters, which would break markup.
// GUI thread only.

#include <QLabel>

class XLabel : public QLabel
{
    Q_OBJECT

public:
    explicit XLabel(QWidget *parent = nullptr, const QString &text = {},
                    Qt::Alignment align = Qt::AlignCenter,
                    Qt::TextElideMode elide_mode = Qt::ElideRight);

    const QString &full_text() const { return m_full_text; }
    Qt::TextElideMode elide_mode() const { return m_elide_mode; }
    void set_elide_mode(Qt::TextElideMode mode);

    // The width of the whole text in the label's font by the font's height.
    QSize sizeHint() const override;
    // No minimum width: the text is elided to whatever width the label gets.
    QSize minimumSizeHint() const override;

public slots:
    void setText(const QString &text);

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void show_elided();

    QString m_full_text;
    Qt::TextElideMode m_elide_mode;
};
