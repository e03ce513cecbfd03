#pragma once
// The interface icons of the station, drawn here: one picture per resource
// name at its size.

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

struct IconSpec
{
    QString name; // resource name, also the file name without ".png"
    QSize size;
};

// Every icon the station uses, with its size.
const QList<IconSpec> &icon_specs();
// The picture of one icon; a null image for an unknown name.
QImage draw_icon(const QString &name);
