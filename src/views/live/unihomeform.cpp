/*
 * Builds the single-tool page's widget tree in code and provides its style sheet. setupUi fills
 * the UniHomeForm members from top to bottom: the tool bar, then a body with counters, torque and
 * angle values, messages, the plot holder beside the six process buttons, and the barcode line.
 * Small helpers create named labels, blocks, limit grids and buttons, writing each new widget into
 * the member passed by address. Object names matter here, because the sheet's #id rules select on
 * them.
 */
#include "views/live/unihomeform.h"

#include "qtx/dimiconbtn.h"
#include "qtx/xcombobox.h"
#include "qtx/xlabel.h"
#include "views/frame/common.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *label(QWidget *parent, const char *name, Qt::Alignment align = Qt::AlignVCenter)
{
    // Labels are owned by their parent widget; the caller places them in a layout.
    auto *lb = new QLabel(parent);
    // The Latin-1 object name is what the sheet's #id rules match.
    lb->setObjectName(QString::fromLatin1(name));
    lb->setAlignment(align);
    return lb;
}

BlockDiv *div(QWidget *parent, const char *name)
{
    auto *d = new BlockDiv(parent);
    d->setObjectName(QString::fromLatin1(name));
    return d;
}

// A block with its caption at the left and its value labels at the right.
BlockDiv *caption_block(QWidget *parent, const char *name, QLabel **caption,
                        const char *caption_name,
                        std::initializer_list<std::pair<QLabel **, const char *>> values)
{
    // The stretch after the caption pushes the value labels to the right edge, where they appear
    // in the order given.
    BlockDiv *d = div(parent, name);
    auto *lay = new QHBoxLayout(d);
    lay->setContentsMargins(9, 4, 9, 4);
    lay->setSpacing(4);
    *caption = label(d, caption_name);
    lay->addWidget(*caption);
    lay->addStretch(1);
    for (const auto &[lb, lb_name] : values) {
        *lb = label(d, lb_name, Qt::AlignRight | Qt::AlignVCenter);
        lay->addWidget(*lb);
    }
    return d;
}

// A name block: one bold centred label.
BlockDiv *name_block(QWidget *parent, const char *name, QLabel **lb, const char *lb_name)
{
    BlockDiv *d = div(parent, name);
    auto *lay = new QHBoxLayout(d);
    lay->setContentsMargins(9, 4, 9, 4);
    *lb = label(d, lb_name, Qt::AlignCenter);
    lay->addWidget(*lb);
    return d;
}

// Marker and value rows of a limit grid.
QGridLayout *
limit_grid(QWidget *parent,
           std::initializer_list<
               std::pair<std::pair<QLabel **, const char *>, std::pair<QLabel **, const char *>>>
               rows)
{
    // Column 0 holds the markers and column 1 the values, one row per pair in order. Only the
    // value column stretches. The grid has no parent; the layout it is added to takes it.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    int r = 0;
    for (const auto &[marker, value] : rows) {
        *marker.first = label(parent, marker.second, Qt::AlignRight | Qt::AlignVCenter);
        *value.first = label(parent, value.second, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(*marker.first, r, 0);
        grid->addWidget(*value.first, r, 1);
        ++r;
    }
    grid->setColumnStretch(1, 1);
    return grid;
}

QPushButton *func_button(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    // Buttons stay between 80x36 and 160x48 and never take focus, so a press does not move
    // keyboard focus away from other widgets.
    b->setMinimumSize(80, 36);
    b->setMaximumSize(160, 48);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

DimIconBtn *icon_button(QWidget *parent, const char *name, const char *icon, int px)
{
    // Icon buttons dim their icon when disabled; their icon size is given in pixels, for example
    // 24 for disconnect and 22 for grid.
    auto *b = new DimIconBtn(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(px, px));
    b->setFocusPolicy(Qt::NoFocus);
    b->setup_disabled_icon_opacity();
    return b;
}

} // namespace

QString unihome_style()
{
    // The sheet covers the whole page: base colours and font, rounded white labels and blocks, and
    // labels inside blocks made transparent so the block's background shows through. Per-id rules
    // set font sizes and colours. Buttons have plain, pressed and disabled looks, and further
    // rules keyed on values of the dynamic property stat change them.
    return QStringLiteral(
        "QWidget{font-family:'Microsoft JhengHei';font-size:14pt;color:#fff;background:#222;}"
        "QLabel{font-weight:bold;color:#000;background:#fff;border-radius:7px;}"
        "BlockDiv{font-weight:bold;color:#000;background:#fff;border:2px solid #000;"
        "border-radius:7px;}"
        "BlockDiv QLabel{background:transparent;border:none;}"
        "#wxTool{border-bottom:1px solid #888;}"
        "#lbConnSt{background:transparent;}"
        "#lbJobName,#lbSeqName{font-weight:800;}"
        "#lbCurTr,#lbTotTr{color:#0096ff;}"
        "#lbTorVal{font-size:32pt;}"
        "#lbStepAngVal,#lbTotAngVal{font-size:24pt;}"
        "#lbHiTor,#lbTarTor,#lbLoTor,#lbHiAng,#lbTarAng,#lbLoAng{font-size:18pt;}"
        "#lbStMsg{font-size:28pt;}"
        "#wxFuncBtnSect{border:2px solid #000;border-radius:7px;}"
        "#wxBarcodeSect QLabel{color:#fff;background:#222;}"
        "#wxBcLabel QLabel{color:#ccc;}"
        "QPushButton{font-size:14pt;font-weight:bold;color:#000;background:#fff;"
        "border:2px solid #000;border-radius:18px;padding:0 8px;min-width:60px;min-height:32px;}"
        "QPushButton:pressed{border:4px solid #f4cc46;}"
        "QPushButton:disabled{color:#aaa;background:#ddd;border:2px solid #888;}"
        "QPushButton[stat=\"setting\"]:disabled{color:#aaa;background:#666;border:2px solid #888;}"
        "QPushButton[stat=\"noexhibit\"]:disabled{color:#000;background:#fff;"
        "border:2px solid #000;}"
        "QPushButton[stat=\"vivid\"]{color:#ff0;background:#444;border:2px solid #f4cc46;}"
        "QPushButton[stat=\"vivid\"]:pressed{color:#cc0;background:#666;border:4px solid #f0b020;}"
        "QPushButton[stat=\"vivid\"]:disabled{color:#800;background:#f00;border:2px solid #800;}"
        "#btnGrid,#btnDisc{padding:0;border-radius:18px;min-width:32px;}"
        "QComboBox{color:#000;background:#fff;border:1px solid #888;border-radius:5px;}"
        "QComboBox:disabled{color:#666;background:#aaa;}"
        "QComboBox QAbstractItemView{color:#000;background:#fff;selection-color:#fff;"
        "selection-background-color:#044f67;}"
        "QComboBox::drop-down{width:24px;height:35px;}"
        "QComboBox QScrollBar:vertical{background:#ddd;width:24px;}");
}

void UniHomeForm::setupUi(QWidget *page)
{
    // This is only a starting size; once the page is placed, the layouts decide its size.
    page->resize(1218, 736);
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    page->setStyleSheet(unihome_style());
    auto *root = new QVBoxLayout(page);
    root->setContentsMargins(0, 0, 0, 0);
    // The root layout has no margins or spacing, so the tool bar and body meet edge to edge.
    root->setSpacing(0);

    // Tool bar.
    wxTool = new QWidget(page);
    wxTool->setObjectName(QStringLiteral("wxTool"));
    // A plain QWidget paints sheet backgrounds and borders only with this attribute, which the
    // #wxTool bottom border needs.
    wxTool->setAttribute(Qt::WA_StyledBackground);
    wxTool->setMaximumHeight(54);
    auto *layTool = new QHBoxLayout(wxTool);
    layTool->setContentsMargins(9, 8, 9, 8);
    cbxTool = new XComboBox(wxTool);
    cbxTool->setObjectName(QStringLiteral("cbxTool"));
    // The selector is between 320 and 640 wide and, with stretch 1, takes the bar's spare width up
    // to that limit.
    cbxTool->setMaximumSize(640, 36);
    cbxTool->setMinimumWidth(320);
    btnDisc = icon_button(wxTool, "btnDisc", ":/icons/offline", 24);
    lbConnSt = label(wxTool, "lbConnSt");
    // A fixed size with scaled contents makes any status pixmap fill 32x32.
    lbConnSt->setFixedSize(32, 32);
    lbConnSt->setScaledContents(true);
    lbConnSt->setPixmap(QIcon(QStringLiteral(":/icons/offline-lite")).pixmap(32, 32));
    btnGrid = icon_button(wxTool, "btnGrid", ":/icons/grid", 22);
    btnGrid->setFixedSize(36, 36);
    layTool->addWidget(cbxTool, 1);
    layTool->addWidget(btnDisc);
    layTool->addWidget(lbConnSt);
    // The stretch pushes the grid button to the bar's right edge.
    layTool->addStretch(1);
    layTool->addWidget(btnGrid);
    root->addWidget(wxTool);

    auto *body = new QWidget(page);
    body->setObjectName(QStringLiteral("wxBody"));
    auto *layBody = new QVBoxLayout(body);
    layBody->setContentsMargins(9, 9, 9, 9);
    layBody->setSpacing(9);
    // Stretch 1 gives the body all the height below the bar.
    root->addWidget(body, 1);

    // Counters: two equal columns.
    auto *layCnt = new QHBoxLayout;
    layCnt->setSpacing(9);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    left->setSpacing(9);
    right->setSpacing(9);
    // The left column holds the job name, the three counter blocks in one row of equal widths, and
    // the downshift target below them.
    divJob = name_block(body, "divJob", &lbJobName, "lbJobName");
    left->addWidget(divJob);
    auto *rowL = new QHBoxLayout;
    rowL->setSpacing(9);
    divTs = caption_block(body, "divTs", &lbTs, "lbTs",
                          {{&lbCurTs, "lbCurTs"}, {&lbTsSep, "lbTsSep"}, {&lbTotTs, "lbTotTs"}});
    divTr = caption_block(body, "divTr", &lbTr, "lbTr",
                          {{&lbCurTr, "lbCurTr"}, {&lbTrSep, "lbTrSep"}, {&lbTotTr, "lbTotTr"}});
    divStep = caption_block(
        body, "divStep", &lbStep, "lbStep",
        {{&lbCurStep, "lbCurStep"}, {&lbStepSep, "lbStepSep"}, {&lbTotStep, "lbTotStep"}});
    rowL->addWidget(divTs, 1);
    rowL->addWidget(divTr, 1);
    rowL->addWidget(divStep, 1);
    left->addLayout(rowL);
    divDsTor = caption_block(body, "divDsTor", &lbDsTar, "lbDsTar",
                             {{&lbDsTarVal, "lbDsTarVal"}, {&lbDsTarUnit, "lbDsTarUnit"}});
    left->addWidget(divDsTor);

    // The right column mirrors the left: sequence name, then time and speed side by side, then
    // downshift speed.
    divSeq = name_block(body, "divSeq", &lbSeqName, "lbSeqName");
    right->addWidget(divSeq);
    auto *rowR = new QHBoxLayout;
    rowR->setSpacing(9);
    divTime = caption_block(body, "divTime", &lbTime, "lbTime",
                            {{&lbTimeVal, "lbTimeVal"}, {&lbTimeUnit, "lbTimeUnit"}});
    divSp = caption_block(body, "divSp", &lbSp, "lbSp",
                          {{&lbSpVal, "lbSpVal"}, {&lbSpUnit, "lbSpUnit"}});
    rowR->addWidget(divTime, 1);
    rowR->addWidget(divSp, 1);
    right->addLayout(rowR);
    divDsSp = caption_block(body, "divDsSp", &lbDsSp, "lbDsSp",
                            {{&lbDsSpVal, "lbDsSpVal"}, {&lbDsSpUnit, "lbDsSpUnit"}});
    right->addWidget(divDsSp);
    // Equal stretches make the two counter columns the same width.
    layCnt->addLayout(left, 1);
    layCnt->addLayout(right, 1);
    layBody->addLayout(layCnt);

    // Values.
    auto *wxVal = new QWidget(body);
    wxVal->setObjectName(QStringLiteral("wxValSect"));
    // The values row is capped at 145 pixels high so the curve gets the remaining height.
    wxVal->setMaximumHeight(145);
    auto *layVal = new QHBoxLayout(wxVal);
    layVal->setContentsMargins(0, 0, 0, 0);
    layVal->setSpacing(9);
    divTor = div(wxVal, "divTor");
    auto *layTor = new QHBoxLayout(divTor);
    layTor->setContentsMargins(9, 4, 9, 4);
    auto *torCol = new QVBoxLayout;
    lbTorUnit = label(divTor, "lbTorUnit", Qt::AlignCenter);
    lbTorVal = label(divTor, "lbTorVal", Qt::AlignCenter);
    // The unit sits above the torque value at a 1:2 height ratio; the value column and the limit
    // grid share the block 3:2.
    torCol->addWidget(lbTorUnit, 1);
    torCol->addWidget(lbTorVal, 2);
    layTor->addLayout(torCol, 3);
    layTor->addLayout(limit_grid(divTor, {{{&lbHiTor, "lbHiTor"}, {&lbHiTorVal, "lbHiTorVal"}},
                                          {{&lbTarTor, "lbTarTor"}, {&lbTarTorVal, "lbTarTorVal"}},
                                          {{&lbLoTor, "lbLoTor"}, {&lbLoTorVal, "lbLoTorVal"}}}),
                      2);
    divAng = div(wxVal, "divAng");
    auto *layAng = new QHBoxLayout(divAng);
    layAng->setContentsMargins(9, 4, 9, 4);
    auto *angGrid = new QGridLayout;
    lbStepAng = label(divAng, "lbStepAng");
    lbStepAngVal = label(divAng, "lbStepAngVal", Qt::AlignRight | Qt::AlignVCenter);
    lbTotAng = label(divAng, "lbTotAng");
    lbTotAngVal = label(divAng, "lbTotAngVal", Qt::AlignRight | Qt::AlignVCenter);
    // Step angle on row 0 and total angle on row 1, with captions left and values right-aligned.
    angGrid->addWidget(lbStepAng, 0, 0);
    angGrid->addWidget(lbStepAngVal, 0, 1);
    angGrid->addWidget(lbTotAng, 1, 0);
    angGrid->addWidget(lbTotAngVal, 1, 1);
    layAng->addLayout(angGrid, 3);
    layAng->addLayout(limit_grid(divAng, {{{&lbHiAng, "lbHiAng"}, {&lbHiAngVal, "lbHiAngVal"}},
                                          {{&lbTarAng, "lbTarAng"}, {&lbTarAngVal, "lbTarAngVal"}},
                                          {{&lbLoAng, "lbLoAng"}, {&lbLoAngVal, "lbLoAngVal"}}}),
                      2);
    layVal->addWidget(divTor, 1);
    layVal->addWidget(divAng, 1);
    layBody->addWidget(wxVal);

    // Messages.
    wxMsgSect = new QWidget(body);
    wxMsgSect->setObjectName(QStringLiteral("wxMsgSect"));
    // Status on the left, error and system messages stacked on the right, each side taking half
    // the width, with a height cap of 129.
    wxMsgSect->setMaximumHeight(129);
    auto *layMsg = new QHBoxLayout(wxMsgSect);
    layMsg->setContentsMargins(0, 0, 0, 0);
    layMsg->setSpacing(9);
    divStMsg = name_block(wxMsgSect, "divStMsg", &lbStMsg, "lbStMsg");
    auto *msgCol = new QVBoxLayout;
    msgCol->setSpacing(9);
    divErrMsg = name_block(wxMsgSect, "divErrMsg", &lbErrMsg, "lbErrMsg");
    divSysMsg = name_block(wxMsgSect, "divSysMsg", &lbSysMsg, "lbSysMsg");
    msgCol->addWidget(divErrMsg);
    msgCol->addWidget(divSysMsg);
    layMsg->addWidget(divStMsg, 1);
    layMsg->addLayout(msgCol, 1);
    layBody->addWidget(wxMsgSect);

    // Curve and buttons.
    auto *layCurve = new QHBoxLayout;
    layCurve->setSpacing(9);
    wxPlot = div(body, "wxPlot");
    // The plot holder expands sideways while the button frame is capped at 360 wide.
    wxPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // layPlot is left empty here; the view adds the plot widget to it.
    layPlot = new QHBoxLayout(wxPlot);
    layPlot->setObjectName(QStringLiteral("layPlot"));
    layPlot->setContentsMargins(4, 2, 4, 2);
    wxFuncBtnSect = new QFrame(body);
    wxFuncBtnSect->setObjectName(QStringLiteral("wxFuncBtnSect"));
    wxFuncBtnSect->setMaximumWidth(360);
    auto *grid = new QGridLayout(wxFuncBtnSect);
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setHorizontalSpacing(11);
    grid->setVerticalSpacing(9);
    btnEnable = func_button(wxFuncBtnSect, "btnEnable");
    btnDisable = func_button(wxFuncBtnSect, "btnDisable");
    btnConfirm = func_button(wxFuncBtnSect, "btnConfirm");
    btnClear = func_button(wxFuncBtnSect, "btnClear");
    btnSkip = func_button(wxFuncBtnSect, "btnSkip");
    btnClrSeq = func_button(wxFuncBtnSect, "btnClrSeq");
    // Three rows of two buttons: enable and disable, confirm and clear, skip and clear-sequence.
    grid->addWidget(btnEnable, 0, 0);
    grid->addWidget(btnDisable, 0, 1);
    grid->addWidget(btnConfirm, 1, 0);
    grid->addWidget(btnClear, 1, 1);
    grid->addWidget(btnSkip, 2, 0);
    grid->addWidget(btnClrSeq, 2, 1);
    layCurve->addWidget(wxPlot, 1);
    layCurve->addWidget(wxFuncBtnSect);
    layBody->addLayout(layCurve, 1);

    // Barcode line.
    wxBarcodeSect = new QWidget(body);
    wxBarcodeSect->setObjectName(QStringLiteral("wxBarcodeSect"));
    wxBarcodeSect->setMaximumHeight(40);
    auto *layBc = new QHBoxLayout(wxBarcodeSect);
    layBc->setContentsMargins(0, 0, 0, 0);
    // Caption, brackets and length share wxBcLabel so the view can hide them all with one call.
    wxBcLabel = new QWidget(wxBarcodeSect);
    wxBcLabel->setObjectName(QStringLiteral("wxBcLabel"));
    auto *layBcLabel = new QHBoxLayout(wxBcLabel);
    layBcLabel->setContentsMargins(0, 0, 0, 0);
    layBcLabel->setSpacing(3);
    lbBc = label(wxBcLabel, "lbBc");
    lbQuoL = label(wxBcLabel, "lbQuoL");
    lbBcLen = label(wxBcLabel, "lbBcLen");
    lbBcLenVal = label(wxBcLabel, "lbBcLenVal");
    lbQuoR = label(wxBcLabel, "lbQuoR");
    for (QLabel *lb : {lbBc, lbQuoL, lbBcLen, lbBcLenVal, lbQuoR})
        layBcLabel->addWidget(lb);
    lbBcVal = new XLabel(wxBarcodeSect, {}, Qt::AlignLeft | Qt::AlignVCenter);
    lbBcVal->setObjectName(QStringLiteral("lbBcVal"));
    // The ignored horizontal policy lets a long barcode be cut off instead of widening the page,
    // and no word wrap keeps it on one line.
    lbBcVal->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbBcVal->setWordWrap(false);
    layBc->addWidget(wxBcLabel);
    layBc->addWidget(lbBcVal, 1);
    layBody->addWidget(wxBarcodeSect);
}
