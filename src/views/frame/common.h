#pragma once
// What the views share: result colours, tool-selector styles, the tab image
// size, marker classes that style sheets address by type, the tab images,
// the barcode part a rule selects, the open-folder button icon, and the
// online tools as the tool selectors list them.
// GUI thread only (the constants anywhere).

#include "core/record.h"

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStyle>

class QAbstractButton;

// Backgrounds of a result display.
inline constexpr QLatin1StringView COLOR_FASN_NORM{"#fff"};
inline constexpr QLatin1StringView COLOR_FASN_OK{"#9acd32"};
inline constexpr QLatin1StringView COLOR_FASN_OK_Y{"#ffd700"}; // OK-sequence/job, yellow chosen
inline constexpr QLatin1StringView COLOR_FASN_ERR{"#F22613"};
inline constexpr QLatin1StringView COLOR_DISCONN{"#aaa"};
inline constexpr QLatin1StringView COLOR_UNUSE{"#ddd"};

// Tool selectors: no tool chosen, its tool connected, not connected.
inline constexpr QLatin1StringView CSS_CBX_NOSEL{"QComboBox{color:#888;background:#fff;}"};
inline constexpr QLatin1StringView CSS_CBX_CONN{"QComboBox{color:#220;background:#87D37C;}"};
inline constexpr QLatin1StringView CSS_CBX_DISCONN{"QComboBox{color:#444;background:#aaa;}"};

inline constexpr QSize PIXSZ_TAB_ICON{60, 60};

// A frame around a block of values ("BlockDiv{border:2px solid #000;}").
class BlockDiv : public QFrame
{
    Q_OBJECT

public:
    using QFrame::QFrame;
};

// A label showing a value.
class ValLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;
};

// A label showing a caption.
class EntLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;
};

struct TabPixmaps
{
    QPixmap on;
    QPixmap off;
    QPixmap dis;
};

// The images of a tab from the image folder: "<stem>on-<langid>.png",
// "<stem>off-<langid>.png" and, when include_disabled, "<stem>dis-<langid>.png"
// (else the off image serves as the disabled one), each turned a quarter
// clockwise and scaled smoothly to 60 x 60 keeping its aspect ratio. A
// missing file gives a null image and a diagnostic line.
TabPixmaps load_tab_pixmaps(const QString &stem, int langid, bool include_disabled);

// The part of barcode bc that a rule's mask selects: cnt characters from the
// 1-based position ofs, with "*" before it unless ofs is 1 and "*" after it
// unless its last mask position is the barcode's length.
QString makeup_bc(const QString &bc, int ofs, int cnt);

// The style's standard icon of that kind and a pointing-hand cursor.
void set_open_icon(QAbstractButton *button, QStyle::StandardPixmap pixmap = QStyle::SP_DirIcon);

// The online tools in the order they came online: serials, connection
// records and selection texts ("<shown name> (<address>)"), copied under
// the store's mutex.
struct ToolConnList
{
    QStringList sns;
    QList<Record> recs;
    QStringList texts;
};
ToolConnList tool_conn_list();

// A tool's sample interval in ms from its connection record (the tool
// block's Data_Sample_Rate); 0 means 0.5.
double tool_sample_rate(const Record &auth);
