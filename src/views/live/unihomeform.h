/*
 * Holds plain pointers to every widget of the single-tool view, grouped as tool bar, counters,
 * values, messages, curve area with its function buttons, and barcode line. Every pointer starts
 * null until setupUi(page) has built the form on page, so nothing here may be used before that
 * call. Only pointers are held, which is why the widget classes are only declared ahead. The
 * matching style sheet comes separately from unihome_style.
 */
#pragma once
// The single-tool view's form, built in code: every widget under the object
// name the view and its tests find it by. Texts are left to the view.
// GUI thread only.

#include <QString>

class BlockDiv;
class DimIconBtn;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class XComboBox;
class XLabel;

// A plain aggregate with no logic of its own beyond setupUi; copying it copies the pointers, not
// the widgets.
struct UniHomeForm
{
    // Tool bar.
    QWidget *wxTool = nullptr;
    XComboBox *cbxTool = nullptr;
    DimIconBtn *btnDisc = nullptr;
    QLabel *lbConnSt = nullptr;
    DimIconBtn *btnGrid = nullptr;
    // Counters.
    BlockDiv *divJob = nullptr, *divTs = nullptr, *divTr = nullptr, *divStep = nullptr;
    BlockDiv *divDsTor = nullptr, *divSeq = nullptr, *divTime = nullptr, *divSp = nullptr;
    BlockDiv *divDsSp = nullptr;
    QLabel *lbJobName = nullptr, *lbSeqName = nullptr;
    // The counters repeat one naming pattern: a caption, then Cur, Sep and Tot labels for the
    // current number, the separator and the total.
    QLabel *lbTs = nullptr, *lbCurTs = nullptr, *lbTsSep = nullptr, *lbTotTs = nullptr;
    QLabel *lbTr = nullptr, *lbCurTr = nullptr, *lbTrSep = nullptr, *lbTotTr = nullptr;
    QLabel *lbStep = nullptr, *lbCurStep = nullptr, *lbStepSep = nullptr, *lbTotStep = nullptr;
    QLabel *lbDsTar = nullptr, *lbDsTarVal = nullptr, *lbDsTarUnit = nullptr;
    QLabel *lbTime = nullptr, *lbTimeVal = nullptr, *lbTimeUnit = nullptr;
    QLabel *lbSp = nullptr, *lbSpVal = nullptr, *lbSpUnit = nullptr;
    QLabel *lbDsSp = nullptr, *lbDsSpVal = nullptr, *lbDsSpUnit = nullptr;
    // Values.
    BlockDiv *divTor = nullptr, *divAng = nullptr;
    QLabel *lbTorUnit = nullptr, *lbTorVal = nullptr;
    QLabel *lbHiTor = nullptr, *lbHiTorVal = nullptr, *lbTarTor = nullptr, *lbTarTorVal = nullptr;
    QLabel *lbLoTor = nullptr, *lbLoTorVal = nullptr;
    QLabel *lbStepAng = nullptr, *lbStepAngVal = nullptr, *lbTotAng = nullptr,
           *lbTotAngVal = nullptr;
    QLabel *lbHiAng = nullptr, *lbHiAngVal = nullptr, *lbTarAng = nullptr, *lbTarAngVal = nullptr;
    QLabel *lbLoAng = nullptr, *lbLoAngVal = nullptr;
    // Messages.
    QWidget *wxMsgSect = nullptr;
    BlockDiv *divStMsg = nullptr, *divErrMsg = nullptr, *divSysMsg = nullptr;
    QLabel *lbStMsg = nullptr, *lbErrMsg = nullptr, *lbSysMsg = nullptr;
    // Curve and buttons.
    BlockDiv *wxPlot = nullptr;
    QHBoxLayout *layPlot = nullptr;
    QFrame *wxFuncBtnSect = nullptr;
    QPushButton *btnEnable = nullptr, *btnDisable = nullptr, *btnConfirm = nullptr;
    QPushButton *btnClear = nullptr, *btnSkip = nullptr, *btnClrSeq = nullptr;
    // Barcode line.
    QWidget *wxBarcodeSect = nullptr, *wxBcLabel = nullptr;
    QLabel *lbBc = nullptr, *lbQuoL = nullptr, *lbBcLen = nullptr, *lbBcLenVal = nullptr,
           *lbQuoR = nullptr;
    XLabel *lbBcVal = nullptr;

    // The struct's only member function; until it has run, every member above is null.
    void setupUi(QWidget *page);
};

// The view's own style sheet.
QString unihome_style();
