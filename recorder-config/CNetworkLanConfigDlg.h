// The network page (dialog 2004, page 3): DHCP, address, mask, gateway,
// hardware address, two name servers, and the cloud state and identifier
// the recorder reports.
#pragma once

#include "recorder-config/CConfigPage.h"

#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;

class CNetworkLanConfigDlg : public CConfigPage {
    Q_OBJECT
public:
    enum {
        IDD = 2004,
        IDC_DHCP = 2066,
        IDC_IP = 2070,
        IDC_NETMASK = 2074,
        IDC_GATEWAY = 2078,
        IDC_MAC = 2082,
        IDC_DNS1 = 2085,
        IDC_DNS2 = 2086,
        IDC_CLOUD_ID = 2124,
        IDC_CLOUD_LOGIN = 2090,
        IDC_APPLY = 2123,
    };

    explicit CNetworkLanConfigDlg(CHarlixDlg* pOwner);

    void OnBnClickedApply();
    void EnableAddressEdits(bool bEnable);
    std::string BuildStoreText() const;

protected:
    void OnReplyEvent(const CSDKEvent& ev) override;

private:
    void OnLanConfigReply(const std::string& strXml);

    QComboBox* m_cmbDhcp;
    // In the order of the attributes: IPAddress, Netmask, Gateway,
    // MacAddress, DNS1, DNS2, Login, CloundID.
    std::array<QLineEdit*, 8> m_edits{};
    int m_nLastHandle = 0;
};
