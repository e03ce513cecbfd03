#pragma once
// The pictures of the resource folder, drawn here: the tab images in three
// states and three languages, the window logo and the download-page codes.

#include <QImage>
#include <QList>
#include <QString>

struct TabArt
{
    QString stem;
    bool has_disabled;
    QString glyph;
    QString labels[3]; // English, traditional Chinese, simplified Chinese
};

const QList<TabArt> &tab_arts();
// state: "on", "off" or "dis".
QImage draw_tab(const TabArt &art, const QString &state, int langid);
QImage draw_logo();
// The QR code of `text` (byte mode, error correction level M), with a quiet
// zone of four modules; a null image when the text does not fit.
QImage draw_qrcode(const QByteArray &text, int module_px = 8);
// Writes imgs/ (tab images and logo.png) and qrcode/ under `root`; the
// files written, or an error text.
QString write_dres(const QString &root, QStringList *written);
