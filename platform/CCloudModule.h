// The cloud subsystem as the program installs it: the cloud service client
// behind the login dialog (CShellCloudFace) and the device code
// (CDevCloudFace), the connection-status reports, and the UDP login at the
// alarm server with its notices (worker UdpLogin, close step UdpLogout,
// WM_UDP_LOGIN_STATUS and WM_UDP_ALARM_NOTIFY).
#pragma once

#include "compat/BreakOff.h"
#include "compat/JobThread.h"
#include "devices/face/DevFaces.h"
#include "shell/Faces.h"
#include "shell/Module.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class CUdpLogin;

class CCloudModule : public CShellModule, public CShellCloudFace, public CDevCloudFace {
public:
    CCloudModule();
    ~CCloudModule() override;

    const char* Name() const override { return "cloud"; }
    void Install() override;
    void Uninstall() override;
    std::vector<CMessageRange> Messages() const override;
    void OnMessage(CPostedEvent& ev) override;
    std::vector<EShellWorker> Workers() const override;
    std::unique_ptr<CThread> CreateWorker(EShellWorker eKind, QWidget* pMainWnd) override;
    std::vector<ECloseStep> CloseSteps() const override;
    void RunCloseStep(ECloseStep eStep, QWidget* pMainWnd) override;

    // CShellCloudFace
    int CloudLogin(const std::string& strServer, const std::string& strUser, const std::string& strDigest,
                   std::string& strReply) override;
    std::string CloudErrorText(int nCode, const std::string& strServer) const override;
    void CloudPostPhonePv() override;
    void SendConnectReport(const _CONNECT_STATUS& item) override;

    // CDevCloudFace
    int CloudGetDevInfo(const std::string& strHost, int nPort, const std::string& strDevId,
                        const std::string& strUser, const std::string& strPassword, std::string& strReply) override;
    bool HasCloudGetDevInfo() const override { return true; }
    int CloudSetDevName(const _DEV_INFO& dev, const std::string& strNewNameUtf8) override;

    // The main window's handlers (UI thread).
    int OnUdpLoginStatus(int nState);
    int OnUdpAlarmNotify(int nKind, const std::vector<unsigned char>& notice);

    // The login object now running, null when none (tests).
    CUdpLogin* UdpLogin() const { return m_pUdpLogin; }
    // The pause before the next UDP login (tests).
    int NextRetryDelayMs() const { return m_nNextDelayMs; }
    // Waits until every queued device login of a notice was applied (tests).
    void WaitNoticeJobs();

private:
    void AddNotifiedDevice(const std::string& strDevId);
    void ApplyAddedDevice(const std::string& strDevId, const std::string& strReply);
    void ReaddressDevice(const std::string& strDevId, const std::string& strText);

    CUdpLogin* m_pUdpLogin = nullptr; // owned by the main window's worker slot
    int m_nFailures = 0; // UDP logins in a row that ended without a session
    int m_nNextDelayMs = 0;
    std::unique_ptr<QObject> m_pReceiver; // the device logins' results arrive here
    std::unique_ptr<CJobThread> m_pJobs; // device logins of add notices
    std::unique_ptr<CBreakOff> m_pJobsBreakOff; // breaks a device login off when the module goes
};
