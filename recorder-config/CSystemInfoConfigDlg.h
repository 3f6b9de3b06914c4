// The system information page (dialog 2008, page 11): the recorder's
// identity and capacity, and the QR code of the mobile app's download page
// carrying the recorder's cloud ID and login for the app.
#pragma once

#include "recorder-config/CConfigPage.h"

#include <QImage>

#include <array>

class QLabel;
class QLineEdit;

// The scrambled text the mobile app reads from the QR code: 6 checksum
// symbols, then two symbols per byte of the input (cut to 508 bytes), each
// symbol one of 64 URL-safe characters. Returns the number of symbols.
int EncodeQrPayload(const std::string& strText, std::string& strOut);
// The same for "user:password@cloudid" into a 1024-byte buffer.
int EncodeQrPayload(const char* pszCloudId, const char* pszUser, const char* pszPassword, char* pszOut);
// The reverse, as the app does it; false for a damaged or foreign text.
bool DecodeQrPayload(const std::string& strSymbols, std::string& strText);
// The symbols of the payload, in their fixed order.
const char* QrPayloadAlphabet();

// Where the QR code leads: the download host, the app's package and the
// page's src value (settings, with the system's defaults).
struct SQrDownload {
    std::string strHost;
    std::string strPackage;
    std::string strSrc;
};
SQrDownload QrDownloadSettings();
// "http://" host "/app/get?pkg=" package "&src=" src "&code=" payload.
std::string BuildQrText(const SQrDownload& dl, const std::string& strPayload);

class CSystemInfoConfigDlg : public CConfigPage {
    Q_OBJECT
public:
    enum {
        IDD = 2008,
        IDC_CLOUD_ID = 2040,
        IDC_CAPTION = 11006,
        QR_LEFT = 300,
        QR_TOP = 305,
        QR_SIZE = 250,
        FIELD_COUNT = 10,
    };

    explicit CSystemInfoConfigDlg(CHarlixDlg* pOwner);

    void BuildAppQrCode();
    bool MakeQrImage();
    bool IsQrReady() const { return m_bQrReady; }
    const QImage& QrImage() const { return m_imgQr; }
    // The text in the code: for tests only, never written anywhere.
    const std::string& QrText() const { return m_strQrText; }

protected:
    void OnReplyEvent(const CSDKEvent& ev) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    std::array<QLineEdit*, FIELD_COUNT> m_edits{};
    QLabel* m_labelCaption;
    std::string m_strQrText;
    QImage m_imgQr;
    bool m_bQrReady = false;
};
