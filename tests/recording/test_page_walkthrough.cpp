// The record settings page driving the real engine: device-simulator
// cameras on loopback, the schemes made with the page's own controls, the
// scheme thread running, the files on disk. What the operator sets on the
// page is what records, and switching a scheme off on the page stops its
// records and closes the streams nobody else uses.
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "recording/CRealRecEnv.h"
#include "recording/CRecSchemeManager.h"
#include "recording/CSettingRecordDlg.h"
#include "tools/devsim/DevSim.h"
#include "video/LiveSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Every file under the folder, records still being written included.
size_t AnyFilesUnder(const std::string& strDir)
{
    size_t n = 0;
    std::error_code ec;
    // A folder that is missing counts as zero files. The error code keeps this test and the
    // opening of the iterator from throwing.
    if (fs::exists(strDir, ec))
        for (const auto& e : fs::recursive_directory_iterator(strDir, ec))
            n += e.is_regular_file() ? 1 : 0;
    return n;
}

// Finished records.
std::vector<std::string> RecordFilesUnder(const std::string& strDir)
{
    std::vector<std::string> v;
    std::error_code ec;
    if (!fs::exists(strDir, ec))
        return v;
    for (const auto& e : fs::recursive_directory_iterator(strDir, ec)) {
        const std::string s = e.path().string();
        // An MP4 still being written is named like "100000-vv-1.mp4.tmp", which ends in neither
        // suffix, so it is left out here though AnyFilesUnder counts it.
        if (e.is_regular_file() && (s.ends_with(".avi") || s.ends_with(".mp4")))
            v.push_back(s);
    }
    return v;
}

// Has ffprobe read the first video stream through and print its packet count as a bare number.
// Empty or non-numeric output becomes 0 in toLong and so counts as no video.
bool FfprobeHasVideo(const std::string& strFile)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", QString::fromStdString(strFile)});
    // waitForFinished also gives false when the program could not be started, so without ffprobe
    // on the machine each file looks as if it had no video.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return false;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toLong() > 0;
}

class RecordPageWalkThrough : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The string table comes first because the test compares the page's messages with their
        // English text.
        ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
        g_stUserRights.Record = 1;
        g_pSelvaneCtrl = new CSelvaneCtrl();
        m_strStore = m_prog.Path() + "store";
        fs::create_directories(m_strStore);
    }
    void TearDown() override
    {
        // The order matters: with the scheme thread stopped, nothing can start a record again
        // behind StopAllSchemeRecords. The page, the schemes and the devices then go before
        // g_pSelvaneCtrl, which has to outlast the stream slots.
        m_mgr.Stop();
        CRecSchemeManager(m_ctx).StopAllSchemeRecords();
        m_pPage.reset();
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.clear();
        }
        ReleaseAllDevices();
        delete g_pSelvaneCtrl;
        g_pSelvaneCtrl = nullptr;
        g_stUserRights = {};
    }
    // The test keeps the returned references while it adds more cameras, so g_lstDevInfo must be a
    // container whose push_back leaves its elements in place.
    _DEV_INFO& AddSimCamera(const CDevSim& sim, int nDev, const std::string& strName)
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIM" + std::to_string(nDev);
        d.DevName = strName;
        d.DevType = DEV_TYPE_CAMERA;
        d.VisitMod = VISIT_RTSP;
        d.IPAddr = sim.IpAddr(nDev);
        d.VideoPort = sim.VideoPort(nDev);
        d.PtzPort = sim.XmlPort(nDev);
        d.LoginName = "admin";
        d.LoginPsw = "admin";
        d.RtpOverRtsp = 1;
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        // The slots are made on the element in the list, not on the local d, which is gone when
        // this returns.
        CreateStreamSlots(g_lstDevInfo.back());
        return g_lstDevInfo.back();
    }
    template <class T>
    T* Ctrl(int nId) const
    {
        // A control's object name is its id in decimal. Only direct children are searched, so an
        // equal id inside a child window is not picked up. The result is null when the id or T
        // does not match.
        return m_pPage->findChild<T*>(QString::number(nId), Qt::FindDirectChildrenOnly);
    }
    void Click(int nId) { Ctrl<QPushButton>(nId)->click(); }
    std::string Message() const
    {
        auto* p = m_pPage->MessageBox()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
        return p ? p->text().toStdString() : std::string();
    }
    // Sets every child of the root, so checks left by an earlier call are cleared. With {"Gate",
    // "Yard"} and three cameras, Hall ends unchecked. A name that is not in the tree is passed
    // over silently.
    void CheckOnly(QTreeWidget* pTree, const std::vector<std::string>& vecNames)
    {
        QTreeWidgetItem* pRoot = pTree->topLevelItem(0);
        for (int i = 0; pRoot && i < pRoot->childCount(); ++i) {
            const std::string s = pRoot->child(i)->text(0).toStdString();
            const bool bIn = std::find(vecNames.begin(), vecNames.end(), s) != vecNames.end();
            pRoot->child(i)->setCheckState(0, bIn ? Qt::Checked : Qt::Unchecked);
        }
    }
    static bool Recording(const _DEV_INFO& d)
    {
        // The scheme thread changes this flag while the test polls it, hence the lock.
        std::lock_guard lock(g_csDevInfo);
        return d.bSchemeRec != 0;
    }
    static int Streams(const _DEV_INFO& d)
    {
        std::lock_guard lock(g_csDevInfo);
        return OpenStreams(d);
    }

    // Each of the env, context and manager is built from the one before it, so their order must
    // stay. The program folder is first and therefore removed last.
    CTestProgramDir m_prog;
    std::string m_strStore;
    CRealRecEnv m_env;
    CRecContext m_ctx{m_env};
    CRecSchemeManager m_mgr{m_ctx};
    std::unique_ptr<CSettingRecordDlg> m_pPage;
};

TEST_F(RecordPageWalkThrough, SchemeSetOnThePageRecordsDevsimCamerasAndStopsWhenSwitchedOff)
{
    SDevSimOptions opt;
    opt.nCameras = 3;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    const _DEV_INFO& gate = AddSimCamera(sim, 0, "Gate");
    const _DEV_INFO& yard = AddSimCamera(sim, 1, "Yard");
    // Hall stays in the default scheme and is the counter-check: a record of it would mean that a
    // switched-off scheme still runs.
    const _DEV_INFO& hall = AddSimCamera(sim, 2, "Hall");

    m_pPage = std::make_unique<CSettingRecordDlg>(m_ctx, nullptr);
    // Stands in for the folder dialog, so Browse returns the store folder at once with nobody
    // there to choose it.
    m_pPage->SetFolderChooser([this](QWidget*, const QString&) { return QString::fromStdString(m_strStore); });
    ASSERT_TRUE(m_pPage->OnInitDialog());
    m_pPage->resize(800, 600);
    m_pPage->show();
    ASSERT_TRUE(m_pPage->DefaultCreated());

    // The default scheme covers every camera all day: Gate and Yard leave
    // it, and it is switched off, as an operator who wants a scheme of
    // their own does.
    CheckOnly(m_pPage->SchemeTree(), {"Gate", "Yard"});
    Click(CSettingRecordDlg::IDC_BTN_REMOVE_DEV);
    Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_ONOFF)->setCurrentIndex(0);
    // The chosen path stays in the form. "Entrances" is added later without a Browse of its own,
    // yet the end of the test expects this folder in it.
    Click(CSettingRecordDlg::IDC_BTN_BROWSE1);
    Click(CSettingRecordDlg::IDC_BTN_MODIFY);
    ASSERT_EQ(Message(), "Modify record strategy success!");

    // A scheme of their own: both cameras, every day, all day, on, MP4.
    Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_NAME)->setText("Entrances");
    Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_TRIGGER)->setCurrentIndex(0);
    // Setting the index from code does not raise the signal of a user's choice, so the handler is
    // called by hand.
    m_pPage->OnCbnSelchangeComboTrigger();
    Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_ONOFF)->setCurrentIndex(1);
    // The constant is used as the item index, so the order of this list must follow the REC_FILE_
    // values.
    Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_RECTYPE)->setCurrentIndex(REC_FILE_MP4);
    Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_FILETIME)->setCurrentIndex(0);
    Ctrl<QTimeEdit>(CSettingRecordDlg::SPAN_STARTS[0])->setTime(QTime(0, 0, 0));
    // This is second 23*3600 + 59*60 + 59 = 86399, the last of the day; index 7 below means every
    // day.
    Ctrl<QTimeEdit>(CSettingRecordDlg::SPAN_ENDS[0])->setTime(QTime(23, 59, 59));
    Ctrl<QComboBox>(CSettingRecordDlg::SPAN_DAYS[0])->setCurrentIndex(7);
    QTreeWidgetItem* pRoot = m_pPage->SchemeTree()->topLevelItem(0);
    // The form still lists Hall from the default scheme. Checking the root, running the click
    // handler and removing empties the tree; otherwise the new scheme would hold three cameras and
    // the size check at the end would fail.
    pRoot->setCheckState(0, Qt::Checked);
    m_pPage->OnNMClickTree(m_pPage->SchemeTree(), pRoot);
    Click(CSettingRecordDlg::IDC_BTN_REMOVE_DEV);
    CheckOnly(m_pPage->AllDevTree(), {"Gate", "Yard"});
    Click(CSettingRecordDlg::IDC_BTN_ADD_DEV);
    Click(CSettingRecordDlg::IDC_BTN_ADD_SCHEME);
    ASSERT_EQ(Message(), "Add record strategy success!");

    // The scheme thread records both cameras, and only those.
    ASSERT_TRUE(m_mgr.Start());
    ASSERT_TRUE(PumpUntil([&] { return Recording(gate) && Recording(yard); }, 60000));
    EXPECT_FALSE(Recording(hall)) << "the default scheme is off";
    // Files still being written are counted, since no MP4 need be finished this early.
    ASSERT_TRUE(PumpUntil([&] { return AnyFilesUnder(m_strStore) >= 2; }, 60000));
    PumpUntil([] { return false; }, 2000); // a little of each camera in the files

    // Switched off on the page: the records stop, the streams that only
    // they used close, the files are finished.
    m_pPage->ShowSchemeByName("Entrances");
    // Modify must act on "Entrances" and not on the default scheme, so the selection is checked
    // first.
    ASSERT_EQ(m_pPage->CurSchemeName(), "Entrances");
    Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_ONOFF)->setCurrentIndex(0);
    Click(CSettingRecordDlg::IDC_BTN_MODIFY);
    // The last message seen was the one for Add, so this text cannot be left over from the first
    // Modify.
    ASSERT_EQ(Message(), "Modify record strategy success!");
    ASSERT_TRUE(PumpUntil([&] { return !Recording(gate) && !Recording(yard); }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return Streams(gate) == 0 && Streams(yard) == 0; }, 30000));
    // Nothing starts again while the scheme is off.
    PumpUntil([] { return false; }, 2500);
    EXPECT_FALSE(Recording(gate));
    EXPECT_FALSE(Recording(yard));
    const std::vector<std::string> files = RecordFilesUnder(m_strStore);
    ASSERT_GE(files.size(), 2u);
    bool bGate = false, bYard = false;
    for (const std::string& f : files) {
        // Two files could both come from one camera, so each is looked for by its name as a folder
        // in the path.
        bGate = bGate || f.find("/Gate/") != std::string::npos;
        bYard = bYard || f.find("/Yard/") != std::string::npos;
        EXPECT_EQ(f.find("/Hall/"), std::string::npos) << f;
        EXPECT_TRUE(FfprobeHasVideo(f)) << f;
    }
    EXPECT_TRUE(bGate && bYard);

    // What the page saved comes back after a restart.
    m_mgr.Stop();
    {
        // With the list emptied, whatever LoadRecInfo brings back must come from what was saved.
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.clear();
    }
    ASSERT_TRUE(LoadRecInfo());
    // Held to the end of the test because pLoaded points at a scheme the list owns.
    std::lock_guard lock(g_csDevInfo);
    const _REC_SCHEME_INFO* pLoaded = nullptr;
    for (const auto& p : g_lstRecSchemeInfo)
        if (p->SchemeName == "Entrances")
            pLoaded = p.get();
    ASSERT_NE(pLoaded, nullptr);
    // Zero shows that the later switch-off was saved too, not just the scheme as first added.
    EXPECT_EQ(pLoaded->OnOff, 0);
    EXPECT_EQ(pLoaded->lstDevInfo.size(), 2u);
    // The chooser gave the path without a final slash; the scheme stores it with one.
    EXPECT_EQ(pLoaded->StoragePath1, m_strStore + "/");
}

} // namespace
