// The storage page (dialog 2009, page 12): the recorder's disks with their
// use and state, formatting a disk, and what the recorder does when its
// disks are full.
#pragma once

#include "recorder-config/CConfigPage.h"

#include <map>
#include <memory>

class CReportCtrl;
class QComboBox;
class QPushButton;

struct _StorageDevInfo {
    int nDevIndex = 0;
    int nVerifyMark = 0;
    std::string szDevName; // at most 63 bytes
    int nMounted = 0;
    int nTotal = 0;
    int nUsed = 0;
    int nStatus = 0;
};

class CStorageDevConfigDlg : public CConfigPage {
    Q_OBJECT
public:
    enum {
        IDD = 2009,
        IDC_LIST = 2118,
        IDC_FORMAT = 2120,
        IDC_POLICY = 2019,
        MAX_DEV_NAME = 63,
    };

    explicit CStorageDevConfigDlg(CHarlixDlg* pOwner);

    void OnBnClickedFormat();
    void OnCbnSelchangePolicy(int nIndex);
    const std::map<int, std::unique_ptr<_StorageDevInfo>>& Disks() const { return m_mapDisks; }

protected:
    void OnReplyEvent(const CSDKEvent& ev) override;
    bool Awaits(int nReplyCode, int nReqCode) const override;

private:
    void OnDiskInfoReply(const std::string& strXml);
    void OnStoragePolicyReply(const std::string& strXml);

    CReportCtrl* m_listDisks;
    QComboBox* m_cmbPolicy;
    std::map<int, std::unique_ptr<_StorageDevInfo>> m_mapDisks; // by row position
    bool m_bFilling = false; // a reply sets the policy list: no store
};
