// The login dialog's cloud login against cloudsim: a failure says what
// failed and where (no server at host:port, a refused certificate, a wrong
// password) in the UI language, and the cloud port is read as an operator
// writes it in the registry file.
#include "CloudTestSupport.h"

#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/LoginSession.h"
#include "foundation/Registry.h"
#include "foundation/UserInfo.h"
#include "platform/CCloudModule.h"
#include "shell/CLoginDlg.h"
#include "shell/Module.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port nobody listens on.
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t nLen = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &nLen);
    close(fd);
    return ntohs(a.sin_port);
}

class CloudLoginDialogTest : public CloudSimTest {
protected:
    void SetUp() override
    {
        CloudSimTest::SetUp();
        ASSERT_EQ(LoadUserInfo(), -1);
        RegisterModule(m_module);
        SetCloudSettings(m_settings); // the module loaded the (empty) registry
        g_lstDevInfo.clear();
    }
    void TearDown() override
    {
        UnregisterModule(m_module);
        g_nLoginType = 0;
        g_nLanguage = 0;
        g_lstDevInfo.clear();
        CloudSimTest::TearDown();
    }
    // A cloud login as the operator makes it; the dialog's message.
    QString LogInToCloud(const std::string& strPassword, bool* pAccepted = nullptr)
    {
        CLoginDlg dlg(nullptr, 0, 0);
        dlg.OnInitDialog();
        dlg.show();
        auto* pCloud = dlg.findChild<QCheckBox*>(QStringLiteral("1013"));
        if (!pCloud->isChecked())
            QTest::mouseClick(pCloud, Qt::LeftButton);
        dlg.findChild<QLineEdit*>(QStringLiteral("1014"))->setText("localhost");
        dlg.findChild<QComboBox*>(QStringLiteral("1002"))->setEditText("op+1");
        auto* pPassword = dlg.findChild<QLineEdit*>(QStringLiteral("1003"));
        pPassword->clear();
        QTest::keyClicks(pPassword, QString::fromStdString(strPassword));
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1000")), Qt::LeftButton);
        if (pAccepted)
            *pAccepted = dlg.result() == QDialog::Accepted;
        return dlg.LastMessage();
    }

    CTestProgramDir m_prog;
    CCloudModule m_module;
};

TEST_F(CloudLoginDialogTest, FailuresSayWhatFailedAndWhereInTheUiLanguage)
{
    const int nClosed = ClosedPort();
    CTempDir other;
    ASSERT_TRUE(MakeCertificate(other, "other", "DNS:localhost,IP:127.0.0.1"));
    struct Case {
        const char* pszName;
        int nLanguage;
        std::function<void(CCloudSettings&)> fnSettings;
        std::string strPassword;
        std::vector<std::string> vecParts; // each must be in the message
    } cases[] = {
        {"no server", 0, [&](CCloudSettings& s) { s.nPort = nClosed; }, "secret",
         {"无法连接云服务器", "localhost:" + std::to_string(nClosed)}},
        {"no server, English", 1, [&](CCloudSettings& s) { s.nPort = nClosed; }, "secret",
         {"Cannot reach the cloud server", "localhost:" + std::to_string(nClosed)}},
        {"foreign certificate", 0, [&](CCloudSettings& s) { s.strCaFile = other.File("other.pem"); }, "secret",
         {"证书", "localhost:" + std::to_string(m_settings.nPort)}},
        {"foreign certificate, English", 1, [&](CCloudSettings& s) { s.strCaFile = other.File("other.pem"); },
         "secret", {"certificate", "refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_nLanguage = c.nLanguage;
        LoadStringTable(c.nLanguage);
        CCloudSettings s = m_settings;
        c.fnSettings(s);
        SetCloudSettings(s);
        bool bAccepted = true;
        const std::string strMessage = LogInToCloud(c.strPassword, &bAccepted).toStdString();
        EXPECT_FALSE(bAccepted);
        EXPECT_EQ(strMessage.rfind(ResText(1443).toStdString(), 0), 0u) << strMessage;
        for (const std::string& strPart : c.vecParts)
            EXPECT_NE(strMessage.find(strPart), std::string::npos) << strMessage;
        EXPECT_EQ(strMessage.find("错误代码"), std::string::npos) << strMessage;
    }

    // A wrong password is told as such; the right one logs in.
    g_nLanguage = 0;
    LoadStringTable(0);
    SetCloudSettings(m_settings);
    bool bAccepted = true;
    EXPECT_EQ(LogInToCloud("wrong", &bAccepted), ResText(226));
    EXPECT_FALSE(bAccepted);
    LogInToCloud("secret", &bAccepted);
    EXPECT_TRUE(bAccepted);
}

// The port as an operator writes it into registry.ini: the number form the
// program writes, or plain text; a value that is no port keeps the default.
TEST_F(CloudLoginDialogTest, PortIsReadAsTheOperatorWritesIt)
{
    struct Case {
        const char* pszValue;
        int nPort;
    } cases[] = {
        {"dword:8443", 8443}, {"8443", 8443}, {" 9443 ", 9443}, {"65535", 65535},
        {"0", 443},          {"70000", 443}, {"https", 443},  {"", 443},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszValue);
        {
            CRegistry reg(HKEY_CURRENT_USER);
            ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, "Software\\VQ\\Cloud"));
            ASSERT_TRUE(reg.Write("Port", c.pszValue));
            ASSERT_TRUE(reg.Write("AlarmPort", c.pszValue));
        }
        const CCloudSettings s = LoadCloudSettings();
        EXPECT_EQ(s.nPort, c.nPort);
        EXPECT_EQ(s.nAlarmPort, c.nPort == 443 ? 6060 : c.nPort);
    }
}

} // namespace
