// The device page's network changes of found devices against the device
// simulator (LAN search) and the ONVIF simulator, on loopback.
#include "PageTestSupport.h"

#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/settings/AuthenticationDlg.h"
#include "devices/settings/CInputPasswordDlg.h"
#include "devices/settings/CModifyIPDlg.h"
#include "devices/conn/COstrelCtrl.h"
#include "foundation/Log.h"
#include "sdk/onvif/Onvif.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "tools/devsim/DevSim.h"
#include "tools/onvifsim/COnvifDeviceSim.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>

#include <functional>
#include <set>

namespace {

using Ids = CSettingDevInfoDlg;

class NetworkTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        g_szCurUser = "admin";
        ResetAuthCredentials();
        SDevSimOptions opt;
        opt.nCameras = 2;
        // On the client's factory credentials, as the search announces them.
        opt.strPassword = GetDefaultDevicePassword();
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        ASSERT_TRUE(m_pPage->SearchCtrl()->SetSearchTarget(m_pSim->SearchAddress(), m_pSim->SearchPort()));
        m_pPage->SearchCtrl()->SetAnswerTimeout(1500);
    }
    void TearDown() override
    {
        m_pPage->OnStopSearch();
        PageTest::TearDown();
        m_pSim.reset();
        g_szCurUser.clear();
    }
    CReportCtrl* List() const { return m_pPage->SearchList(); }
    void SearchAll(int nRows)
    {
        Press(Ids::IDC_BTN_IPC_SEARCH);
        ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == nRows; }, 20000));
    }
    int RowOfSerial(const std::string& strSerial) const
    {
        for (int i = 0; i < List()->GetItemCount(); ++i)
            if (List()->GetItemText(i, 6).toStdString() == strSerial)
                return i;
        return -1;
    }
    void Select(int nRow)
    {
        List()->selectRow(nRow);
        m_pPage->OnNMClickListSearch();
    }
    void FillAddresses(const std::string& strIp, const std::string& strMask, const std::string& strGateway,
                       const std::string& strDns1, const std::string& strDns2)
    {
        Type(1141, strIp);
        Type(1142, strMask);
        Type(1144, strGateway);
        Type(1143, strDns1);
        Type(1145, strDns2);
    }
    // The address the device answers the search with now.
    std::string AnsweredIp(int nDev)
    {
        COstrelCtrl ctrl;
        ctrl.SetSearchTarget(m_pSim->SearchAddress(), m_pSim->SearchPort());
        ctrl.StartSearch();
        std::string strIp;
        PumpUntil(
            [&] {
                for (long i = 0; i < ctrl.GetSearchCount(); ++i) {
                    _SEARCH_NET_INFO net{};
                    if (ctrl.GetSearchInfo(i, net, sizeof(net)) == 0 &&
                        SearchNet::GetText(net, SearchNet::SerialNo) == m_pSim->SerialNo(nDev))
                        strIp = SearchNet::GetText(net, SearchNet::IpAddr);
                }
                return !strIp.empty();
            },
            5000);
        ctrl.StopSearch();
        return strIp;
    }

    std::unique_ptr<CDevSim> m_pSim;
};

} // namespace

TEST_F(NetworkTest, RefusalsChangeNothing)
{
    SearchAll(2);
    const int nRow = RowOfSerial(m_pSim->SerialNo(0));
    ASSERT_GE(nRow, 0);
    struct {
        bool bSelect;
        const char *pszIp, *pszMask, *pszGateway, *pszDns1, *pszDns2;
        unsigned nMessage;
    } cases[] = {
        {true, "", "255.255.255.0", "10.1.1.1", "10.1.1.1", "10.1.1.2", 618},
        {true, "10.1.1.20", "", "10.1.1.1", "10.1.1.1", "10.1.1.2", 619},
        {true, "10.1.1.20", "255.255.255.0", "", "10.1.1.1", "10.1.1.2", 620},
        {false, "10.1.1.20", "255.255.255.0", "10.1.1.1", "10.1.1.1", "10.1.1.2", 635},
        {true, "192.168.1.20", "255.255.255.0", "192.168.2.1", "10.1.1.1", "10.1.1.2", 623}, // other subnet
        {true, "10.1.1.255", "255.255.255.0", "10.1.1.1", "10.1.1.1", "10.1.1.2", 623},      // last octet 255
        {true, "10.1.1.20", "255.255.255.0", "10.1.1.x", "10.1.1.1", "10.1.1.2", 623},       // not an address
        {true, "10.1.1.20", "255.255.255.0", "10.1.1.1", "", "10.1.1.2", 621},               // LAN row needs DNS
    };
    for (const auto& c : cases) {
        m_pPage->m_pSelRow = nullptr;
        if (c.bSelect)
            Select(nRow);
        const _SEARCH_NET_INFO before = m_pPage->RowInfo(nRow)->stNetInfo;
        FillAddresses(c.pszIp, c.pszMask, c.pszGateway, c.pszDns1, c.pszDns2);
        ClearMessage();
        Press(Ids::IDC_BTN_IPC_MODIFY);
        EXPECT_EQ(Message(), ResText(c.nMessage).toStdString()) << c.pszIp << " " << c.pszGateway;
        EXPECT_EQ(memcmp(&before, &m_pPage->RowInfo(nRow)->stNetInfo, sizeof(before)), 0) << c.nMessage;
    }
    EXPECT_EQ(AnsweredIp(0), m_pSim->IpAddr(0));
}

TEST_F(NetworkTest, LanChangeReachesTheDeviceAndAFailureIsShown)
{
    SearchAll(2);
    const int nRow = RowOfSerial(m_pSim->SerialNo(1));
    ASSERT_GE(nRow, 0);
    const std::string strOld0 = m_pSim->IpAddr(0), strOld1 = m_pSim->IpAddr(1);
    Select(nRow);
    // The gateway lies in the address's subnet under this mask.
    FillAddresses("127.0.7.20", "255.255.0.0", "127.0.1.1", "127.0.0.53", "127.0.0.54");
    ClearMessage();
    Press(Ids::IDC_BTN_IPC_MODIFY);
    EXPECT_EQ(Message(), ResText(624).toStdString());
    EXPECT_EQ(SearchNet::GetText(m_pPage->RowInfo(nRow)->stNetInfo, SearchNet::IpAddr), "127.0.7.20");
    // The row was not taken by a batch add: its texts stay.
    EXPECT_EQ(List()->GetItemText(nRow, 0).toStdString(), strOld1);
    EXPECT_EQ(AnsweredIp(1), "127.0.7.20");
    EXPECT_EQ(m_pSim->IpAddr(1), "127.0.7.20"); // the device moved there
    EXPECT_EQ(AnsweredIp(0), strOld0);

    // A row the batch add took shows the new values at once.
    const int nOther = RowOfSerial(m_pSim->SerialNo(0));
    m_pPage->m_lstBatchSel = {m_pPage->RowInfo(nOther)};
    Select(nOther);
    FillAddresses("127.0.8.21", "255.255.255.0", "127.0.8.1", "127.0.0.53", "127.0.0.54");
    Press(Ids::IDC_BTN_IPC_MODIFY);
    EXPECT_EQ(List()->GetItemText(nOther, 0).toStdString(), "127.0.8.21");
    EXPECT_EQ(List()->GetItemText(nOther, 2).toStdString(), "127.0.8.1");

    // A device that does not answer keeps its record and the operator
    // hears of it.
    m_pSim->Stop();
    Select(nRow);
    const _SEARCH_NET_INFO before = m_pPage->RowInfo(nRow)->stNetInfo;
    FillAddresses("127.0.7.30", "255.255.255.0", "127.0.7.1", "127.0.0.53", "127.0.0.54");
    ClearMessage();
    Press(Ids::IDC_BTN_IPC_MODIFY);
    EXPECT_EQ(Message(), ResText(1569).arg(-3).toStdString());
    EXPECT_EQ(memcmp(&before, &m_pPage->RowInfo(nRow)->stNetInfo, sizeof(before)), 0);
}

TEST_F(NetworkTest, OnvifChangeAsksTheCredentialsAndSendsTheBlock)
{
    SDevSimOptions opt;
    opt.nCameras = 0;
    opt.nSearchPort = -1;
    opt.nOnvifCameras = 1;
    opt.strPassword = "cam-pw";
    opt.strBaseAddress = "127.0.2.1";
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    ASSERT_NE(sim.Onvif(0), nullptr);
    COnvifDeviceSim& onvif = *sim.Onvif(0); // one camera of its own (camera 1 there)
    const std::string strTarget = sim.SearchAddress() + ":" + std::to_string(sim.OnvifSearchPort());
    setenv("VQ_ONVIF_SEARCH_TARGET", strTarget.c_str(), 1);
    m_pPage->findChild<QCheckBox*>(QString::number(Ids::IDC_CHECK_PRIVATE))->setChecked(false);
    m_pPage->findChild<QCheckBox*>(QString::number(Ids::IDC_CHECK_ONVIF))->setChecked(true);
    SearchAll(1);
    unsetenv("VQ_ONVIF_SEARCH_TARGET");
    Select(0);
    ASSERT_EQ(m_pPage->m_pSelRow->bOnvif, 1);
    // Empty DNS fields are accepted for an ONVIF device.
    FillAddresses("127.0.6.9", "255.255.255.0", "127.0.6.1", "", "");

    // The credentials dialog: the first shows "admin" and the default
    // password; cancel sends nothing and the next shows the same again.
    std::vector<std::pair<std::string, std::string>> shown;
    auto answer = [&](bool bOk, const std::string& strPassword) {
        std::function<void()> fn;
        fn = [&, bOk, strPassword] {
            auto* pDlg = qobject_cast<AuthenticationDlg*>(QApplication::activeModalWidget());
            if (!pDlg) {
                QTimer::singleShot(20, fn);
                return;
            }
            auto* pUser = pDlg->findChild<QLineEdit*>(QString::number(AuthenticationDlg::IDC_EDIT_USER));
            auto* pPassword = pDlg->findChild<QLineEdit*>(QString::number(AuthenticationDlg::IDC_EDIT_PASSWORD));
            shown.emplace_back(pUser->text().toStdString(), pPassword->text().toStdString());
            pPassword->setText(QString::fromStdString(strPassword));
            if (bOk)
                pDlg->accept();
            else
                pDlg->reject();
        };
        QTimer::singleShot(20, fn);
        ClearMessage();
        Press(Ids::IDC_BTN_IPC_MODIFY);
    };
    answer(false, "typed-but-cancelled");
    EXPECT_EQ(onvif.NetworkAddress(1), "");
    answer(true, "wrong");
    EXPECT_EQ(onvif.NetworkAddress(1), ""); // refused by the camera
    EXPECT_EQ(SearchNet::GetText(m_pPage->m_pSelRow->stNetInfo, SearchNet::IpAddr), sim.OnvifIpAddr(0));
    answer(true, "cam-pw");
    EXPECT_EQ(Message(), ResText(624).toStdString());
    EXPECT_EQ(onvif.NetworkAddress(1), "127.0.6.9");
    // The block as the library got it: address, mask, gateway, and an empty
    // DNS text (none was given).
    const std::string strBlock = onvif.NetworkBlock(1);
    ASSERT_EQ(strBlock.size(), 1024u);
    EXPECT_STREQ(strBlock.c_str(), "127.0.6.9");
    EXPECT_STREQ(strBlock.c_str() + 256, "255.255.255.0");
    EXPECT_STREQ(strBlock.c_str() + 512, "127.0.6.1");
    EXPECT_STREQ(strBlock.c_str() + 768, "");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], std::make_pair(std::string("admin"), GetDefaultDevicePassword()));
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2].second, "wrong"); // the last confirmed entry
    // A restore of an ONVIF row does nothing.
    ClearMessage();
    Press(Ids::IDC_BTN_RESTORE);
    EXPECT_EQ(Message(), "");
}

TEST_F(NetworkTest, RestoreAsksFirstAndResetsOnlyTheDeviceOfTheRow)
{
    SearchAll(2);
    ClearMessage();
    Press(Ids::IDC_BTN_RESTORE);
    EXPECT_EQ(Message(), ResText(637).toStdString());

    // Move device 1 away first, then restore it.
    const int nRow = RowOfSerial(m_pSim->SerialNo(1));
    Select(nRow);
    const std::string strFactory = m_pSim->IpAddr(1);
    FillAddresses("127.0.9.5", "255.255.255.0", "127.0.9.1", "127.0.0.53", "127.0.0.54");
    Press(Ids::IDC_BTN_IPC_MODIFY);
    ASSERT_EQ(AnsweredIp(1), "127.0.9.5");
    // The row now describes the device where it is.

    m_listHost.bAnswerYes = false;
    Press(Ids::IDC_BTN_RESTORE);
    EXPECT_EQ(AnsweredIp(1), "127.0.9.5");

    m_listHost.bAnswerYes = true;
    // Rows re-sorted or merged must not make the restore hit another
    // device: the result index travels with the row.
    ClearMessage();
    Press(Ids::IDC_BTN_RESTORE);
    EXPECT_EQ(Message(), ResText(638).toStdString());
    EXPECT_EQ(AnsweredIp(1), strFactory);

    // Only the page's user may reset devices.
    g_szCurUser = "operator";
    ClearMessage();
    Press(Ids::IDC_BTN_RESTORE);
    EXPECT_EQ(Message(), ResText(556).toStdString());
}

TEST_F(NetworkTest, BatchChangeTakesCheckedLanRowsOnly)
{
    SearchAll(2);
    Press(Ids::IDC_BTN_IPC_SEARCH); // stopped: the rows stay
    Press(Ids::IDC_BTN_IPC_SEARCH); // and a new search lists them again
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == 2; }, 20000));
    // Row 0 stands for an ONVIF result: its index belongs to another search
    // and must never reach the LAN control.
    const int nOnvifRow = 0;
    const int nLanDev = RowOfSerial(m_pSim->SerialNo(0)) == nOnvifRow ? 1 : 0;
    m_pPage->RowInfo(nOnvifRow)->bOnvif = 1;
    const std::string strKept = m_pSim->IpAddr(1 - nLanDev);

    ClearMessage();
    Press(Ids::IDC_BTN_BATCH_IP);
    EXPECT_EQ(Message(), ResText(635).toStdString());
    // Checked ONVIF rows alone: nothing for the LAN control to change.
    for (int i = 0; i < List()->GetItemCount(); ++i)
        List()->SetCheck(i, m_pPage->RowInfo(i)->bOnvif != 0);
    ClearMessage();
    Press(Ids::IDC_BTN_BATCH_IP);
    EXPECT_EQ(Message(), ResText(635).toStdString());

    for (int i = 0; i < List()->GetItemCount(); ++i)
        List()->SetCheck(i, true);
    std::vector<std::string> vecNew;
    int nTotal = 0;
    QString strCountsAtStart;
    m_pPage->m_fnPrepareModifyDlg = [&](CModifyIPDlg& dlg) {
        // A loopback subnet of our own, every probed address free but .254.
        dlg.SetNetwork("127.0.11.1", "255.255.255.0", "127.0.11.1", [](uint32_t nNet) {
            return (ntohl(nNet) & 0xFF) == 254 ? 0 : 1;
        });
        dlg.SetPauseMs(300); // the counts are read before the end
        QTimer::singleShot(0, &dlg, [&] { strCountsAtStart = dlg.CountsText(); });
        QObject::connect(&dlg, &QDialog::finished, [&] {
            vecNew = dlg.NewAddresses();
            nTotal = dlg.Total();
        });
    };
    ClearMessage();
    Press(Ids::IDC_BTN_BATCH_IP);
    EXPECT_EQ(Message(), ResText(1503).toStdString());
    EXPECT_EQ(nTotal, 1);
    EXPECT_EQ(strCountsAtStart.toStdString(), ResText(1501).toStdString() + ":1  " + ResText(1502).toStdString() + ":0");
    EXPECT_EQ(vecNew, (std::vector<std::string>{"127.0.11.253"}));
    EXPECT_EQ(AnsweredIp(nLanDev), "127.0.11.253");
    EXPECT_EQ(AnsweredIp(1 - nLanDev), strKept);
}

TEST_F(NetworkTest, AutoGetFillsTheWorkstationsValues)
{
    Press(Ids::IDC_BTN_IPC_SEARCH); // the address buttons work while a search runs
    Press(Ids::IDC_BTN_AUTO_ADDR);
    const std::string strIp = m_pPage->findChild<QLineEdit*>("1141")->text().toStdString();
    EXPECT_EQ(strIp, m_pPage->SearchCtrl()->GetLocalIp());
    EXPECT_EQ(m_pPage->findChild<QLineEdit*>("1142")->text().toStdString(), m_pPage->SearchCtrl()->GetLocalNetParam(1));
}

TEST_F(NetworkTest, ADeviceOffItsFactoryPasswordIsChangedWithTheLoginTheOperatorGives)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nOtherLogins = 1;
    opt.strBaseAddress = "127.0.3.1";
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    ASSERT_TRUE(m_pPage->SearchCtrl()->SetSearchTarget(sim.SearchAddress(), sim.SearchPort()));
    SearchAll(1);
    Select(0);
    EXPECT_EQ(SearchNet::GetText(m_pPage->m_pSelRow->stNetInfo, SearchNet::LoginPsw), "");
    auto answer = [&](const std::string& strUser, const std::string& strPassword) {
        std::function<void()> fn = [&, strUser, strPassword] {
            auto* pDlg = qobject_cast<AuthenticationDlg*>(QApplication::activeModalWidget());
            if (!pDlg) {
                QTimer::singleShot(20, fn);
                return;
            }
            pDlg->findChild<QLineEdit*>(QString::number(AuthenticationDlg::IDC_EDIT_USER))
                ->setText(QString::fromStdString(strUser));
            pDlg->findChild<QLineEdit*>(QString::number(AuthenticationDlg::IDC_EDIT_PASSWORD))
                ->setText(QString::fromStdString(strPassword));
            pDlg->accept();
        };
        QTimer::singleShot(20, fn);
        ClearMessage();
        Press(Ids::IDC_BTN_IPC_MODIFY);
    };
    FillAddresses("127.0.3.40", "255.255.255.0", "127.0.3.1", "127.0.0.53", "127.0.0.54");
    answer(opt.strOtherUser, "wrong");
    EXPECT_EQ(Message(), ResText(1569).arg(3).toStdString()); // the device refused the login
    EXPECT_EQ(sim.IpAddr(0), "127.0.3.1");
    answer(opt.strOtherUser, opt.strOtherPassword);
    EXPECT_EQ(Message(), ResText(624).toStdString());
    EXPECT_EQ(sim.IpAddr(0), "127.0.3.40");
}
