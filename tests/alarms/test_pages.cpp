// The linkage pop-up, the alarm search page and the alarm and time settings
// page, driven as the operator does; the settings and an alarm of devsim go
// over loopback.
#include "alarms/CAlarmListDlg.h"
#include "alarms/CAlarmModule.h"
#include "alarms/CAlmActDlg.h"
#include "alarms/CSearchAlarmDlg.h"
#include "alarms/CSettingAlarmAudio.h"
#include "compat/Post.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"
#include "foundation/UserInfo.h"
#include "sdk/travik/TravikControl.h"
#include "sdk/travik/TravikProtocol.h"
#include "sdk/wz/WZ.h"
#include "shell/Faces.h"
#include "shell/SysSettingPages.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CVideoWnd.h"

#include "AlarmTestSupport.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace {

template <typename T>
T* Child(QWidget* p, int nId)
{
    T* c = p->findChild<T*>(QString::number(nId));
    EXPECT_NE(c, nullptr) << nId;
    return c;
}

class AlarmPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
        g_nFilterAlarm = 0;
        g_nAlarmAudioInfo = 0;
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstDevInfo.clear();
        }
        auto pSink = std::make_unique<CRecordingSoundSink>();
        m_pSink = pSink.get();
        // A fixed clock: the cleaner keeps the test days, and the writer's
        // passes are the tests' own.
        m_pModule = std::make_unique<CAlarmModule>(std::move(pSink), m_dir.Path(), [] { return FixedNow(); });
        m_pModule->Install();
        m_pModule->CreateAlarmList(nullptr);
    }
    void TearDown() override
    {
        m_pModule->Uninstall();
        m_pModule.reset();
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    _DEV_INFO& AddDevice(const std::string& strName, const std::string& strId, int nType = DEV_TYPE_CAMERA)
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevName = strName;
        d.DevId = strId;
        d.DevType = nType;
        g_lstDevInfo.push_back(d);
        return g_lstDevInfo.back();
    }
    CAlmActDlg& Popup() { return *m_pModule->Popup(); }

    CTestProgramDir m_dir;
    CRecordingSoundSink* m_pSink = nullptr;
    std::unique_ptr<CAlarmModule> m_pModule;
};

// ---------------------------------------------------------------- pop-up

TEST_F(AlarmPages, PopupKeepsTwentyRowsNewestFirstRedUntilSeen)
{
    _DEV_INFO& dev = AddDevice("Gate", "ID-1");
    for (int i = 0; i < 21; ++i)
        Popup().AddAlarm(&dev, "Motion Detect", "10:00:" + std::to_string(10 + i));
    CReportCtrl* pList = Popup().List();
    ASSERT_EQ(pList->GetItemCount(), 20);
    EXPECT_EQ(pList->GetItemText(0, 2), QStringLiteral("10:00:30"));
    EXPECT_EQ(pList->GetItemText(19, 2), QStringLiteral("10:00:11"));
    // The pane shows nothing (the device has no stream here): each row was
    // tried in the pane and turned black.
    EXPECT_EQ(pList->GetItemTextColor(0, 0), static_cast<COLORREF>(CAlmActDlg::BLACK));
}

TEST_F(AlarmPages, PopupColumnsShowWholeAndElidedNamesHaveTheirTooltip)
{
    _DEV_INFO& dev = AddDevice("127.0.1.1-Camera in the north-west corner of the yard", "ID-1");
    for (int i = 0; i < 20; ++i)
        Popup().AddAlarm(&dev, "Motion Detect", "04:55:0" + std::to_string(i % 10));
    Popup().show();
    CReportCtrl* pList = Popup().List();
    // Every column, the time last, lies inside the list's view; the pane
    // starts right of the list.
    const int nLast = pList->GetColumnCount() - 1;
    EXPECT_LE(pList->columnViewportPosition(nLast) + pList->columnWidth(nLast), pList->viewport()->width());
    EXPECT_GT(Popup().VideoWnd()->geometry().left(), pList->geometry().right());
    EXPECT_EQ(pList->CellToolTip(0, 2), QString());
    // A name the column cuts shows whole as the cell's tooltip.
    EXPECT_EQ(pList->CellToolTip(0, 0), QString::fromStdString(dev.DevName));

    // The side list: the same for its device names.
    CAlarmListDlg* pSide = m_pModule->AlarmList();
    pSide->resize(220, 300);
    pSide->List()->InsertItem(0, QString::fromStdString(dev.DevName));
    pSide->List()->InsertItem(0, QStringLiteral("cam"));
    EXPECT_EQ(pSide->List()->CellToolTip(1, 0), QString::fromStdString(dev.DevName));
    EXPECT_EQ(pSide->List()->CellToolTip(0, 0), QString());
}

TEST_F(AlarmPages, PopupRefusesTalkAndSoundDuringBroadcastAndHidesTalkForCloud)
{
    CVideoToolbarDlg bar(nullptr, 0);
    ASSERT_EQ(CVideoToolbarDlg::Main(), &bar);
    bar.m_bBroadcast = 1;
    Popup().OnBnClickedBtnSpeak();
    EXPECT_TRUE(Popup().MsgBox()->isVisible());
    EXPECT_EQ(Child<QLabel>(Popup().MsgBox(), CResMsgDlg::IDC_TEXT)->text(),
              QStringLiteral("Ongoing radio, turn off and then operate"));
    EXPECT_FALSE(Popup().VideoWnd()->m_bSpeakRequested);
    bar.m_bBroadcast = 0;

    g_nLoginType = 1;
    CAlmActDlg cloud(nullptr, nullptr);
    EXPECT_TRUE(Child<QPushButton>(&cloud, CAlmActDlg::IDC_BTN_SPEAK)->isHidden());
    g_nLoginType = 0;
}

TEST_F(AlarmPages, PopupFullScreenAndBack)
{
    Popup().show();
    const QRect rcBefore = Popup().geometry();
    m_pModule->ToggleAlarmFullScreen();
    EXPECT_TRUE(Popup().IsFullScreen());
    EXPECT_TRUE(Popup().List()->isHidden());
    m_pModule->ToggleAlarmFullScreen();
    EXPECT_FALSE(Popup().IsFullScreen());
    EXPECT_EQ(Popup().geometry(), rcBefore);
    // The main window's close switches linkage off and hides the pop-up.
    m_pModule->ToggleAlarmLinkage();
    m_pModule->CloseAlarmLinkage();
    EXPECT_FALSE(m_pModule->AlarmList()->IsAlarmLinkage());
    EXPECT_FALSE(Popup().isVisible());
}

// ---------------------------------------------------------------- search page

class SearchPage : public AlarmPages {
protected:
    void SetUp() override
    {
        AlarmPages::SetUp();
        m_pPage = static_cast<CSearchAlarmDlg*>(m_pModule->CreateAlarmSearchPage(nullptr, QRect(0, 0, 800, 600)));
        m_pPage->show();
    }
    void TearDown() override
    {
        m_pPage = nullptr;
        AlarmPages::TearDown();
    }
    QString Message() { return Child<QLabel>(m_pPage->MsgBox(), CResMsgDlg::IDC_TEXT)->text(); }
    void Range(const QDateTime& t0, const QDateTime& t1)
    {
        Child<QDateTimeEdit>(m_pPage, CSearchAlarmDlg::IDC_START)->setDateTime(t0);
        Child<QDateTimeEdit>(m_pPage, CSearchAlarmDlg::IDC_END)->setDateTime(t1);
    }
    void Search() { QTest::mouseClick(Child<QPushButton>(m_pPage, CSearchAlarmDlg::IDC_SEARCH), Qt::LeftButton); }
    CSearchAlarmDlg* m_pPage = nullptr;
};

TEST_F(SearchPage, RefusalsLeaveTheListAsItWas)
{
    Search();
    EXPECT_EQ(Message(), QStringLiteral("Please select device to be queried!"));
    _DEV_INFO& dev = AddDevice("Gate", "ID-1");
    m_pModule->SetSearchDevice(&dev);
    EXPECT_EQ(Child<QLineEdit>(m_pPage, CSearchAlarmDlg::IDC_DEVICE)->text(), QStringLiteral("Gate"));
    const QDate today = QDate::currentDate();
    m_pModule->Writer().Queue({"Gate", QDateTime(today, QTime(9, 30)).toSecsSinceEpoch(), 14, "Motion Detect"});
    m_pModule->Writer().SaveAlmInfo();
    Child<QCheckBox>(m_pPage, CSearchAlarmDlg::IDC_ALL)->click();
    Search();
    EXPECT_EQ(m_pPage->List()->GetItemCount(), 1);
    // From today 10:00 to today 09:00: refused, the list stays.
    Range(QDateTime(today, QTime(10, 0)), QDateTime(today, QTime(9, 0)));
    Search();
    EXPECT_EQ(Message(), QStringLiteral("Wrong time range,please reset!"));
    EXPECT_EQ(m_pPage->List()->GetItemCount(), 1);
    // Equal times are allowed.
    Range(QDateTime(today, QTime(9, 30)), QDateTime(today, QTime(9, 30)));
    Search();
    EXPECT_EQ(Message(), QStringLiteral("Query complete!Total 1 alarm records!"));
}

TEST_F(SearchPage, TimeFieldsShowTheirWholeText)
{
    auto* pStart = Child<QDateTimeEdit>(m_pPage, CSearchAlarmDlg::IDC_START);
    auto* pEnd = Child<QDateTimeEdit>(m_pPage, CSearchAlarmDlg::IDC_END);
    for (QDateTimeEdit* p : {pStart, pEnd})
        EXPECT_GE(p->width(), p->sizeHint().width()) << p->text().toStdString();
    EXPECT_FALSE(pStart->geometry().intersects(pEnd->geometry()));
    // The kind boxes show their whole texts (English here) without
    // covering each other.
    std::vector<QCheckBox*> vecKinds;
    for (int nId : CSearchAlarmDlg::KIND_IDS)
        vecKinds.push_back(Child<QCheckBox>(m_pPage, nId));
    for (QCheckBox* p : vecKinds) {
        EXPECT_GE(p->width(), p->sizeHint().width()) << p->text().toStdString();
        for (QCheckBox* q : vecKinds)
            EXPECT_TRUE(p == q || !p->geometry().intersects(q->geometry()))
                << p->text().toStdString() << " / " << q->text().toStdString();
    }
}

TEST_F(SearchPage, AllBoxAndKindBoxesChooseTheCodes)
{
    const QDate today = QDate::currentDate();
    const int64_t t = QDateTime(today, QTime(12, 0)).toSecsSinceEpoch();
    for (int nType = 1; nType <= 22; ++nType)
        m_pModule->Writer().Queue({"Gate", t, nType, "x"});
    m_pModule->Writer().SaveAlmInfo();
    _DEV_INFO& dev = AddDevice("Gate", "ID-1");
    m_pModule->SetSearchDevice(&dev);

    // Nothing checked: nothing found, still reported.
    Search();
    EXPECT_EQ(Message(), QStringLiteral("Query complete!Total 0 alarm records!"));

    QCheckBox* pAll = Child<QCheckBox>(m_pPage, CSearchAlarmDlg::IDC_ALL);
    pAll->click();
    for (int nId : CSearchAlarmDlg::KIND_IDS)
        EXPECT_TRUE(Child<QCheckBox>(m_pPage, nId)->isChecked()) << nId;
    Search();
    std::vector<int> codes;
    for (const SAlarmLogItem& it : m_pPage->Results())
        codes.push_back(it.Type);
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17}));

    // Unchecking a kind unchecks "All"; the rest is searched by code.
    Child<QCheckBox>(m_pPage, 1229)->click(); // code 1
    EXPECT_FALSE(pAll->isChecked());
    Search();
    EXPECT_EQ(m_pPage->Results().size(), 13u);
    // Checking it again by hand does not check "All".
    Child<QCheckBox>(m_pPage, 1229)->click();
    EXPECT_FALSE(pAll->isChecked());

    // Another device clears the results.
    _DEV_INFO& other = AddDevice("Door", "ID-2");
    m_pModule->SetSearchDevice(&other);
    EXPECT_TRUE(m_pPage->Results().empty());
    EXPECT_EQ(m_pPage->List()->GetItemCount(), 0);
}

TEST_F(SearchPage, RecorderRowsShowTheRecordersOwnTexts)
{
    _DEV_INFO& nvr = AddDevice("NVR 1:2", "ID-9", DEV_TYPE_NVR);
    m_pModule->AlarmList()->OnDisplayAlarmInfo(&nvr, &static_cast<const _ALARM_INFO&>(MakeAlarm(
                                                          1, QDate::currentDate().year(), QDate::currentDate().month(),
                                                          QDate::currentDate().day(), 8, 0, 0)));
    m_pModule->Writer().SaveAlmInfo();
    m_pModule->SetSearchDevice(&nvr);
    Child<QCheckBox>(m_pPage, 1229)->click(); // "Device Disconneted" box = code 1
    Search();
    ASSERT_EQ(m_pPage->List()->GetItemCount(), 1);
    EXPECT_EQ(m_pPage->List()->GetItemText(0, 0), QStringLiteral("NVR 1:2"));
    EXPECT_EQ(m_pPage->List()->GetItemText(0, 1), QStringLiteral("Disk Full"));
    EXPECT_EQ(m_pPage->List()->GetItemText(0, 3), QStringLiteral("Disk Full"));
    EXPECT_TRUE(m_pPage->List()->GetItemText(0, 2).endsWith(QStringLiteral(" 08:00:00")));
}

TEST_F(SearchPage, PlatformDeviceIsSearchedUnderMacAndAddress)
{
    _WZ_DEVICE_ITEM item;
    std::memset(&item, 0, sizeof item);
    std::strcpy(item.szMac, "00-11-22-33-44-55");
    std::strcpy(item.szAddress, "10.0.0.7");
    m_pModule->SetSearchPlatformDevice(&item);
    EXPECT_EQ(Child<QLineEdit>(m_pPage, CSearchAlarmDlg::IDC_DEVICE)->text(),
              QStringLiteral("00-11-22-33-44-55_10.0.0.7"));
    m_pModule->SetSearchPlatformDevice(nullptr); // nothing happens
    EXPECT_EQ(Child<QLineEdit>(m_pPage, CSearchAlarmDlg::IDC_DEVICE)->text(),
              QStringLiteral("00-11-22-33-44-55_10.0.0.7"));
}

// ---------------------------------------------------------------- settings page

class SettingsPage : public AlarmPages {
protected:
    void SetUp() override
    {
        AlarmPages::SetUp();
        g_nSyncTimeEnable = 0;
        g_nSyncTimeDiff = 10;
        g_nSyncTimeInterval = 60;
        const SysSettingPageFactory& make = GetSysSettingPageFactory(ESysSettingTab::AlarmAudio);
        ASSERT_TRUE(make);
        m_pPage.reset(static_cast<CSettingAlarmAudio*>(make(nullptr)));
        m_pPage->show();
    }
    void TearDown() override
    {
        m_pPage.reset();
        AlarmPages::TearDown();
    }
    std::unique_ptr<CSettingAlarmAudio> m_pPage;
};

TEST_F(SettingsPage, RadiosAndFilterChangeTheSettingsAtOnce)
{
    auto* pAlways = Child<QRadioButton>(m_pPage.get(), CSettingAlarmAudio::IDC_RADIO_ALWAYS);
    auto* pLinkage = Child<QRadioButton>(m_pPage.get(), CSettingAlarmAudio::IDC_RADIO_LINKAGE);
    EXPECT_TRUE(pLinkage->isChecked());
    QTest::mouseClick(pAlways, Qt::LeftButton);
    EXPECT_EQ(g_nAlarmAudioInfo, 1);
    EXPECT_FALSE(pLinkage->isChecked());
    QTest::mouseClick(pLinkage, Qt::LeftButton);
    EXPECT_EQ(g_nAlarmAudioInfo, 0);
    EXPECT_FALSE(pAlways->isChecked());
    Child<QCheckBox>(m_pPage.get(), CSettingAlarmAudio::IDC_FILTER)->click();
    EXPECT_EQ(g_nFilterAlarm, 1);
    // Linkage only: an alarm without linkage stays silent.
    _DEV_INFO& dev = AddDevice("Gate", "ID-1");
    m_pModule->DisplayAlarm(&dev, &static_cast<const _ALARM_INFO&>(MakeAlarm(14)));
    EXPECT_FALSE(m_pModule->AlarmList()->IsSoundTimerRunning(100));
    g_nFilterAlarm = 0;
}

TEST_F(SettingsPage, EditsTakeThreeDigitsAndFollowTheSwitch)
{
    auto* pDiff = Child<QLineEdit>(m_pPage.get(), CSettingAlarmAudio::IDC_DIFF);
    auto* pInterval = Child<QLineEdit>(m_pPage.get(), CSettingAlarmAudio::IDC_INTERVAL);
    EXPECT_EQ(pDiff->text(), QStringLiteral("10"));
    EXPECT_EQ(pInterval->text(), QStringLiteral("60"));
    EXPECT_FALSE(pDiff->isEnabled());
    Child<QCheckBox>(m_pPage.get(), CSettingAlarmAudio::IDC_SYNC)->click();
    EXPECT_TRUE(pDiff->isEnabled());
    pInterval->clear();
    QTest::keyClicks(pInterval, "1234x");
    EXPECT_EQ(pInterval->text(), QStringLiteral("123"));
    // Nothing is stored before OK.
    EXPECT_EQ(g_nSyncTimeEnable, 0);
    EXPECT_EQ(g_nSyncTimeInterval, 60);
}

TEST_F(SettingsPage, OkSendsTimeSyncToEveryDeviceWhenAnyValueChanged)
{
    SDevSimOptions opt;
    opt.nCameras = 2;
    opt.nSearchPort = -1;
    opt.bRtsp = false;
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    g_pTravikCtrl = new CTravikCtrl();
    for (int i = 0; i < 2; ++i) {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIM" + std::to_string(i);
        d.DevName = "Cam " + std::to_string(i);
        d.DevType = DEV_TYPE_CAMERA;
        d.IPAddr = sim.IpAddr(i);
        d.PtzPort = sim.XmlPort(i);
        d.LoginName = "admin";
        d.LoginPsw = "admin";
        g_lstDevInfo.push_back(d);
        ASSERT_GT(RegisterDevice(g_lstDevInfo.back(), false), 0);
    }
    { // a record without a control or id is skipped
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevName = "not registered";
        g_lstDevInfo.push_back(d);
    }
    ASSERT_TRUE(PumpUntil([&] { return sim.LoggedInSessions(0) == 1 && sim.LoggedInSessions(1) == 1; }, 20000));
    auto syncs = [&](int nDev) {
        std::vector<std::string> v;
        for (const auto& m : sim.Received(nDev))
            if (m.strType == travik::MSG_TIME_SYNC)
                v.push_back(m.strBody);
        return v;
    };
    const size_t nBefore = syncs(0).size();

    // Only the interval changes while the switch stays off: taken and sent.
    auto* pInterval = Child<QLineEdit>(m_pPage.get(), CSettingAlarmAudio::IDC_INTERVAL);
    Child<QCheckBox>(m_pPage.get(), CSettingAlarmAudio::IDC_SYNC)->click();
    pInterval->setText("90");
    QTest::mouseClick(Child<QPushButton>(m_pPage.get(), CSettingAlarmAudio::IDC_OK), Qt::LeftButton);
    EXPECT_EQ(g_nSyncTimeEnable, 1);
    EXPECT_EQ(g_nSyncTimeInterval, 90);
    EXPECT_EQ(g_nSyncTimeDiff, 10);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PumpUntil([&] { return syncs(i).size() > nBefore; }, 20000)) << i;
        const std::string strBody = syncs(i).back();
        EXPECT_NE(strBody.find("Enable=\"1\""), std::string::npos) << strBody;
        EXPECT_NE(strBody.find("MaxDiff=\"10\""), std::string::npos) << strBody;
        EXPECT_NE(strBody.find("Interval=\"90\""), std::string::npos) << strBody;
    }
    EXPECT_EQ(Child<QLabel>(m_pPage.get(), 1660)->text(), QStringLiteral("Time settings sent to 2 devices."));
    // OK again without a change sends nothing.
    EXPECT_EQ(m_pPage->OnOK(), -1);

    ReleaseMediaControls();
}

// ---------------------------------------------------------------- devsim's alarm

// The main window's part of an alarm: the posted alarm finds its record by
// the TravikId and goes to the alarm list.
class CAlarmHub : public QObject {
public:
    CAlarmHub() { RegisterPostTarget(this); }
    ~CAlarmHub() override { UnregisterPostTarget(this); }
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() != CPostedEvent::EventType())
            return QObject::event(pEvent);
        auto* pEv = static_cast<CPostedEvent*>(pEvent);
        if (pEv->Message() == WM_DEVICE_ALARM) {
            if (const CDeviceAlarmMsg* p = pEv->Payload<CDeviceAlarmMsg>()) {
                for (_DEV_INFO& d : g_lstDevInfo)
                    if (d.lTravikId == p->stSource.TravikId)
                        ShellAlarms().DisplayAlarm(&d, &p->stAlarm);
            }
        }
        return true;
    }
};

TEST_F(AlarmPages, DevsimMotionIsShownSoundedLoggedAndFound)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.bRtsp = false;
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    CAlarmHub hub;
    SetMainWindowTarget(&hub);
    g_pTravikCtrl = new CTravikCtrl();
    g_pTravikEvents = new CTravikEvents();
    g_pTravikCtrl->Advise(g_pTravikEvents);
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIM0";
        d.DevName = "Gate";
        d.DevType = DEV_TYPE_CAMERA;
        d.IPAddr = sim.IpAddr(0);
        d.PtzPort = sim.XmlPort(0);
        d.LoginName = "admin";
        d.LoginPsw = "admin";
        g_lstDevInfo.push_back(d);
        ASSERT_GT(RegisterDevice(g_lstDevInfo.back(), false), 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return sim.LoggedInSessions(0) == 1; }, 20000));
    g_nAlarmAudioInfo = 1;
    ASSERT_TRUE(sim.RaiseAlarm(0, 14, 1));
    CReportCtrl* pRows = m_pModule->AlarmList()->List();
    ASSERT_TRUE(PumpUntil([&] { return pRows->GetItemCount() == 1; }, 20000));
    EXPECT_EQ(pRows->GetItemText(0, 1), QStringLiteral("Motion Detect"));
    ASSERT_TRUE(PumpUntil([&] { return !m_pSink->vecCalls.empty(); }, 20000));
    EXPECT_EQ(m_pSink->vecCalls.front(), "play Alarm1.wav");
    // The writer's last pass at close; the search page finds the alarm.
    m_pModule->RunCloseStep(ECloseStep::StopAlarmLogWriter, nullptr);
    auto* pPage = static_cast<CSearchAlarmDlg*>(m_pModule->CreateAlarmSearchPage(nullptr, QRect(0, 0, 800, 600)));
    m_pModule->SetSearchDevice(&g_lstDevInfo.front());
    Child<QCheckBox>(pPage, 1217)->click(); // Motion Detect
    Child<QDateTimeEdit>(pPage, CSearchAlarmDlg::IDC_START)->setDateTime(QDateTime::currentDateTime().addDays(-1));
    Child<QDateTimeEdit>(pPage, CSearchAlarmDlg::IDC_END)->setDateTime(QDateTime::currentDateTime().addDays(1));
    pPage->OnBnClickedBtnSearch();
    ASSERT_EQ(pPage->List()->GetItemCount(), 1);
    EXPECT_EQ(pPage->List()->GetItemText(0, 3), QStringLiteral("Motion Detect"));

    ReleaseMediaControls();
    PumpUntil([] { return false; }, 20);
    SetMainWindowTarget(nullptr);
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
}

} // namespace
