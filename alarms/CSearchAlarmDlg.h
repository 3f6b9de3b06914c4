// CSearchAlarmDlg: the alarm search page (dialog 148), main page 2. The
// operator picks a device in the device tree, a time range and alarm
// kinds, presses Query and gets the device's logged alarms of the range.
//
// UI thread only.
#pragma once

#include "alarms/AlarmLog.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class CDeviceListDlg;
class CReportCtrl;
class CResMsgDlg;
class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct _DEV_INFO;
struct _WZ_DEVICE_ITEM;

class CSearchAlarmDlg : public QWidget {
public:
    enum {
        IDD = 148,
        IDC_LIST = 1060,
        IDC_DEVICE = 1233,
        IDC_START = 1221,
        IDC_END = 1222,
        IDC_SEARCH = 1218,
        IDC_PREV = 1219,
        IDC_NEXT = 1220,
        IDC_ALL = 1225,
    };
    static constexpr int KIND_COUNT = 14;
    // The kind boxes in slot order, and the code of each.
    static constexpr std::array<int, KIND_COUNT> KIND_IDS{1226, 1215, 1229, 1227, 1230, 1211, 1212,
                                                          1231, 1213, 1216, 1217, 1214, 1228, 1210};
    static constexpr std::array<int, KIND_COUNT> KIND_CODES{4, 3, 1, 6, 5, 2, 8, 7, 12, 13, 14, 17, 15, 16};

    // strProgramDir: the folder that holds "Alarm".
    CSearchAlarmDlg(const QRect& rcPage, QWidget* pParent, std::string strProgramDir);

    void SetDevice(const _DEV_INFO* pDev);
    void SetPlatformDevice(const _WZ_DEVICE_ITEM* pItem);
    // 1 on an extension monitor: the page's own device tree shows at its
    // left. The page also finds out by itself when it becomes a window of
    // its own (moved to a monitor) or a child of the main window again.
    void SetPageShown(int bShown);
    int OnExtraScreen() const { return m_bOnExtraScreen; }
    CDeviceListDlg* DevicePanel() const { return m_pDevListDlg; }
    void ResizeForScreen(bool bFullScreen, int nScreenWidth, int nScreenHeight, int nLayoutHeight);

    void OnBnClickedBtnSearch();
    void OnBnClickedAll();
    void OnBnClickedKind(int nId);
    // 0, or -1 after a message.
    int SearchAlarmLogs();
    void FillResultList();

    const std::vector<SAlarmLogItem>& Results() const { return m_lstResult; }
    CReportCtrl* List() const { return m_pList; }
    CResMsgDlg* MsgBox() const { return m_pMsgDlg; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void Layout();
    void ClearResults();
    QCheckBox* Kind(int nId) const;

    std::string m_strProgramDir;
    QRect m_rcPage;
    int m_bOnExtraScreen = 0;
    std::vector<SAlarmLogItem> m_lstResult;
    std::array<int, KIND_COUNT> m_nTypeFilter{};
    CResMsgDlg* m_pMsgDlg = nullptr;
    CDeviceListDlg* m_pDevListDlg = nullptr;
    CReportCtrl* m_pList = nullptr;
    QGroupBox* m_pGroup = nullptr;
    QLineEdit* m_pDevice = nullptr;
    QDateTimeEdit* m_pStart = nullptr;
    QDateTimeEdit* m_pEnd = nullptr;
    QPushButton* m_pBtnSearch = nullptr;
    QCheckBox* m_pAll = nullptr;
    std::array<QCheckBox*, KIND_COUNT> m_aKind{};
    std::array<QLabel*, 7> m_aLabel{};
};
