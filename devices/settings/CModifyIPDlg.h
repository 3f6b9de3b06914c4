// CModifyIPDlg (dialog 364): gives a list of found devices free addresses of
// the workstation's subnet, one after the other, through the LAN search
// control, and shows the progress. A worker does the changes; the dialog
// closes itself when the worker is done (the worker is joined first) and
// lists the devices that kept their addresses.
//
// The devices get the workstation adapter's own mask and gateway (a
// missing gateway becomes the subnet's .1). Only changes the device
// confirmed are counted as done.
#pragma once

#include "foundation/DevInfo.h"
#include "foundation/NetProbe.h"

#include <QDialog>

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class COstrelCtrl;
class QLabel;

class CModifyIPDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 364, IDC_PROGRESS = 1466, IDC_COUNTS = 1467 };
    enum { MAX_DEVICES = 253 };
    enum : unsigned { WM_MODIFYIP_DONE = 0x0400 + 1 }; // the change has ended

    explicit CModifyIPDlg(QWidget* pParent = nullptr);
    ~CModifyIPDlg() override; // joins the worker

    void SetDevList(const std::list<_DEV_INFO>& lst);
    void SetSearchCtrl(COstrelCtrl* pCtrl) { m_pSearchCtrl = pCtrl; }
    // The workstation's address whose subnet the devices move into, the
    // mask and gateway they get, and the probe of free addresses. Unset:
    // the first local address, the adapter's mask and gateway, the ping
    // probe.
    void SetNetwork(const std::string& strOwnAddr, const std::string& strMask, const std::string& strGateway,
                    CAddrProber prober);
    // Only the probe of free addresses; the network stays the machine's.
    void SetProber(CAddrProber prober) { m_prober = std::move(prober); }
    // The pause after each device (the device restarts its network).
    void SetPauseMs(int nMs) { m_nPauseMs = nMs; }

    int exec() override;

    int Total() const { return m_nTotal; }
    int Done() const { return m_nDone.load(); }
    // The addresses of the devices that kept theirs, as "old (reason)".
    std::vector<std::string> Failures() const;
    // The addresses the devices got, in list order of the changed ones.
    std::vector<std::string> NewAddresses() const;
    QString ProgressText() const;
    QString CountsText() const;

    // The free addresses (from the prober, highest first) of the own /24
    // that lie inside the mask's subnet; the gateway and the own address
    // are never handed out.
    static std::vector<std::string> PickAddresses(const std::string& strOwnAddr, const std::string& strMask,
                                                  const std::string& strGateway, int nCount,
                                                  const CAddrProber& prober);

protected:
    bool event(QEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void reject() override;

private:
    void ModifyIpThread();
    void OnModifyDone();
    void ShowTexts();

    COstrelCtrl* m_pSearchCtrl = nullptr;
    std::list<_DEV_INFO> m_lstDevInfo;
    std::string m_strOwnAddr, m_strMask, m_strGateway;
    CAddrProber m_prober;
    int m_nPauseMs = 2500;
    int m_nElapsed = 0;
    std::atomic<int> m_nDone{0};
    int m_nTotal = 0;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::thread m_worker;
    mutable std::mutex m_mtx; // m_vecFailures, m_vecNewAddrs
    std::vector<std::string> m_vecFailures;
    std::vector<std::string> m_vecNewAddrs;
    QLabel* m_pProgress = nullptr;
    QLabel* m_pCounts = nullptr;
    int m_nTimer = 0;
};
