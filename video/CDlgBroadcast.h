// CDlgBroadcast: the broadcast page (dialog 337) on the "Broadcast" tab of
// the system configuration dialog. The right tree offers the devices of the
// device list (no decoders, no recorder's own record); ticked devices are
// added to the left tree, ticked ones removed from it; OK makes the left
// tree the broadcast list (BroadcastInfo.h) with the codec chosen, ending a
// running broadcast first, and writes Config/BroadcastInfo.xml. The file is
// loaded once, 3 s after start (timer 1020).
//
// UI thread only.
#pragma once

#include "shell/SysSettingPages.h"
#include "video/BroadcastInfo.h"

#include <QDialog>


class QKeyEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class CDlgBroadcast : public QDialog, public CSysSettingPageHooks {
    Q_OBJECT
public:
    enum { IDD = 337, TIMER_LOAD = 1020 };
    enum {
        IDC_GROUP_AUDIO = 1386,
        IDC_LABEL_FORMAT = 1387,
        IDC_RADIO_G711 = 1378,
        IDC_RADIO_AAC = 1379,
        IDC_LABEL_BROADCAST = 1374,
        IDC_LABEL_DEVICE = 1375,
        IDC_TREE_BROADCAST = 1376,
        IDC_TREE_DEVICE = 1377,
        IDC_BTN_ADD = 1144,
        IDC_BTN_REMOVE = 1145,
        IDC_LABEL_CHANNEL = 1388,
        IDC_RADIO_MONO = 1381,
        IDC_RADIO_STEREO = 1382,
        IDC_LABEL_RATE = 1389,
        IDC_RADIO_8000 = 1383,
        IDC_RADIO_16000 = 1384,
        IDC_RADIO_48000 = 1385,
        IDC_BTN_OK = 1000,
    };

    explicit CDlgBroadcast(QWidget* pParent = nullptr);

    // Starts the load timer (nLoadDelayMs; the page waits 3 s by default).
    bool OnInitDialog(int nLoadDelayMs = 3000);
    void OnTimer(int nId);
    void FillDeviceTree();
    void FillBroadcastTree();
    void OnBnClickedBtnAdd();
    void OnBnClickedBtnRemove();
    void OnBnClickedBtnOk();
    int SaveBroadcastInfo();
    // An item with children that is ticked or cleared ticks or clears all
    // of them.
    void OnClickTreeItem(QTreeWidgetItem* pItem);

    void OnTabSelected() override { FillDeviceTree(); }
    // The system configuration command shows the dialog: both trees anew.
    void OnSettingDialogShown() override
    {
        FillBroadcastTree();
        FillDeviceTree();
    }

    // ---- read by the tests
    QTreeWidget* BroadcastTree() const { return m_treeBroadcast; }
    QTreeWidget* DeviceTree() const { return m_treeDevice; }
    unsigned LastMessage() const { return m_nLastMsg; }
    bool IsLoadPending() const;

    // Text and picture of a device in both trees.
    static QString ItemText(const SBroadcastDev& dev);
    static int ItemImage(int nOnline, int bWatched, int bRecording);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    QTreeWidgetItem* AddDeviceItem(QTreeWidgetItem* pRoot, const _DEV_INFO& dev);
    void Tell(unsigned nMsg);

    QTreeWidget* m_treeBroadcast = nullptr;
    QTreeWidget* m_treeDevice = nullptr;
    QTreeWidgetItem* m_hBroadcastRoot = nullptr;
    QRadioButton* m_pG711 = nullptr;
    QRadioButton* m_pAac = nullptr;
    QTimer* m_pLoadTimer = nullptr;
    unsigned m_nLastMsg = 0;
    bool m_bDeviceTreeFilled = false; // filled once the page is first shown
};
