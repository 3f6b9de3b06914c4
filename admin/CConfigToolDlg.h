// CConfigToolDlg: the tool bar across the top of the configuration page
// (dialog 140), one picture button per sub-page. The selected button's
// caption is drawn in the selection colour. Clicks go to the main window's
// sub-page functions (shell/MainWindowFace.h); without a started main
// window (tests) to the page itself (shell/CConfigPage.h). A refused click
// goes to the refusal its owner set.
//
// UI thread only.
#pragma once

#include "controls/CGdiManger.h"

#include <QDialog>

#include <array>
#include <functional>

class CConfigPage;
class CGdipButton;

class CConfigToolDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 140 };
    enum {
        IDC_BTN_DEVICE = 1065,
        IDC_BTN_USER = 1068,
        IDC_BTN_RECORD = 1013,
        IDC_BTN_REMOTE = 1069,
        IDC_BTN_MAINT = 1070,
        IDC_BTN_LINKAGE = 1014, // never shown
    };
    // Picture resources of the buttons: 160 x 28 for Russian, else 100 x 28.
    enum { IMG_BUTTON = 190, IMG_BUTTON_WIDE = 329 };

    CConfigToolDlg(CConfigPage* pPage, QWidget* pParent);
    // Shows a refusal (a string id) to the operator.
    void SetRefusal(std::function<void(unsigned nStringId)> fn) { m_fnRefuse = std::move(fn); }

    bool OnInitDialog();
    // Marks the button of a sub-page (0..4) as the selected one.
    void SelectButton(int nSubPage);
    void SelectDeviceButton() { SelectButton(0); }
    CGdipButton* Button(int nSubPage) const;
    // Width of one button: 160 in the Russian layout, else 100.
    static int ButtonWidth();

    void OnBnClickedBtnDevice();
    void OnBnClickedBtnUser();
    void OnBnClickedBtnRecord();
    void OnBnClickedBtnRemoteCfg();
    void OnBnClickedBtnMaint();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void Refuse(unsigned nStringId);
    void GoToSubPage(int nSubPage);

    CConfigPage* m_pPage;
    std::function<void(unsigned)> m_fnRefuse;
    CGdiManger m_gdi;
    int m_bInited = 0;
    // By sub-page: devices, users, records, remote configuration, maintenance.
    std::array<CGdipButton*, 5> m_aButton{};
    CGdipButton* m_pBtnLinkage = nullptr;
};
