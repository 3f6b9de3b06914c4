// Broadcast: Config/BroadcastInfo.xml, the broadcast page (dialog 337)
// offscreen, and the toolbar's broadcast button against simulated devices
// on loopback.
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/conn/CTravikCtrl.h"
#include "sdk/travik/TravikControl.h"
#include "devices/tree/CDevTree.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "sdk/travik/TalkAudio.h"
#include "sdk/travik/TravikControl.h"
#include "support/DialogCheck.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"
#include "video/BroadcastInfo.h"
#include "video/CAudioHost.h"
#include "video/CDlgBroadcast.h"
#include "video/CVideoToolbarDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// A recorder's records use their id as the address, and the others share one fixed address.
// Channel 0 stands for the recorder itself and higher numbers for its channels. Each record starts
// online.
_DEV_INFO Dev(const std::string& strId, const std::string& strName, int nType, int nChannel = 0)
{
    _DEV_INFO d;
    d.DevId = strId;
    d.DevName = strName;
    d.DevType = nType;
    d.CurNVRChannel = nChannel;
    d.IPAddr = nType == DEV_TYPE_NVR ? strId : "10.0.0.1";
    d.Online = 1;
    return d;
}

class BroadcastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(1);
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        // One record for each case the tests tell apart: a camera, a recorder's own record, a
        // channel of it and a decoder. The recorder and its channel share an id, so only id and
        // name together identify a record.
        g_lstDevInfo.push_back(Dev("cam1", "Gate", DEV_TYPE_CAMERA));
        g_lstDevInfo.push_back(Dev("10.0.0.9", "NVR", DEV_TYPE_NVR, 0));
        g_lstDevInfo.push_back(Dev("10.0.0.9", "CH01", DEV_TYPE_NVR, 1));
        g_lstDevInfo.push_back(Dev("dec1", "Wall", DEV_TYPE_DECODER));
        // The choice is shared by the whole process, so it is cleared here and in TearDown to keep
        // one test's devices out of the next.
        BroadcastChoice() = {};
    }
    void TearDown() override
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        BroadcastChoice() = {};
    }
    std::string File() const { return m_dir.ConfigFile("BroadcastInfo.xml"); }

    CTestProgramDir m_dir;
};

std::vector<std::string> Names(const SBroadcastChoice& c)
{
    std::vector<std::string> v;
    for (const auto& d : c.lstBroadcast)
        v.push_back(d.DevName);
    return v;
}

} // namespace

TEST_F(BroadcastTest, FileRoundTripTemplateAndBrokenFile)
{
    // Missing: the template is written; it reads back as G.711.
    SBroadcastChoice c;
    // The codec is preset to the opposite of what the template holds, so reading G.711 back proves
    // that it came from the file.
    c.nAudioFormat = BROADCAST_AAC;
    // A missing file is reported as -1 even though the call creates the template; the next load
    // then succeeds.
    EXPECT_EQ(LoadBroadcastInfo(c), -1);
    ASSERT_TRUE(std::filesystem::exists(File()));
    EXPECT_EQ(LoadBroadcastInfo(c), 0);
    EXPECT_EQ(c.nAudioFormat, BROADCAST_G711);
    EXPECT_TRUE(c.lstBroadcast.empty());

    // Other names for root and children; a recorder's own record is never
    // taken, a decoder is; entries without a match or a DevName are dropped.
    WriteFileText(File(), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<Other audio=\"2\">"
                          "<X DevId=\"cam1\" DevName=\"Gate\"/><DevInfo DevId=\"10.0.0.9\" DevName=\"NVR\"/>"
                          "<DevInfo DevId=\"10.0.0.9\" DevName=\"CH01\"/><Y DevId=\"dec1\" DevName=\"Wall\"/>"
                          "<DevInfo DevId=\"gone\" DevName=\"Gate\"/><DevInfo DevId=\"cam1\"/></Other>");
    c.nAudioFormat = BROADCAST_AAC;
    ASSERT_EQ(LoadBroadcastInfo(c), 0);
    // Four entries name no usable device or must be left out: the recorder's own record, an
    // unknown id with a known name, and an id without a name fall away, while the channel with the
    // recorder's id is kept.
    EXPECT_EQ(Names(c), (std::vector<std::string>{"Gate", "CH01", "Wall"}));
    EXPECT_EQ(c.nAudioFormat, BROADCAST_G711); // "2" is G.711
    ASSERT_EQ(SaveBroadcastInfo(c), 0);
    const std::string strSaved = ReadFileText(File());
    // Saving keeps the root element's name from the existing file but writes each device as
    // DevInfo, so the X entry is gone. G.711 is stored as 1.
    EXPECT_NE(strSaved.find("<Other audio=\"1\">"), std::string::npos) << strSaved;
    EXPECT_EQ(strSaved.find("<X "), std::string::npos);
    EXPECT_NE(strSaved.find("<DevInfo DevId=\"dec1\" DevName=\"Wall\""), std::string::npos);

    // audio "0" is AAC; a file without the attribute keeps the codec.
    c.nAudioFormat = BROADCAST_AAC;
    SaveBroadcastInfo(c);
    c.nAudioFormat = BROADCAST_G711;
    LoadBroadcastInfo(c);
    EXPECT_EQ(c.nAudioFormat, BROADCAST_AAC);
    WriteFileText(File(), "<BroadcastList><DevInfo DevId=\"cam1\" DevName=\"Gate\"/></BroadcastList>");
    LoadBroadcastInfo(c);
    EXPECT_EQ(c.nAudioFormat, BROADCAST_AAC);

    // A broken file is kept aside; a save still writes the choice.
    WriteFileText(File(), "<BroadcastList audio=\"1\"><DevInfo DevId=");
    // The list is set directly from the first record, the camera, so the file has to be rebuilt
    // from memory and not from its damaged text.
    c.lstBroadcast = {BroadcastDevOf(g_lstDevInfo.front())};
    ASSERT_EQ(SaveBroadcastInfo(c), 0);
    bool bKept = false;
    // Only the start of the name is compared, so whatever follows ".bad" in the name of the kept
    // copy does not matter.
    for (const auto& e : std::filesystem::directory_iterator(m_dir.Path() + "Config"))
        bKept = bKept || e.path().filename().string().find("BroadcastInfo.xml.bad") == 0;
    EXPECT_TRUE(bKept);
    SBroadcastChoice back;
    ASSERT_EQ(LoadBroadcastInfo(back), 0);
    EXPECT_EQ(Names(back), std::vector<std::string>{"Gate"});
}

TEST_F(BroadcastTest, PagePicksDevicesAndOkSaves)
{
    CDlgBroadcast page;
    // The long delay leaves the file unread while the test works on the page; the load is
    // triggered by hand further down through OnTimer.
    ASSERT_TRUE(page.OnInitDialog(60000));
    EXPECT_TRUE(page.IsLoadPending());
    page.show();
    EXPECT_THAT(TextsCutOff(&page), ::testing::IsEmpty());
    // No decoders and no recorder's own record among the sources.
    QTreeWidgetItem* pSrc = page.DeviceTree()->topLevelItem(0);
    ASSERT_TRUE(pSrc);
    // Two of the four records remain, the camera and the recorder's channel. The channel's text is
    // led by the recorder's id, while its DevName stays plain CH01.
    ASSERT_EQ(pSrc->childCount(), 2);
    EXPECT_EQ(pSrc->child(0)->text(0), "Gate");
    EXPECT_EQ(pSrc->child(1)->text(0), "10.0.0.9-CH01");
    // Names are shown whole (the column fits the widest) and as tooltips.
    QCoreApplication::processEvents();
    const QTreeWidget* pTree = page.DeviceTree();
    // The device items sit one level below the root, so the column has to hold two indentations as
    // well as the widest text.
    EXPECT_GE(pTree->columnWidth(0),
              2 * pTree->indentation() + pTree->fontMetrics().horizontalAdvance(pSrc->child(1)->text(0)));
    EXPECT_EQ(pSrc->child(1)->toolTip(0), "10.0.0.9-CH01");

    // Ticking the root ticks every device; adding twice adds once.
    pSrc->setCheckState(0, Qt::Checked);
    EXPECT_EQ(pSrc->child(1)->checkState(0), Qt::Checked);
    page.OnBnClickedBtnAdd();
    page.OnBnClickedBtnAdd();
    QTreeWidgetItem* pDst = page.BroadcastTree()->topLevelItem(0);
    ASSERT_EQ(pDst->childCount(), 2);
    pSrc->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(pSrc->child(0)->checkState(0), Qt::Unchecked);

    // Removing takes the ticked ones; nothing counts before OK.
    pDst->child(0)->setCheckState(0, Qt::Checked);
    // The camera was ticked, so the channel is the one device left for OK to save.
    page.OnBnClickedBtnRemove();
    ASSERT_EQ(pDst->childCount(), 1);
    // The page edits only its own tree. The shared choice stays empty until OK copies the picked
    // devices and the codec into it.
    EXPECT_TRUE(BroadcastChoice().lstBroadcast.empty());
    page.findChild<QRadioButton*>("1379")->setChecked(true); // AAC
    // The file is given the other codec and no devices, so what is read after OK can only have
    // come from the page.
    WriteFileText(File(), "<BroadcastList audio=\"1\"/>");
    page.OnBnClickedBtnOk();
    EXPECT_EQ(page.LastMessage(), 1080u);
    EXPECT_EQ(Names(BroadcastChoice()), std::vector<std::string>{"CH01"});
    EXPECT_EQ(BroadcastChoice().nAudioFormat, BROADCAST_AAC);
    const std::string strSaved = ReadFileText(File());
    EXPECT_NE(strSaved.find("audio=\"0\""), std::string::npos) << strSaved;
    EXPECT_NE(strSaved.find("DevName=\"CH01\""), std::string::npos) << strSaved;

    // The load timer reads the file; the dialog's show fills both trees.
    BroadcastChoice() = {};
    // With the shared choice emptied, the device and the codec can only come back from the file.
    // The load ends the pending state and sets the codec button.
    page.OnTimer(CDlgBroadcast::TIMER_LOAD);
    EXPECT_FALSE(page.IsLoadPending());
    EXPECT_EQ(Names(BroadcastChoice()), std::vector<std::string>{"CH01"});
    EXPECT_TRUE(page.findChild<QRadioButton*>("1379")->isChecked());
    page.OnSettingDialogShown();
    ASSERT_EQ(page.BroadcastTree()->topLevelItem(0)->childCount(), 1);

    // Enter and Escape do not close the page.
    for (int nKey : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent ev(QEvent::KeyPress, nKey, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the page's visibility can be checked at
        // once.
        QCoreApplication::sendEvent(&page, &ev);
        EXPECT_TRUE(page.isVisible()) << nKey;
    }
}

TEST(BroadcastPage, ItemPictures)
{
    struct Case {
        int nOnline, bWatched, bRecording, nImage;
    };
    // For an online device both flags choose among pictures 10, 7, 6 and 3. An online value other
    // than 1 gives 2 whatever the flags are, and so does a watched value of 2: the flags are ints,
    // and not every nonzero value counts as set.
    for (const Case c : {Case{1, 1, 1, 10}, Case{1, 1, 0, 7}, Case{1, 0, 1, 6}, Case{1, 0, 0, 3}, Case{0, 1, 1, 2},
                         Case{-1, 0, 0, 2}, Case{1, 2, 0, 2}})
        EXPECT_EQ(CDlgBroadcast::ItemImage(c.nOnline, c.bWatched, c.bRecording), c.nImage)
            << c.nOnline << c.bWatched << c.bRecording;
}

namespace {

class BroadcastButtonTest : public BroadcastTest {
protected:
    void SetUp() override
    {
        BroadcastTest::SetUp();
        // A generated tone takes the place of captured sound, so the test needs no microphone. It
        // is set before anything can start talking.
        travik::SetTalkSourceFactory([] { return travik::MakeToneSource(600); });
        SDevSimOptions opt;
        opt.nCameras = 3;
        opt.nSearchPort = -1;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        m_pCtrl = std::make_unique<CTravikCtrl>();
        m_pCtrl->Control().SetRetryInterval(100);
        g_pTravikCtrl = m_pCtrl.get();
        std::lock_guard lock(g_csDevInfo);
        // The records of the base fixture are replaced by three cameras that match the simulated
        // devices by index.
        g_lstDevInfo.clear();
        for (int i = 0; i < 3; ++i) {
            _DEV_INFO d = Dev("cam" + std::to_string(i), "Cam" + std::to_string(i), DEV_TYPE_CAMERA);
            // The id returned by AddDevice ties a record to its connection. The record also keeps
            // a plain pointer to the control, so the list must be emptied before the control is
            // destroyed.
            d.lTravikId = m_pCtrl->AddDevice(m_pSim->IpAddr(i), m_pSim->XmlPort(i), "admin", "admin");
            d.pTravikCtrl = m_pCtrl.get();
            g_lstDevInfo.push_back(d);
        }
        // Logging in runs in the background, so each device is waited for before the toolbar is
        // used.
        for (const _DEV_INFO& d : g_lstDevInfo)
            ASSERT_TRUE(PumpUntil([&] { return m_pCtrl->Control().IsLoggedIn(d.lTravikId); }, 20000));
        SetAudioHost(&m_host);
        m_pParent = std::make_unique<QWidget>();
        m_pBar = std::make_unique<CVideoToolbarDlg>(m_pParent.get(), 0);
        m_pBar->OnInitDialog();
    }
    void TearDown() override
    {
        // The toolbar goes before the widget it was given as parent: a QWidget deletes its
        // children, and m_pBar would then delete the toolbar a second time.
        m_pBar.reset();
        m_pParent.reset();
        SetAudioHost(nullptr);
        g_pTravikCtrl = nullptr;
        {
            // The inner block ends the lock before BroadcastTest::TearDown takes it again. The
            // records are dropped while the control they point to still exists.
            std::lock_guard lock(g_csDevInfo);
            g_lstDevInfo.clear();
        }
        m_pCtrl.reset();
        m_pSim.reset();
        travik::SetTalkSourceFactory({});
        BroadcastTest::TearDown();
    }
    // Reads the message box's label, found by its control number as object name. A missing label
    // gives an empty string, which fails the comparison instead of crashing the test.
    QString Shown() const
    {
        auto* p = m_pBar->MsgBox()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
        return p ? p->text() : QString();
    }
    // Returns the record itself, so a test can switch Online and see nTalkState change. The index
    // must be below the three records of SetUp.
    _DEV_INFO& Rec(int i) { return *std::next(g_lstDevInfo.begin(), i); }

    CAudioHost m_host;
    std::unique_ptr<CDevSim> m_pSim;
    std::unique_ptr<CTravikCtrl> m_pCtrl;
    std::unique_ptr<QWidget> m_pParent;
    std::unique_ptr<CVideoToolbarDlg> m_pBar;
};

} // namespace

TEST_F(BroadcastButtonTest, StartsToOnlineDevicesAndAlwaysStops)
{
    // Nothing chosen: refused, saying where the list is made.
    m_pBar->OnBnClickedBtnBroadcast();
    EXPECT_EQ(Shown(), ResText(1081) + "\n" + ResText(1050).trimmed() + " → " + ResText(1069));
    EXPECT_TRUE(Shown().endsWith(QStringLiteral("System Configuration → Broadcast Set")) ||
                Shown().endsWith(QStringLiteral("系统配置 → 广播设置")))
        << Shown().toStdString();
    // A refused start leaves the flag at 0, so the next press is again an attempt to start and not
    // a stop.
    EXPECT_EQ(m_pBar->m_bBroadcast, 0);

    // Nobody online: the broadcast does not count as on.
    for (int i = 0; i < 3; ++i) {
        BroadcastChoice().lstBroadcast.push_back(BroadcastDevOf(Rec(i)));
        Rec(i).Online = 0;
    }
    m_pBar->MsgBox()->hide();
    m_pBar->OnBnClickedBtnBroadcast();
    EXPECT_EQ(Shown(), ResText(1700));
    EXPECT_EQ(m_pBar->m_bBroadcast, 0);

    // Two of three online: those two get the tone.
    Rec(0).Online = Rec(1).Online = 1;
    m_pBar->OnBnClickedBtnBroadcast();
    ASSERT_EQ(m_pBar->m_bBroadcast, 1);
    EXPECT_EQ(Rec(0).nTalkState, 1);
    EXPECT_EQ(Rec(1).nTalkState, 1);
    // The third device is on the list but offline, so it is passed over without keeping the
    // broadcast from starting.
    EXPECT_EQ(Rec(2).nTalkState, 0);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(PumpUntil([&] { return m_pSim->ReceivedAudioSeqs(i).size() >= 10; }, 20000)) << i;
    // Checked only after the other two have received ten audio packets each, so sound sent to the
    // third would have had time to arrive.
    EXPECT_TRUE(m_pSim->ReceivedAudioSeqs(2).empty());

    // An empty list does not keep it from stopping, and the devices that
    // joined leave it.
    BroadcastChoice().lstBroadcast.clear();
    // The flag decides what a press does: at 1 it stops before the list matters. The devices to
    // release are therefore not looked up in the choice, which is empty now.
    m_pBar->OnBnClickedBtnBroadcast();
    EXPECT_EQ(m_pBar->m_bBroadcast, 0);
    EXPECT_EQ(Rec(0).nTalkState, 0);
    EXPECT_EQ(Rec(1).nTalkState, 0);
    // The list is filled again for the next start, this time with the two online devices only.
    BroadcastChoice().lstBroadcast.push_back(BroadcastDevOf(Rec(0)));
    BroadcastChoice().lstBroadcast.push_back(BroadcastDevOf(Rec(1)));
    // The stop reaches the device over the network after the button call has returned, so the test
    // waits for a broadcast message with code 0 at the first device before it starts again.
    ASSERT_TRUE(CDevSim::WaitUntil([&] {
        for (const auto& m : m_pSim->Received(0))
            if (m.strType == travik::MSG_BROADCAST && m.nCode == 0)
                return true;
        return false;
    }));

    // Started again and stopped with the button: talk states return to 0.
    m_pBar->OnBnClickedBtnBroadcast();
    ASSERT_EQ(m_pBar->m_bBroadcast, 1);
    m_pBar->OnBnClickedBtnBroadcast();
    EXPECT_EQ(m_pBar->m_bBroadcast, 0);
    EXPECT_EQ(Rec(0).nTalkState, 0);
    EXPECT_EQ(Rec(1).nTalkState, 0);
}
