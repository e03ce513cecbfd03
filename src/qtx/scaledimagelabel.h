#pragma once
// A label that shows its image scaled to its own size, keeping the aspect
// ratio, again on every resize. GUI thread only.

#include <QLabel>
#include <QPixmap>

class ScaledImageLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ScaledImageLabel(QWidget *parent = nullptr);

    // Loads the image file `src` (an empty image when `src` is empty) and
    // shows it scaled.
    void set_image(const QString &src = {});
    const QPixmap &pix() const { return m_pix; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void show_scaled();

    QPixmap m_pix;
};
