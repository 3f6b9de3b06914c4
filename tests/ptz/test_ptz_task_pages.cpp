// The panel's task pages, the custom protocol page and the keyboard's road
// to the device, against devsim and onvifsim on loopback: each button sends
// its text or refuses with its message, ONVIF presets are added, called and
// removed on the camera, the protocol library is taken only from the
// program folder, and keyboard bytes reach the watching panes' device.
#include "PtzPanelFixture.h"

#include "foundation/UserInfo.h"
#include "ptz/CKbConfig.h"
#include "ptz/CPTZKeyboardCtrl.h"
#include "ptz/CPTZTaskPages.h"
#include "ptz/CSettingPtzProtocol.h"
#include "ptz/KeyboardParams.h"
#include "ptz/PtzProtocolFile.h"
#include "ptz/PtzTasks.h"
#include "sdk/kolmar/KolmarLoader.h"
#include "shell/SysSettingPages.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimeEdit>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

namespace {

// The panel's scene, as a suite of this file's own.
class PtzTaskPageTest : public PtzPanelTest {};

// Buttons carry their control number as object name, so push buttons, radio buttons and check
// boxes are found the same way. A missing button fails the test and leaves this helper, but the
// calling test runs on, because ASSERT returns from the function it stands in. Qt ignores click()
// on a disabled button.
void Click(QWidget* pPage, int nId)
{
    auto* p = pPage->findChild<QAbstractButton*>(QString::number(nId));
    ASSERT_NE(p, nullptr) << nId;
    p->click();
}

// Fills the two time edits and nothing more; the page reads them when a button is clicked. The
// hour needs two digits: "8:30" does not match HH:mm and gives an invalid QTime, which a time edit
// does not take over.
void SetWindow(CPTZTimedPage* p, const char* pszStart, const char* pszEnd)
{
    p->StartTime()->setTime(QTime::fromString(pszStart, "HH:mm"));
    p->EndTime()->setTime(QTime::fromString(pszEnd, "HH:mm"));
}

// Rows count from 0 in list order. Call and Remove act on the row selected here.
void SelectRow(CPTZTaskPage* p, int nRow)
{
    p->List()->selectRow(nRow);
}

// Returns the first column from top to bottom, so comparing it with a list checks the order and
// the number of rows as well as the texts.
QStringList Rows(CPTZTaskPage* p)
{
    QStringList l;
    for (int i = 0; i < p->List()->rowCount(); ++i)
        l << p->List()->item(i, 0)->text();
    return l;
}

} // namespace

// One scene runs through the whole test and each part starts from the lists the part before it
// left, so the parts cannot be reordered freely. The pattern is the same throughout: remember how
// many texts the simulator has, click, wait for the count to grow, then compare the newest texts.
TEST_F(PtzTaskPageTest, TaskPagesSendTheirTextsOrRefuseWithTheirMessages)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim));
    // A return of 0 means only that the request went out. The lists are filled when the reply
    // arrives, hence the pumping until the homing page has its row.
    ASSERT_EQ(ShellVideo().RequestPtzPresets(nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_pPanel->HomingPage()->List()->rowCount() == 1; }, 15000));
    // Preset 1 has a timed homing entry too; it is listed once.
    EXPECT_EQ(Rows(m_pPanel->PresetPage()), (QStringList{"1", "2", "12"}));
    EXPECT_EQ(Rows(m_pPanel->HomingPage()), QStringList{"1#08:00-09:00"});

    // Homing: touching is accepted, inside or containing refused, an empty
    // window refused; nothing is sent for a refusal.
    CPTZHomingDlg* pHoming = m_pPanel->HomingPage();
    // Message 0 marks an accepted window, and strSent is filled for that case alone. The two
    // refusals also differ in caption: an overlap uses the program title, an empty or reversed
    // window the application name.
    const struct {
        const char *pszStart, *pszEnd;
        unsigned nMsg;
        QString strCaption;
        std::string strSent;
    } aHoming[] = {
        {"09:00", "10:00", 0, {}, ptz::SetHomingText(2, 9, 0, 10, 0)},
        {"08:30", "08:45", 1511, QString::fromStdString(g_strTitle), {}},
        {"07:00", "10:00", 1511, QString::fromStdString(g_strTitle), {}},
        {"10:00", "10:00", 1492, QApplication::applicationName(), {}},
        {"11:00", "10:00", 1492, QApplication::applicationName(), {}},
    };
    // The outcome of a case does not depend on whether the task added by the first one is already
    // listed: 08:30-08:45 and 07:00-10:00 both clash with 08:00-09:00, and the last two windows
    // have no length at all.
    for (const auto& c : aHoming) {
        // Without this a message from the case before could pass for this one's, and an accepted
        // add could not be told by its 0.
        pHoming->ClearLastMessage();
        // Counted before the click, so that n + 1 can be reached only by a text sent after this
        // point.
        const size_t n = Texts(sim).size();
        SetWindow(pHoming, c.pszStart, c.pszEnd);
        Click(pHoming, CPTZHomingDlg::IDC_ADD);
        EXPECT_EQ(pHoming->LastMessage(), c.nMsg) << c.pszStart;
        if (c.nMsg) {
            EXPECT_EQ(pHoming->LastMessageCaption(), c.strCaption) << c.pszStart;
        }
        if (!c.strSent.empty()) {
            ASSERT_TRUE(WaitTexts(sim, n + 1)) << c.pszStart;
            EXPECT_EQ(Texts(sim).back(), c.strSent) << c.pszStart;
        }
    }
    // The device reports its new list; the task added shows in the list.
    EXPECT_TRUE(PumpUntil([&] { return Rows(pHoming) == QStringList{"1#08:00-09:00", "2#09:00-10:00"}; }, 15000))
        << Rows(pHoming).join(' ').toStdString();
    // Removing a homing task sends the row's whole item text.
    SelectRow(pHoming, 0);
    size_t n = Texts(sim).size();
    Click(pHoming, CPTZHomingDlg::IDC_REMOVE);
    ASSERT_TRUE(WaitTexts(sim, n + 1));
    // The text carries the time window too, not just the number 1, because the device is given the
    // entry as it appears in the list.
    EXPECT_EQ(Texts(sim).back(), ptz::ClearPresetText("1#08:00-09:00"));

    // Presets: call and remove the selected row, add the smallest free
    // number (1, 2 and 12 listed: 3).
    CPTZPresetDlg* pPresets = m_pPanel->PresetPage();
    // Row 2 of "1", "2", "12" is the preset 12, which the call and the removal below must name.
    SelectRow(pPresets, 2);
    n = Texts(sim).size();
    Click(pPresets, CPTZPresetDlg::IDC_CALL);
    Click(pPresets, CPTZPresetDlg::IDC_ADD);
    Click(pPresets, CPTZPresetDlg::IDC_REMOVE);
    // The three clicks follow each other without the test pumping in between, so the texts are
    // awaited together and must arrive in click order. Add ignores the selection, and Remove still
    // acts on 12 after it.
    ASSERT_TRUE(WaitTexts(sim, n + 3));
    // A single copy, so that both iterators below belong to the same vector.
    auto v = Texts(sim);
    EXPECT_EQ(std::vector<std::string>(v.end() - 3, v.end()),
              (std::vector<std::string>{ptz::CallPresetText("12"), ptz::SetPresetText(3), ptz::ClearPresetText("12")}));

    // The device reports the added and the removed preset.
    EXPECT_TRUE(PumpUntil([&] { return Rows(pPresets) == QStringList{"1", "2", "3"}; }, 15000))
        << Rows(pPresets).join(' ').toStdString();

    // Patrol needs two presets; its window may not cross a scan task.
    auto answer = [&](const std::string& strText) {
        sim.SetPresetList(0, strText);
        PostToWindow(m_pPanel.get(), WM_PTZ_RESPONSE, CPtzResponseMsg{0, "", strText});
        PumpUntil([] { return false; }, 20);
    };
    // The first number counts the entries that follow and is no preset itself: 2 stands for 5 and
    // o1#08:00-09:00. That leaves one preset, too few for a patrol. The later answer counts 3 and
    // brings the presets 5 and 6.
    answer("2^5^o1#08:00-09:00^");
    CPTZPatrolDlg* pPatrol = m_pPanel->PatrolPage();
    // This mark is kept up to the comparison of nine texts further down, so whatever is sent from
    // here on, by the patrol page or the scan page, is part of that comparison.
    n = Texts(sim).size();
    SetWindow(pPatrol, "10:00", "11:00");
    Click(pPatrol, CPTZPatrolDlg::IDC_ADD);
    EXPECT_EQ(pPatrol->LastMessage(), 1493u);
    EXPECT_EQ(pPatrol->LastMessageCaption(), "VQ");
    // Cleared so that the second 1493 is the run button's own and not left over from the add.
    pPatrol->ClearLastMessage();
    Click(pPatrol, CPTZPatrolDlg::IDC_RUN);
    EXPECT_EQ(pPatrol->LastMessage(), 1493u);
    answer("3^5^6^o1#08:00-09:00^");
    // As minutes this is 510 to 600 against the scan's 480 to 540, so the two share half an hour.
    SetWindow(pPatrol, "08:30", "10:00");
    Click(pPatrol, CPTZPatrolDlg::IDC_ADD);
    EXPECT_EQ(pPatrol->LastMessage(), 1494u);
    // The message names the task that is in the way by its list text.
    EXPECT_EQ(pPatrol->LastMessageText(), ResText(1494) + ": o1#08:00-09:00");
    // Gives a text sent by mistake time to arrive; counting at once could miss it.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Texts(sim).size(), n) << "nothing sent for refusals";
    SetWindow(pPatrol, "10:00", "11:00");
    Click(pPatrol, CPTZPatrolDlg::IDC_ADD);
    EXPECT_TRUE(PumpUntil([&] { return Rows(pPatrol) == QStringList{"s1#10:00-11:00"}; }, 15000))
        << Rows(pPatrol).join(' ').toStdString();
    Click(pPatrol, CPTZPatrolDlg::IDC_RUN);
    Click(pPatrol, CPTZPatrolDlg::IDC_STOP);

    // Scan: refused over its own task; remove sends the task's number; run
    // and stop are the library's texts while one is loaded.
    CPTZScanDlg* pScan = m_pPanel->ScanPage();
    EXPECT_EQ(Rows(pScan), QStringList{"o1#08:00-09:00"});
    // One shared minute is enough: the scan ends at 09:00 and this window starts at 08:59. A clash
    // with a task of the page's own kind gives 1511, while the patrol's clash with a scan gave
    // 1494.
    SetWindow(pScan, "08:59", "09:30");
    Click(pScan, CPTZScanDlg::IDC_ADD);
    EXPECT_EQ(pScan->LastMessage(), 1511u);
    SelectRow(pScan, 0);
    // The row reads o1#08:00-09:00 but DelScan gets the bare number 1, unlike the homing page,
    // which sends the whole row text.
    Click(pScan, CPTZScanDlg::IDC_REMOVE);
    Click(pScan, CPTZScanDlg::IDC_BEGIN);
    Click(pScan, CPTZScanDlg::IDC_END_POINT);
    Click(pScan, CPTZScanDlg::IDC_RUN);
    // The handle is the bare number 1, so no library is opened here. The same run button that has
    // just sent ScanOn must now send the text made by FakeProtocol.
    m_pPanel->SetProtocolLibrary(reinterpret_cast<void*>(1), &FakeProtocol);
    Click(pScan, CPTZScanDlg::IDC_RUN);
    Click(pScan, CPTZScanDlg::IDC_STOP);
    // Taken out again, so that the remaining steps run without a library.
    m_pPanel->SetProtocolLibrary(nullptr, nullptr);
    // Nine texts: two from the patrol's run and stop, one from its add, one removal, begin, end
    // and run of the scan, and the two from the library. The refusals add none.
    ASSERT_TRUE(WaitTexts(sim, n + 9));
    v = Texts(sim);
    EXPECT_EQ(std::vector<std::string>(v.begin() + long(n), v.end()),
              (std::vector<std::string>{ptz::SetOrbitText(1, 10, 0, 11, 0), ptz::ShortText("Orbit"),
                                        ptz::ShortText("OrbitStop"), ptz::DelScanText(1), ptz::ShortText("ScanBegin"),
                                        ptz::ShortText("ScanEnd"), ptz::ShortText("ScanOn"), "LIB AutoScan 0 0",
                                        "LIB stop 0 0"}));

    // A platform pane: the platform's preset operation, kind 2 for the
    // preset page's call, 1 for the rest.
    m_pMgr->SelectWnd(2);
    // Forgets earlier calls, so that the comparison below covers these two clicks alone.
    m_platform.vecCalls.clear();
    // Row 0 is now preset 5, from the last answer. The list is still there after the change of
    // pane.
    SelectRow(pPresets, 0);
    Click(pPresets, CPTZPresetDlg::IDC_CALL);
    Click(pPatrol, CPTZPatrolDlg::IDC_STOP);
    EXPECT_EQ(m_platform.vecCalls, (std::vector<std::string>{"preset 2 " + ptz::CallPresetText("5"),
                                                            "preset 1 " + ptz::ShortText("OrbitStop")}));
    // An empty pane: nothing at all.
    m_pMgr->SelectWnd(3);
    Click(pPatrol, CPTZPatrolDlg::IDC_STOP);
    // The two calls are those of the platform pane; a call made for the empty pane would be a
    // third.
    EXPECT_EQ(m_platform.vecCalls.size(), 2u);
}

// The same preset page now works on an ONVIF camera. The test follows one new preset through
// adding, calling and removing, and checks each step at the simulated camera as well as in the
// list. It ends with the camera's presets as they were at the start.
TEST_F(PtzTaskPageTest, OnvifPresetsAreAddedCalledAndRemovedOnTheCamera)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim));
    COnvifDeviceSim* pOnvif = sim.Onvif(0);
    m_pMgr->SelectWnd(1);
    PtzPanelHost().ShowOnvifPresets(*Find("Yard"));
    const std::vector<std::string> vecBefore = pOnvif->Ptz(1).vecPresets;
    // Add picks its number from the panel's list, so the list must match the camera before the
    // click; otherwise the number worked out below might differ from the one used.
    ASSERT_TRUE(PumpUntil([&] { return m_pPanel->PresetList() == vecBefore; }, 15000));

    CPTZPresetDlg* pPresets = m_pPanel->PresetPage();
    // Worked out with the same rule the page is expected to use, so the test does not depend on
    // which presets the simulator starts with.
    const std::string strNew = std::to_string(ptz::NewPresetNumber(vecBefore));
    Click(pPresets, CPTZPresetDlg::IDC_ADD);
    ASSERT_TRUE(PumpUntil([&] { return Rows(pPresets).contains(QString::fromStdString(strNew)); }, 15000));
    const auto vecAfter = pOnvif->Ptz(1).vecPresets;
    EXPECT_NE(std::find(vecAfter.begin(), vecAfter.end(), strNew), vecAfter.end());

    // Looked up by text, because the place of the new entry in the list is not fixed by the test.
    const int nRow = int(Rows(pPresets).indexOf(QString::fromStdString(strNew)));
    SelectRow(pPresets, nRow);
    Click(pPresets, CPTZPresetDlg::IDC_CALL);
    ASSERT_TRUE(PumpUntil([&] { return pOnvif->Ptz(1).strLastGoto == strNew; }, 15000));
    // Selected again, so that the removal does not rely on the selection having outlasted the
    // call.
    SelectRow(pPresets, nRow);
    Click(pPresets, CPTZPresetDlg::IDC_REMOVE);
    ASSERT_TRUE(PumpUntil([&] { return !Rows(pPresets).contains(QString::fromStdString(strNew)); }, 15000));
    // Compares the whole list, so losing another preset or changing the order would fail too.
    EXPECT_EQ(pOnvif->Ptz(1).vecPresets, vecBefore);
    EXPECT_TRUE(Texts(sim).empty()) << "the auxiliary camera got nothing";
}

// The steps build on one another: the first page writes the template, a save without the library
// changes nothing, a save with it loads and stores, and a second page reads back what was stored.
// Page, settings file, panel list and loaded library are checked together, since a save or a
// cleared box must change them in step.
TEST_F(PtzTaskPageTest, ProtocolLibraryComesOnlyFromTheProgramFolderAndItsEntriesOnce)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim));
    const std::string strFile = m_dir.ConfigFile("PtzProtocol.xml");
    // Each call builds a fresh page, which reads the settings file while being constructed. It has
    // no parent, so the unique_ptr owns it.
    auto page = [&] {
        return std::unique_ptr<CSettingPtzProtocol>(static_cast<CSettingPtzProtocol*>(
            GetSysSettingPageFactory(ESysSettingTab::PtzProtocol)(nullptr)));
    };
    auto check = [](CSettingPtzProtocol* p) { return p->findChild<QCheckBox*>("1363"); };
    auto combo = [](CSettingPtzProtocol* p) { return p->findChild<QComboBox*>("1365"); };

    // No file: the template alone, protocol off.
    auto pPage = page();
    EXPECT_EQ(ReadFileText(strFile), ptzproto::Template());
    EXPECT_FALSE(check(pPage.get())->isChecked());
    EXPECT_FALSE(combo(pPage.get())->isEnabled());
    EXPECT_FALSE(pPage->IsLoadTimerArmed());

    // The library beside another folder only (the working folder): Save
    // says so, loads nothing, stores nothing, adds no entry.
    CTempDir other;
    std::filesystem::copy_file(VQ_KOLMAR_LIBRARY, other.File(CKolmarLibrary::FILE_NAME));
    const auto oldCwd = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is changed just for the clicks and put
    // back before the checks, so that a failed check cannot leave it changed.
    std::filesystem::current_path(other.Path());
    check(pPage.get())->click();
    combo(pPage.get())->setCurrentIndex(0);
    Click(pPage.get(), CSettingPtzProtocol::IDC_SAVE);
    std::filesystem::current_path(oldCwd);
    EXPECT_EQ(pPage->LastMessage(), CSettingPtzProtocol::IDS_LIB_MISSING);
    EXPECT_FALSE(m_ptz.ProtocolLibrary().IsLoaded());
    EXPECT_EQ(m_pPanel->AdvanceCount(), ptz::ADVANCED_STANDARD);
    EXPECT_EQ(ReadFileText(strFile), ptzproto::Template());

    // Beside the program: loaded, stored, 18 entries once however often
    // it is saved.
    std::filesystem::copy_file(VQ_KOLMAR_LIBRARY, m_dir.Path() + CKolmarLibrary::FILE_NAME);
    // The second save finds the library loaded and the entries present; the count must stay the
    // same instead of growing by another 18.
    for (int i = 0; i < 2; ++i) {
        Click(pPage.get(), CSettingPtzProtocol::IDC_SAVE);
        EXPECT_EQ(pPage->LastMessage(), 261u);
        EXPECT_EQ(m_pPanel->AdvanceCount(), ptz::ADVANCED_ALL);
    }
    // Positions 40 to 57 are the 18 entries, an Open and a Close for each of Assist1 to Assist9.
    EXPECT_EQ(m_pPanel->AdvanceText(40), "Assist1Open");
    EXPECT_EQ(m_pPanel->AdvanceText(57), "Assist9Close");
    EXPECT_EQ(ptzproto::LoadChoice(), 0);

    // "left" sends exactly the library's text (the documented frame).
    m_pMgr->SelectWnd(0);
    Press(CPTZDlg::IDC_LEFT);
    Release(CPTZDlg::IDC_LEFT);
    ASSERT_TRUE(WaitTexts(sim, 2));
    // Compares everything the device got, so the saves before must have sent nothing. In both
    // frames the last byte is the sum of the five after ff: 04 + 1e + 1e gives 40 in hex, and the
    // frame sent on release sums to 00.
    EXPECT_EQ(Texts(sim), (std::vector<std::string>{"<xml><cmd>trans</cmd><data>ff0000041e1e40</data></xml>",
                                                    "<xml><cmd>trans</cmd><data>ff000000000000</data></xml>"}));

    // A restart: the stored choice arms the one-second load; the entries
    // stay once.
    pPage = page();
    EXPECT_TRUE(check(pPage.get())->isChecked());
    EXPECT_TRUE(pPage->IsLoadTimerArmed());
    // Called directly instead of waiting a second. Afterwards the timer must be off, so the load
    // happens once.
    pPage->OnLoadTimer();
    EXPECT_FALSE(pPage->IsLoadTimerArmed());
    EXPECT_TRUE(m_ptz.ProtocolLibrary().IsLoaded());
    EXPECT_EQ(m_pPanel->AdvanceCount(), ptz::ADVANCED_ALL);

    // Clearing the box frees the library, restores the list and stores off.
    check(pPage.get())->click();
    EXPECT_FALSE(m_ptz.ProtocolLibrary().IsLoaded());
    EXPECT_EQ(m_pPanel->AdvanceCount(), ptz::ADVANCED_STANDARD);
    // -1 is the stored form of "off"; 0 and up are positions in the protocol list.
    EXPECT_EQ(ptzproto::LoadChoice(), -1);
    // Cancel after a new Save: off again, nothing selected.
    check(pPage.get())->click();
    combo(pPage.get())->setCurrentIndex(0);
    Click(pPage.get(), CSettingPtzProtocol::IDC_SAVE);
    // An ASSERT, because the cancel below proves nothing unless there was a stored choice to take
    // back.
    ASSERT_EQ(ptzproto::LoadChoice(), 0);
    Click(pPage.get(), CSettingPtzProtocol::IDC_CANCEL);
    EXPECT_EQ(ptzproto::LoadChoice(), -1);
    EXPECT_EQ(combo(pPage.get())->currentIndex(), -1);
    EXPECT_FALSE(m_ptz.ProtocolLibrary().IsLoaded());
    // Save with nothing chosen stores nothing and says so.
    Click(pPage.get(), CSettingPtzProtocol::IDC_SAVE);
    EXPECT_EQ(pPage->LastMessage(), CSettingPtzProtocol::IDS_NO_PROTOCOL);

    // A broken file is kept as .bad and replaced by the template.
    WriteFileText(strFile, "<PtzProtocol><PtzProtocol SelIndex=\"0\"");
    pPage = page();
    EXPECT_EQ(ReadFileText(strFile), ptzproto::Template());
    EXPECT_EQ(ReadFileText(strFile + ".bad"), "<PtzProtocol><PtzProtocol SelIndex=\"0\"");
    EXPECT_FALSE(check(pPage.get())->isChecked());
}

// Bytes written to one end of a pseudo-terminal travel through the serial port code, the keyboard
// and the panes to the simulated cameras. The port must exist under its COM name before the page
// is saved, because saving opens it. The test changes user rights, keyboard mode and an
// environment variable, and restores or clears them at the end.
TEST_F(PtzTaskPageTest, KeyboardBytesReachTheWatchingPanesDeviceInOrder)
{
    SDevSimOptions opt = Options();
    opt.nCameras = 2;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim));
    // A second devsim camera in pane 3.
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIM1";
        d.DevName = "Door";
        d.DevType = DEV_TYPE_CAMERA;
        d.VisitMod = VISIT_RTSP;
        d.IPAddr = sim.IpAddr(1);
        d.PtzPort = sim.XmlPort(1);
        d.VideoPort = sim.VideoPort(1);
        d.LoginName = d.LoginPsw = "admin";
        d.RtpOverRtsp = 1;
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        // Registration gets the element kept in the list, not d, which is gone at the end of this
        // block.
        ASSERT_GT(RegisterDevice(g_lstDevInfo.back(), false), 0);
        CreateStreamSlots(g_lstDevInfo.back());
    }
    ASSERT_TRUE(PumpUntil([&] { return sim.LoggedInSessions(1) == 1; }, 20000));
    ASSERT_EQ(m_pMgr->AddWatch(3, Find("Door"), 0, 0, 0, 0, 0), 0);
    // "All equipment" reaches watching panes, so both must be watching before any byte is written.
    ASSERT_TRUE(PumpUntil([&] { return m_pMgr->Wnd(3)->m_bWatching && m_pMgr->Wnd(0)->m_bWatching; }, 20000));
    // The PTZ texts received by the second camera; other message types are left out.
    auto texts1 = [&] {
        std::vector<std::string> v;
        for (const travik::SMessage& m : sim.Received(1))
            if (m.strType == travik::MSG_PTZ)
                v.push_back(m.strBody);
        return v;
    };
    m_pMgr->SelectWnd(0);
    // Rights and mode are globals shared with other tests, so their old values are kept for the
    // end.
    const _USER_RIGHTS oldRights = g_stUserRights;
    const int nOldMode = g_nKbConfigMode;
    g_stUserRights.PTZ = 1;

    // A pseudo-terminal as COM3 (raw on the test's own end as well).
    int nMaster = -1, nSlave = -1;
    char szName[128] = {};
    ASSERT_EQ(openpty(&nMaster, &nSlave, szName, nullptr, nullptr), 0);
    termios tio{};
    tcgetattr(nSlave, &tio);
    // Raw mode turns off line buffering, echo and flow control. Without it the terminal would hold
    // bytes back until a newline and swallow 0x11 and 0x13 as its own start and stop signs.
    cfmakeraw(&tio);
    tcsetattr(nSlave, TCSANOW, &tio);
    CTempDir devDir;
    std::filesystem::create_symlink(szName, devDir.File("COM3"));
    // Must be set before the save below, which opens COM3 through this folder's link to the
    // terminal.
    setenv("VQ_SERIAL_DIR", devDir.Path().c_str(), 1);

    // Tab "Joystick": on, port 3, 9600 8N1, the focus pane; Save starts the
    // keyboard.
    std::unique_ptr<CKbConfig> pPage(
        static_cast<CKbConfig*>(GetSysSettingPageFactory(ESysSettingTab::Keyboard)(nullptr)));
    auto combo = [&](int nId, int nIndex) { pPage->findChild<QComboBox*>(QString::number(nId))->setCurrentIndex(nIndex); };
    // Position 0 of this box is on and 1 is off. The positions chosen below show up in the written
    // line as 9600, 8, 10, NONE and NONE; 10 is how one stop bit is stored.
    combo(CKbConfig::IDC_SWITCH, 0);
    pPage->findChild<QLineEdit*>("1048")->setText("3");
    combo(CKbConfig::IDC_BAUD, 2);
    combo(CKbConfig::IDC_DATA_BITS, 3);
    combo(CKbConfig::IDC_STOP_BITS, 0);
    combo(CKbConfig::IDC_PARITY, 0);
    combo(CKbConfig::IDC_FLOW, 0);
    pPage->findChild<QRadioButton*>("1380")->setChecked(true);
    Click(pPage.get(), CKbConfig::IDC_SAVE);
    EXPECT_EQ(pPage->LastMessage(), 261u);
    EXPECT_EQ(ReadFileText(kb::ParamsPath()), kb::FormatLine(1, 3, 9600, 8, 10, "NONE", "NONE"));
    // An ASSERT, because the pointer is used further down.
    ASSERT_NE(m_ptz.Keyboard(), nullptr);

    std::vector<unsigned char> v17;
    // Seventeen bytes, one more than a command holds. Positions 5 and 6 carry 0x11 and 0x13 on
    // purpose, to show that flow control does not eat them; the others are multiples of 7.
    for (int i = 0; i < 17; ++i)
        v17.push_back(static_cast<unsigned char>(i == 5 ? 0x11 : i == 6 ? 0x13 : i * 7));
    ASSERT_EQ(write(nMaster, v17.data(), v17.size()), 17);
    ASSERT_TRUE(WaitTexts(sim, 2));
    // The odd byte goes first and the full sixteen after it, still in the order typed.
    EXPECT_EQ(Texts(sim), (std::vector<std::string>{CPTZKeyboardCtrl::TransText(v17.data(), 1),
                                                    CPTZKeyboardCtrl::TransText(v17.data() + 1, 16)}));

    EXPECT_TRUE(texts1().empty()) << "the focus pane only";

    // "All equipment": every watching pane's device.
    pPage->findChild<QRadioButton*>("1381")->setChecked(true);
    Click(pPage.get(), CKbConfig::IDC_SAVE);
    EXPECT_EQ(g_nKbConfigMode, 1);
    const unsigned char ab[] = {0xA0, 0x0F};
    ASSERT_EQ(write(nMaster, ab, 2), 2);
    ASSERT_TRUE(WaitTexts(sim, 3));
    ASSERT_TRUE(PumpUntil([&] { return texts1().size() == 1; }, 15000));
    // Written out in full, so that the format is checked apart from TransText. Bytes become two
    // lower-case hex digits each, 0x0F as 0f.
    EXPECT_EQ(Texts(sim).back(), "<xml>\n<cmd>trans</cmd>\n<data>a00f</data>\n</xml>");
    EXPECT_EQ(texts1().back(), Texts(sim).back());

    // A bad port is refused and nothing is written; Disable stops it.
    pPage->findChild<QLineEdit*>("1048")->setText("0");
    Click(pPage.get(), CKbConfig::IDC_SAVE);
    EXPECT_EQ(pPage->LastMessage(), 277u);
    // The refused port is replaced in the field by 1.
    EXPECT_EQ(pPage->findChild<QLineEdit*>("1048")->text(), "1");
    pPage->findChild<QLineEdit*>("1048")->setText("3x");
    combo(CKbConfig::IDC_SWITCH, 1);
    Click(pPage.get(), CKbConfig::IDC_SAVE);
    EXPECT_EQ(ReadFileText(kb::ParamsPath()), kb::FormatLine(0, 3, 9600, 8, 10, "NONE", "NONE"))
        << "the port is written as the number read";
    // Disabling ends the thread but keeps the keyboard object, so the pointer stays usable until
    // DestroyKeyboard.
    EXPECT_FALSE(m_ptz.Keyboard()->HasThread());

    // The keyboard goes first, while both ends of its terminal are still open.
    m_ptz.DestroyKeyboard();
    unsetenv("VQ_SERIAL_DIR");
    close(nSlave);
    close(nMaster);
    g_stUserRights = oldRights;
    g_nKbConfigMode = nOldMode;
}

// Each case writes a settings line, builds a page and looks at its controls. A box at -1 shows no
// choice.
TEST(PtzKeyboardPage, ReadsTheFileByKeyAndLeavesTheSwitch)
{
    CTestProgramDir dir;
    LoadStringTable(1);
    const int nOldSwitch = g_nKbSwitch;
    // Verify=MARK leaves the parity box without a choice, while the fields around it are still
    // set. With 3x the page takes the port as 3 and sets none of the fields after it.
    const struct {
        const char* pszLine;
        int nSwitch;
        std::array<int, 6> aIndex; // switch, baud, data, stop, parity, flow
        QString strPort;
    } aCases[] = {
        {"Switch=1,COMPort=4,BandRate=19200,DataBits=7,StopBits=15,Verify=ODD,FlowControl=HARDWARE", 1,
         {0, 3, 2, 1, 1, 1}, "4"},
        {"Switch=0,COMPort=2,BandRate=9600,DataBits=8,StopBits=10,Verify=MARK,FlowControl=NONE", 0,
         {1, 2, 3, 0, -1, 0}, "2"},
        {"Switch=1,COMPort=3x,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE,FlowControl=NONE", 1,
         {0, -1, -1, -1, -1, -1}, "3"},
        // Nothing stored yet: the defaults, off.
        {nullptr, 0, {1, 2, 3, 0, 0, 0}, "1"},
    };
    for (const auto& c : aCases) {
        if (c.pszLine)
            WriteFileText(kb::ParamsPath(), c.pszLine);
        else
            std::filesystem::remove(kb::ParamsPath());
        // Reset so that a 1 found after the page is built was read from this case's line and not
        // left by the one before.
        g_nKbSwitch = 0;
        CKbConfig page(nullptr, {}, {});
        EXPECT_EQ(g_nKbSwitch, c.nSwitch) << c.pszLine;
        // The order has to match aIndex in the table, as the two are walked with one counter.
        const int aIds[] = {CKbConfig::IDC_SWITCH, CKbConfig::IDC_BAUD, CKbConfig::IDC_DATA_BITS,
                            CKbConfig::IDC_STOP_BITS, CKbConfig::IDC_PARITY, CKbConfig::IDC_FLOW};
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(page.findChild<QComboBox*>(QString::number(aIds[i]))->currentIndex(), c.aIndex[i])
                << c.pszLine << " control " << aIds[i];
        EXPECT_EQ(page.findChild<QLineEdit*>("1048")->text(), c.strPort);
        EXPECT_EQ(page.findChild<QComboBox*>("1115")->isEnabled(), c.nSwitch != 0);
    }
    g_nKbSwitch = nOldSwitch;
}

// Checks where the refusal box appears on the screen, which goes wrong easily when a position
// inside the parent is used as a screen position.
TEST(PtzKeyboardPage, ItsMessageBoxOpensOverThePage)
{
    CTestProgramDir dir;
    LoadStringTable(1);
    // The page sits inside the settings dialog, away from the screen's corner.
    QDialog host;
    // The page's corner lands near 550, 340 on the screen: 400 + 150 and 300 + 40. A box placed by
    // the page's own 150, 40 would miss it clearly.
    host.setGeometry(400, 300, 600, 500);
    // The dialog owns the page and deletes it.
    auto* pPage = new CKbConfig(&host, {}, {});
    pPage->setGeometry(150, 40, 400, 420);
    host.show();
    // Screen positions are not dependable until the window is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    pPage->findChild<QComboBox*>("1114")->setCurrentIndex(0);
    // 300 is refused as a port, which is what brings up the box.
    pPage->findChild<QLineEdit*>("1048")->setText("300");
    pPage->findChild<QPushButton*>(QString::number(CKbConfig::IDC_SAVE))->click();
    // click() has returned with the box still open, so the box does not block and can be looked at
    // as a child of the page.
    auto* pBox = pPage->findChild<CResMsgDlg*>();
    ASSERT_NE(pBox, nullptr);
    ASSERT_TRUE(pBox->isVisible());
    const QRect rcPage(pPage->mapToGlobal(QPoint(0, 0)), pPage->size());
    EXPECT_TRUE(rcPage.contains(pBox->frameGeometry().center()))
        << pBox->frameGeometry().center().x() << "," << pBox->frameGeometry().center().y();
    pBox->hide();
}
