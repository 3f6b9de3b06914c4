// The general page (dialog 2001, page 0): menu transparency, device number,
// start-up wizard, and the hidden language and resolution selectors whose
// values travel with every store.
#pragma once

#include "recorder-config/CConfigPage.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class CGeneralConfigDlg : public CConfigPage {
    Q_OBJECT
public:
    enum {
        IDD = 2001,
        IDC_LANGUAGE = 2043,
        IDC_TRANSPARENCY = 2047,
        IDC_DEVID = 2051,
        IDC_GUIDE = 2020,
        IDC_RESOLUTION = 2054,
        IDC_APPLY = 2121,
    };

    explicit CGeneralConfigDlg(CHarlixDlg* pOwner);

    void OnBnClickedApply();
    // The store text of the controls' current values (values XML-escaped).
    std::string BuildStoreText() const;

protected:
    void OnReplyEvent(const CSDKEvent& ev) override;

private:
    void OnGeneralConfigReply(const std::string& strXml);

    QComboBox* m_cmbLanguage;
    QComboBox* m_cmbTransparency;
    QLineEdit* m_editDevId;
    QComboBox* m_cmbGuide;
    QComboBox* m_cmbResolution;
    QPushButton* m_btnApply;
    int m_nLastHandle = 0;
};
