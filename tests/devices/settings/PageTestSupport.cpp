/*
 * Builds a complete device page around the global lists and drives it as an operator would. SetUp
 * empties the lists and installs the recording hosts before it creates the main window and then
 * the page; TearDown destroys the page first and empties the lists last. The helpers find a
 * control by its id, which is also its object name, so a test types, presses and then reads the
 * message box. Find and DevCount look at the device list behind the page.
 */
#include "PageTestSupport.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/DevConnections.h"
#include "devices/settings/VssInfoFile.h"
#include "foundation/OnvifReq.h"
#include "foundation/DevInfoFile.h"
#include "foundation/RecInfo.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void CPageListHost::DisconnectDevice(_DEV_INFO& r)
{
    calls.push_back("Disconnect " + r.DevName);
    if (r.pTravikCtrl && r.lTravikId > 0)
        r.pTravikCtrl->DelDevice(r.lTravikId);
    // With the id back at 0, a second call for the same record skips DelDevice.
    r.lTravikId = 0;
    ReleaseStreamSlots(r);
}

bool CPageListHost::Called(const std::string& s) const
{
    return std::find(calls.begin(), calls.end(), s) != calls.end();
}

void PageTest::SetUp()
{
    LoadStringTable(LANGUAGE_ENGLISH);
    g_nLoginType = 0;
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        g_lstRecSchemeInfo.clear();
    }
    g_lstDevGroupInfo = {{"Default", 1}, {"Hall", 0}};
    g_lstVssInfo.clear();
    RegisterModule(m_svc);
    m_listHost.Install();
    SetDevPageHost(&m_pageHost);
    m_pMain = std::make_unique<CQuelvinDlg>();
    g_pMainDlg = m_pMain.get();
    m_pPage = std::make_unique<CSettingDevInfoDlg>();
}

void PageTest::TearDown()
{
    m_pPage.reset();
    ReleaseMediaControls();
    // The condition never holds, so events are pumped for the whole time limit before the main
    // window goes.
    PumpUntil([] { return false; }, 20);
    m_pMain.reset();
    g_pMainDlg = nullptr;
    ClearOnvifReq();
    SetDevPageHost(nullptr);
    CAllDevFaces::Uninstall();
    UnregisterModule(m_svc);
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.clear();
    g_lstRecSchemeInfo.clear();
    g_lstVssInfo.clear();
}

void PageTest::Type(int nId, const std::string& strText)
{
    auto* p = m_pPage->findChild<QLineEdit*>(QString::number(nId));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(p, nullptr) << nId;
    p->setText(QString::fromStdString(strText));
}

void PageTest::Choose(int nId, int nIndex)
{
    auto* p = m_pPage->findChild<QComboBox*>(QString::number(nId));
    ASSERT_NE(p, nullptr) << nId;
    p->setCurrentIndex(nIndex);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is raised
    // by hand.
    emit p->activated(nIndex);
}

void PageTest::Press(int nId)
{
    auto* p = m_pPage->findChild<QPushButton*>(QString::number(nId));
    ASSERT_NE(p, nullptr) << nId;
    p->click();
}

std::string PageTest::Message() const
{
    if (!m_pPage->m_pMsgDlg->isVisible())
        return {};
    auto* p = m_pPage->m_pMsgDlg->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
    return p ? p->text().toStdString() : std::string();
}

void PageTest::ClearMessage()
{
    m_pPage->m_pMsgDlg->hide();
}

void PageTest::FillDevice(const std::string& strName, const std::string& strAddr, const std::string& strVideoPort,
                          const std::string& strPtzPort, const std::string& strUser, const std::string& strPassword)
{
    Type(CSettingDevInfoDlg::IDC_EDIT_DEVNAME, strName);
    Type(CSettingDevInfoDlg::IDC_EDIT_ADDR, strAddr);
    Type(CSettingDevInfoDlg::IDC_EDIT_VIDEOPORT, strVideoPort);
    Type(CSettingDevInfoDlg::IDC_EDIT_PTZPORT, strPtzPort);
    Type(CSettingDevInfoDlg::IDC_EDIT_LOGIN, strUser);
    Type(CSettingDevInfoDlg::IDC_EDIT_PASSWORD, strPassword);
}

// The pointer leads into the list itself and outlives the lock, so it is good only until that
// record is removed. Some callers already hold g_csDevInfo, so the mutex has to be recursive.
_DEV_INFO* PageTest::Find(const std::string& strName)
{
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == strName)
            return &d;
    return nullptr;
}

size_t PageTest::DevCount()
{
    std::lock_guard lock(g_csDevInfo);
    return g_lstDevInfo.size();
}
