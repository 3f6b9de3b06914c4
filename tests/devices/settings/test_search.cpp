// The device page's search half against the device simulator (LAN search)
// and the ONVIF simulator (WS-Discovery), both on 127.0.0.1.
#include "PageTestSupport.h"

#include "controls/CGdipButton.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/conn/COstrelCtrl.h"
#include "sdk/onvif/Onvif.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "tools/devsim/DevSim.h"
#include "tools/onvifsim/COnvifDeviceSim.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <set>

namespace {

// Presses the page's own buttons, runs the event loop until results arrive, then reads the list,
// the edit fields and the record behind a row. SearchTest starts a device simulator for each test
// and points the page's search control at it; the search must stop before the page goes, and the
// simulator goes last. BatchAddTest uses no simulator: it puts hand-made records into the same
// list and compares what the add button leaves in the global g_lstDevInfo. A row refers to its
// record by raw pointer, so some tests also follow the pointers the page keeps.
class SearchTest : public PageTest {
protected:
    void SetUp() override
    {
        // The base comes first: the search control used below belongs to the page it sets up.
        PageTest::SetUp();
        SDevSimOptions opt;
        // Three cameras and one recorder make four devices, the row count behind the four-digit
        // patterns in the select-all test.
        opt.nCameras = 3;
        opt.nRecorders = 1;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        ASSERT_TRUE(m_pPage->SearchCtrl()->SetSearchTarget(m_pSim->SearchAddress(), m_pSim->SearchPort()));
    }
    void TearDown() override
    {
        m_pPage->OnStopSearch();
        PageTest::TearDown();
        m_pSim.reset();
    }
    CReportCtrl* List() const { return m_pPage->SearchList(); }
    // Widgets are found by object name, which is the control id in decimal. The id has to exist on
    // the page, because callers use the result directly.
    QCheckBox* Check(int nId) const { return m_pPage->findChild<QCheckBox*>(QString::number(nId)); }
    bool Enabled(int nId) const { return m_pPage->findChild<QWidget*>(QString::number(nId))->isEnabled(); }
    QString Caption() const
    {
        return m_pPage->findChild<CGdipButton*>(QString::number(CSettingDevInfoDlg::IDC_BTN_IPC_SEARCH))->Caption();
    }
    std::string Edit(int nId) const
    {
        return m_pPage->findChild<QLineEdit*>(QString::number(nId))->text().toStdString();
    }
    // Looks a device up by its serial in column 6, so no test depends on the order in which
    // answers arrive. Gives -1 when no row shows the serial.
    int RowOfSerial(const std::string& strSerial) const
    {
        for (int i = 0; i < List()->GetItemCount(); ++i)
            if (List()->GetItemText(i, 6).toStdString() == strSerial)
                return i;
        return -1;
    }

    std::unique_ptr<CDevSim> m_pSim;
};

using Ids = CSettingDevInfoDlg;
// Buttons expected to be disabled before a search, enabled while it runs and disabled again after
// the stop, although the rows stay.
const std::initializer_list<int> kNetButtons = {Ids::IDC_BTN_IPC_MODIFY, Ids::IDC_BTN_RESTORE, Ids::IDC_BTN_AUTO_ADDR,
                                                Ids::IDC_BTN_BATCH_IP};

} // namespace

TEST_F(SearchTest, LanSearchListsEveryDeviceOnceAndStopKeepsTheRows)
{
    for (int nId : kNetButtons)
        EXPECT_FALSE(Enabled(nId)) << nId;

    // One button both starts and stops: its caption goes from text 616 to 626 here and back again
    // at the second press.
    Press(Ids::IDC_BTN_IPC_SEARCH);
    ASSERT_TRUE(m_pPage->IsSearching());
    EXPECT_EQ(Caption(), ResText(626));
    for (int nId : kNetButtons)
        EXPECT_TRUE(Enabled(nId)) << nId;
    EXPECT_FALSE(Enabled(Ids::IDC_CHECK_PRIVATE));
    EXPECT_FALSE(Enabled(Ids::IDC_CHECK_ONVIF));
    EXPECT_FALSE(Enabled(Ids::IDC_BTN_ONEKEY_ADD));

    // The 3-second tick takes the results over; the search repeats every
    // second, and answers to the repeats must not add rows.
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == m_pSim->DeviceCount(); }, 20000));
    // The condition is never true, so this just runs the event loop for 3.5 seconds, long enough
    // for one more 3-second tick. The result is ignored on purpose.
    PumpUntil([] { return false; }, 3500);
    ASSERT_EQ(List()->GetItemCount(), m_pSim->DeviceCount());
    EXPECT_EQ(m_pPage->findChild<QLabel*>(QString::number(Ids::IDC_ST_COUNT))->text().toStdString(),
              std::to_string(m_pSim->DeviceCount()));
    // Collects the result index of each row. The set drops repeats, so its size equals the device
    // count only if no two rows share an index.
    std::set<int> indexes;
    for (int nDev = 0; nDev < m_pSim->DeviceCount(); ++nDev) {
        const int nRow = RowOfSerial(m_pSim->SerialNo(nDev));
        ASSERT_GE(nRow, 0) << nDev;
        EXPECT_EQ(List()->GetItemText(nRow, 0).toStdString(), m_pSim->IpAddr(nDev));
        // The simulator numbers cameras first: devices 0 to 2 are cameras, device 3 is the
        // recorder.
        EXPECT_EQ(List()->GetItemText(nRow, 5).toStdString(), nDev < 3 ? "SIM-IPC" : "NVR");
        EXPECT_EQ(List()->GetItemText(nRow, 7).toStdString(), m_pSim->MacAddr(nDev));
        const _SEARCH_ROW_INFO* p = m_pPage->RowInfo(nRow);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->bOnvif, 0);
        EXPECT_EQ(SearchNet::GetInt(p->stNetInfo, SearchNet::PtzPort), m_pSim->XmlPort(nDev));
        indexes.insert(p->nResultIndex);
    }
    EXPECT_EQ(indexes.size(), size_t(m_pSim->DeviceCount()));

    Press(Ids::IDC_BTN_IPC_SEARCH);
    EXPECT_FALSE(m_pPage->IsSearching());
    EXPECT_EQ(Caption(), ResText(616));
    EXPECT_EQ(List()->GetItemCount(), m_pSim->DeviceCount());
    for (int nId : kNetButtons)
        EXPECT_FALSE(Enabled(nId)) << nId;
    EXPECT_TRUE(Enabled(Ids::IDC_BTN_ONEKEY_ADD));

    // A click after the stop still fills the address fields.
    List()->selectRow(1);
    m_pPage->OnNMClickListSearch();
    // The selection is the row's own record, not a copy, hence the comparison of pointers.
    EXPECT_EQ(m_pPage->m_pSelRow, m_pPage->RowInfo(1));
    EXPECT_EQ(Edit(1141), List()->GetItemText(1, 0).toStdString());
    // rfind with position 0 can match only at the very start, so 0 means the address begins with
    // this prefix.
    EXPECT_EQ(Edit(1141).rfind("127.0.1.", 0), 0u);
    EXPECT_EQ(Edit(1142), List()->GetItemText(1, 1).toStdString());
    EXPECT_EQ(Edit(1144), List()->GetItemText(1, 2).toStdString());

    // The next search starts from an empty list and empty fields.
    Press(Ids::IDC_BTN_IPC_SEARCH);
    EXPECT_EQ(List()->GetItemCount(), 0);
    // The pointer must be dropped together with the rows; kept, it would refer to a record of the
    // emptied list.
    EXPECT_EQ(m_pPage->m_pSelRow, nullptr);
    EXPECT_EQ(Edit(1141), "");
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == m_pSim->DeviceCount(); }, 20000));
}

TEST_F(SearchTest, OnvifRowsAreReplacedByLanRowsOfTheSameAddress)
{
    // Two of the simulated devices answer ONVIF probes as well.
    SDevSimOptions opt;
    opt.nCameras = 3;
    opt.nRecorders = 1;
    opt.nOnvifCameras = 2;
    opt.bOnvifOnDevices = true;
    // The new simulator is built before the assignment destroys the one from SetUp. The control
    // still has the old target, so it has to be set again below.
    m_pSim = std::make_unique<CDevSim>(opt);
    std::string strError;
    ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
    ASSERT_TRUE(m_pPage->SearchCtrl()->SetSearchTarget(m_pSim->SearchAddress(), m_pSim->SearchPort()));
    const std::string strTarget = m_pSim->SearchAddress() + ":" + std::to_string(m_pSim->OnvifSearchPort());
    // Has to be set before the search starts. It is process-wide, so it is removed again once both
    // rows have arrived.
    setenv("VQ_ONVIF_SEARCH_TARGET", strTarget.c_str(), 1);

    // With the LAN search off and ONVIF on, the list can reach exactly two rows, one for each
    // simulated ONVIF device.
    Check(Ids::IDC_CHECK_PRIVATE)->setChecked(false);
    Check(Ids::IDC_CHECK_ONVIF)->setChecked(true);
    Press(Ids::IDC_BTN_IPC_SEARCH);
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == 2; }, 20000));
    unsetenv("VQ_ONVIF_SEARCH_TARGET");
    std::set<std::string> addrs;
    for (int i = 0; i < 2; ++i) {
        const _SEARCH_ROW_INFO* p = m_pPage->RowInfo(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->bOnvif, 1);
        addrs.insert(p->szOnvifAddr);
        const std::string strHost = List()->GetItemText(i, 0).toStdString();
        // Either answer may come first, so a row may show either address; the set compared after
        // the loop proves that both are there.
        EXPECT_TRUE(strHost == m_pSim->IpAddr(0) || strHost == m_pSim->IpAddr(1)) << strHost;
        EXPECT_EQ(List()->GetItemText(i, 5), "ONVIF_DEV");
        EXPECT_EQ(List()->GetItemText(i, 1), "");
        EXPECT_EQ(SearchNet::GetText(p->stNetInfo, SearchNet::LoginName), "admin");
        // The password is the operator's setting, not a built-in value.
        EXPECT_EQ(SearchNet::GetText(p->stNetInfo, SearchNet::LoginPsw), GetDefaultDevicePassword());
        EXPECT_EQ(SearchNet::GetInt(p->stNetInfo, SearchNet::LoginSet), 1);
    }
    EXPECT_EQ(addrs, (std::set<std::string>{m_pSim->OnvifDeviceAddr(0), m_pSim->OnvifDeviceAddr(1)}));

    // The clicked ONVIF row and a batch entry are replaced by LAN results
    // at the same address: neither may be left pointing at a freed record.
    List()->selectRow(0);
    m_pPage->OnNMClickListSearch();
    // Two raw pointers to the records that are about to be replaced; one of them is also the
    // clicked row's.
    m_pPage->m_lstBatchSel = {m_pPage->RowInfo(0), m_pPage->RowInfo(1)};
    // Started on the control, not with the button: the button toggles, and a start through it
    // empties the list, which would remove the ONVIF rows this step needs.
    ASSERT_EQ(m_pPage->SearchCtrl()->StartSearch(), 0);
    // Waits until the control holds all four results, so that the single poll below takes them
    // over in one go.
    ASSERT_TRUE(CDevSim::WaitUntil([&] { return m_pPage->SearchCtrl()->GetSearchCount() == m_pSim->DeviceCount(); }));
    m_pPage->PollLanSearch();
    // Four rows, not six: two LAN results take the place of the ONVIF rows and two are new.
    ASSERT_EQ(List()->GetItemCount(), m_pSim->DeviceCount());
    for (int i = 0; i < List()->GetItemCount(); ++i)
        EXPECT_EQ(m_pPage->RowInfo(i)->bOnvif, 0) << i;
    // The selection survives the replacement: it moves to the new record of the selected row,
    // while the batch entries are dropped.
    ASSERT_NE(m_pPage->m_pSelRow, nullptr);
    EXPECT_EQ(m_pPage->m_pSelRow, m_pPage->RowInfo(m_pPage->m_nSelRow));
    EXPECT_TRUE(m_pPage->m_lstBatchSel.empty());

    // A later ONVIF result for an address a LAN row shows is not listed.
    m_pPage->m_nOnvifPollPos = 0;
    m_pPage->PollOnvifSearch();
    EXPECT_EQ(List()->GetItemCount(), m_pSim->DeviceCount());
    // This search was started on the control, so it is stopped there too.
    m_pPage->SearchCtrl()->StopSearch();
}

TEST_F(SearchTest, SelectAllAndInvertSetTheRowChecks)
{
    Press(Ids::IDC_BTN_IPC_SEARCH);
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == m_pSim->DeviceCount(); }, 20000));
    // Stops the search, so that no later tick touches the rows while their checks are compared.
    Press(Ids::IDC_BTN_IPC_SEARCH);
    // One digit per row from the top, so "1011" means that only the second row is unchecked.
    auto checks = [&] {
        std::string s;
        for (int i = 0; i < List()->GetItemCount(); ++i)
            s += List()->GetCheck(i) ? '1' : '0';
        return s;
    };
    // nBox is the box to click, pszAfter the row checks expected afterwards, bAll and bInvert the
    // expected state of the two boxes. Each step starts from the state the previous one left, so
    // the order matters. In the last step, inverting a full list also clears the select-all box.
    struct {
        int nBox;
        const char* pszAfter;
        bool bAll, bInvert;
    } steps[] = {
        {Ids::IDC_CHECK_ALL, "1111", true, false},    // all on
        {Ids::IDC_CHECK_ALL, "0000", false, false},   // all off again
        {Ids::IDC_CHECK_INVERT, "1111", false, true}, // flips every row
        {Ids::IDC_CHECK_INVERT, "1111", false, false}, // unchecking flips nothing
        {Ids::IDC_CHECK_ALL, "1111", true, false},
        {Ids::IDC_CHECK_INVERT, "0000", false, true},
    };
    // One row is surely off, so the first click has something to change.
    List()->SetCheck(0, false);
    for (const auto& s : steps) {
        // click() toggles the box and emits clicked() as a user's click does; setChecked() would
        // not emit that signal.
        Check(s.nBox)->click();
        EXPECT_EQ(checks(), s.pszAfter) << s.nBox;
        EXPECT_EQ(Check(Ids::IDC_CHECK_ALL)->isChecked(), s.bAll);
        EXPECT_EQ(Check(Ids::IDC_CHECK_INVERT)->isChecked(), s.bInvert);
    }
    // A partial pattern is inverted row by row.
    Check(Ids::IDC_CHECK_INVERT)->click(); // off
    // All rows are off after the last step, and unchecking the invert box leaves them so. Setting
    // row 1 gives "0100", which the next click turns into "1011".
    List()->SetCheck(1, true);
    Check(Ids::IDC_CHECK_INVERT)->click();
    EXPECT_EQ(checks(), "1011");
}

TEST_F(SearchTest, OneKeyAddEmptiesTheListAndArmsTheMainWindowSearch)
{
    Press(Ids::IDC_BTN_IPC_SEARCH);
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() > 0; }, 20000));
    // Not while a search runs.
    m_pPage->OnBnClickedBtnOneKeyAdd();
    // The button is disabled during a search, so the handler was called directly: it must refuse
    // by itself, leaving rows and timer alone.
    EXPECT_GT(List()->GetItemCount(), 0);
    EXPECT_FALSE(m_pMain->Timers().IsActive(CQuelvinDlg::TIMER_FIRST_SEARCH));
    Press(Ids::IDC_BTN_IPC_SEARCH);
    Press(Ids::IDC_BTN_ONEKEY_ADD);
    EXPECT_EQ(List()->GetItemCount(), 0);
    EXPECT_TRUE(m_pMain->Timers().IsActive(CQuelvinDlg::TIMER_FIRST_SEARCH));
    // Only the arming is under test; the timer is taken off so that it cannot fire after the
    // checks.
    m_pMain->Timers().KillTimer(CQuelvinDlg::TIMER_FIRST_SEARCH);
}

// ---- batch add ---------------------------------------------------------

#include "devices/settings/CInputPasswordDlg.h"
#include "devices/settings/SearchModelKind.h"

#include <QApplication>
#include <QTimer>

TEST(SearchModelKind, ModelTextsDecideTheKindInTheirOrder)
{
    const SSearchModelTexts t;
    // "NVR" as the whole text is a plain recorder, with a suffix a GXL one. Case counts, and a
    // text that fits no rule, the empty one included, is a camera.
    const std::pair<const char*, ESearchKind> cases[] = {
        {"DVS", ESearchKind::VideoServer},    {"DECODER", ESearchKind::Decoder},
        {"MDECODER", ESearchKind::MultiDecoder}, {"NVR", ESearchKind::Recorder},
        {"NVR-16", ESearchKind::GxlRecorder}, {"X-NVR-H265", ESearchKind::GxlRecorder}, // prefix before mark
        {"IPC-H265", ESearchKind::H265Camera}, {"SIM-IPC", ESearchKind::Camera},
        {"", ESearchKind::Camera},            {"DVS2", ESearchKind::Camera}, // equality, not prefix
        {"SIM-NVR", ESearchKind::Camera},     {"nvr", ESearchKind::Camera},
    };
    for (const auto& [pszModel, kind] : cases)
        EXPECT_EQ(ClassifySearchModel(pszModel, t), kind) << pszModel;
    // Every string starts with and contains the empty string, so a cleared prefix or mark has to
    // switch its rule off. Otherwise all models would become recorders; here "NVR-16" falls
    // through to camera.
    SSearchModelTexts noMarks;
    noMarks.strRecorderPrefix.clear();
    noMarks.strH265Mark.clear();
    EXPECT_EQ(ClassifySearchModel("NVR-16", noMarks), ESearchKind::Camera);
}

namespace {

// The add button works on the checked rows of the search list, so records placed there by hand
// stand in for a search and allow any model, port or password.
class BatchAddTest : public PageTest {
protected:
    // A found LAN device as the search control describes it, checked.
    _SEARCH_ROW_INFO* AddRow(const std::string& strIp, const std::string& strModel, const std::string& strSerial,
                             const std::string& strPassword = "", int nVideoPort = 554, int nPtzPort = 8091)
    {
        // The list row keeps the record as its item data, and nothing in the fixture deletes it.
        // TearDown clears the list through the page, which therefore has to exist still.
        auto* p = new _SEARCH_ROW_INFO;
        SearchNet::SetText(p->stNetInfo, SearchNet::IpAddr, strIp);
        SearchNet::SetText(p->stNetInfo, SearchNet::Model, strModel);
        SearchNet::SetText(p->stNetInfo, SearchNet::SerialNo, strSerial);
        SearchNet::SetText(p->stNetInfo, SearchNet::MacAddr, "02:00:00:00:00:01");
        SearchNet::SetText(p->stNetInfo, SearchNet::NetMask, "255.255.0.0");
        SearchNet::SetText(p->stNetInfo, SearchNet::LoginName, "admin");
        // No password given means the default one, so the row is added without a question. Any
        // other value makes the page ask.
        SearchNet::SetText(p->stNetInfo, SearchNet::LoginPsw,
                           strPassword.empty() ? GetDefaultDevicePassword() : strPassword);
        SearchNet::SetInt(p->stNetInfo, SearchNet::VideoPort, nVideoPort);
        SearchNet::SetInt(p->stNetInfo, SearchNet::PtzPort, nPtzPort);
        CReportCtrl* pList = m_pPage->SearchList();
        const int nRow = pList->InsertItem(pList->GetItemCount(), QString::fromStdString(strIp));
        pList->SetItemData(nRow, reinterpret_cast<uintptr_t>(p));
        pList->SetCheck(nRow, true);
        return p;
    }
    // Returns copies in list order. One address can have several records, as a video server does.
    std::vector<_DEV_INFO> Records(const std::string& strIp)
    {
        std::vector<_DEV_INFO> v;
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.IPAddr == strIp)
                v.push_back(d);
        return v;
    }
    void TearDown() override
    {
        m_pPage->ClearSearchResult();
        PageTest::TearDown();
    }
};

} // namespace

TEST_F(BatchAddTest, EveryKindGetsItsRecordsAndWiring)
{
    AddRow("10.0.0.7", "DVS", "S-VS");
    AddRow("10.0.0.8", "DECODER", "S-DEC");
    // Ports unlike AddRow's defaults of 554 and 8091, so the values checked below can only come
    // from this row.
    AddRow("10.0.0.9", "NVR", "S-NVR", "", 555, 6000);
    AddRow("10.0.0.10", "NVR-8", "S-GXL", "", 7000, 7100);
    AddRow("10.0.0.11", "IPC-H265", "S-265");
    AddRow("10.0.0.12", "SIM-IPC", "S-IPC");
    Press(Ids::IDC_BTN_IPC_ADD);
    EXPECT_EQ(Message(), ResText(609).toStdString());

    const auto vs = Records("10.0.0.7");
    // One video server row becomes five records, one per stream. The size is asserted first
    // because the loop indexes all five.
    ASSERT_EQ(vs.size(), 5u);
    const std::string res[5] = {"10", "20", "30", "40", "cif"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(vs[i].DevName, "10.0.0.7-Stream" + std::to_string(i + 1));
        EXPECT_EQ(vs[i].Resolution, res[i]);
        EXPECT_EQ(vs[i].DevType, DEV_TYPE_VIDEO_SERVER);
        EXPECT_EQ(vs[i].GroupName, "Default");
    }
    const auto dec = Records("10.0.0.8");
    ASSERT_EQ(dec.size(), 1u);
    EXPECT_EQ(dec[0].GroupName, "Decoder");
    EXPECT_EQ(dec[0].DevType, DEV_TYPE_DECODER);
    EXPECT_EQ(dec[0].pRtspEvent1, nullptr);
    EXPECT_TRUE(std::any_of(g_lstDevGroupInfo.begin(), g_lstDevGroupInfo.end(),
                            [](const _DEV_GROUP_INFO& g) { return g.GroupName == "Decoder"; }));
    const auto nvr = Records("10.0.0.9");
    ASSERT_EQ(nvr.size(), 1u);
    EXPECT_EQ(nvr[0].DevType, DEV_TYPE_NVR);
    // Follows the row's video port, 555 + 1. The PTZ port found by the search, 6000, ends up in
    // CfgPort instead.
    EXPECT_EQ(nvr[0].PtzPort, 556);
    EXPECT_EQ(nvr[0].CfgPort, 6000);
    EXPECT_EQ(nvr[0].VisitMod, VISIT_GXL);
    EXPECT_EQ(nvr[0].RtpOverRtsp, 2);
    EXPECT_EQ(nvr[0].GxlNvr, 0);
    // "NVR-8" differs from "NVR" in the GxlNvr flag. at() throws if the record is absent, so the
    // test fails instead of reading past the end.
    EXPECT_EQ(Records("10.0.0.10").at(0).GxlNvr, 1);
    EXPECT_EQ(Records("10.0.0.11").at(0).VisitMod, VISIT_GXL);
    const auto cam = Records("10.0.0.12");
    ASSERT_EQ(cam.size(), 1u);
    EXPECT_EQ(cam[0].VisitMod, VISIT_RTSP);
    EXPECT_EQ(cam[0].DevSN, "S-IPC");
    EXPECT_EQ(cam[0].NetMask, "255.255.0.0");
    EXPECT_EQ(cam[0].LoginPsw, GetDefaultDevicePassword());
    EXPECT_NE(cam[0].pRtspEvent1, nullptr);
    // All of them are still on the factory credentials.
    EXPECT_EQ(m_pPage->m_lstFactoryCredentials.size(), 6u);
}

TEST_F(BatchAddTest, DuplicatesAddNothingAndAreReported)
{
    FillDevice("cam", "10.0.0.20", "554", "8091", "admin", "pw");
    Press(Ids::IDC_BTN_DEV_ADD);
    ASSERT_EQ(DevCount(), 1u);
    // Gives the existing device a serial that the later rows can collide with.
    g_lstDevInfo.back().DevSN = "KNOWN";
    ClearMessage();
    // The serial is new, so the address alone has to be enough for a duplicate.
    AddRow("10.0.0.20", "SIM-IPC", "NEW-1"); // the address of a device
    Press(Ids::IDC_BTN_IPC_ADD);
    EXPECT_EQ(DevCount(), 1u);
    // Nothing was added, so no success: the duplicate is reported.
    EXPECT_EQ(Message(), ResText(608).toStdString());

    m_pPage->ClearSearchResult();
    ClearMessage();
    // Here the addresses are new and the serial alone makes the duplicate.
    AddRow("10.0.0.21", "SIM-IPC", "KNOWN");
    AddRow("10.0.0.22", "SIM-IPC", "KNOWN");
    AddRow("", "SIM-IPC", "NOADDR"); // an unreadable result is never added
    Press(Ids::IDC_BTN_IPC_ADD);
    EXPECT_EQ(DevCount(), 1u);
    // Three rows are turned down, yet only one message may appear: the report is per batch, not
    // per row.
    EXPECT_EQ(std::count_if(m_listHost.calls.begin(), m_listHost.calls.end(),
                            [](const std::string& s) { return s.rfind("System ", 0) == 0; }),
              1);
}

TEST_F(BatchAddTest, OtherCredentialsAreAskedAndCancelSkipsOnlyThatRow)
{
    AddRow("10.0.0.30", "SIM-IPC", "C-1", "other");
    AddRow("10.0.0.31", "SIM-IPC", "C-2", "other");
    AddRow("10.0.0.32", "SIM-IPC", "C-3");
    int nAsked = 0;
    // Answers the password dialogs from the event loop. It is a std::function because it names
    // itself to schedule the next try. It looks every 20 ms until a dialog is up, rejects the
    // first and types a password into the second, then stops, so no timer is left holding
    // references to these locals.
    std::function<void()> answer = [&] {
        auto* pDlg = qobject_cast<CInputPasswordDlg*>(QApplication::activeModalWidget());
        if (!pDlg) {
            QTimer::singleShot(20, answer);
            return;
        }
        if (++nAsked == 1) {
            pDlg->reject();
        } else {
            pDlg->findChild<QLineEdit*>(QString::number(CInputPasswordDlg::IDC_EDIT_PASSWORD))->setText("typed");
            pDlg->accept();
        }
        if (nAsked < 2)
            QTimer::singleShot(20, answer);
    };
    // Armed before the press, which does not return while a password dialog is waiting for its
    // answer.
    QTimer::singleShot(20, answer);
    Press(Ids::IDC_BTN_IPC_ADD);
    EXPECT_EQ(nAsked, 2);
    EXPECT_TRUE(Records("10.0.0.30").empty());
    ASSERT_EQ(Records("10.0.0.31").size(), 1u);
    EXPECT_EQ(Records("10.0.0.31")[0].LoginPsw, "typed");
    EXPECT_EQ(Records("10.0.0.32").size(), 1u);
    // The row with the typed password was added but is not listed; only the one that kept the
    // default password is.
    EXPECT_EQ(m_pPage->m_lstFactoryCredentials, std::vector<std::string>{"10.0.0.32"});
}

TEST_F(BatchAddTest, PtzAddressIsZeroFromThe256thRecord)
{
    // Fills the device list to 254 records, with addresses that differ from both rows, so neither
    // counts as a duplicate.
    for (int i = 0; i < 254; ++i) {
        _DEV_INFO d;
        d.DevName = d.DevId = d.IPAddr = "10.1.0." + std::to_string(i);
        g_lstDevInfo.push_back(d);
    }
    AddRow("10.0.0.40", "SIM-IPC", "P-1");
    AddRow("10.0.0.41", "SIM-IPC", "P-2");
    Press(Ids::IDC_BTN_IPC_ADD);
    // The first row becomes record 255 and gets 255, the largest value one byte holds. The second
    // is record 256 and gets 0.
    EXPECT_EQ(Records("10.0.0.40").at(0).PtzAddr, 255);
    EXPECT_EQ(Records("10.0.0.41").at(0).PtzAddr, 0);
}

namespace {

// Every column of the search list (address to MAC) is in view at once at
// the page's usual sizes: the model, serial and MAC sit beside the address.
TEST_F(SearchTest, SearchListColumnsAllFitTheList)
{
    auto* pList = m_pPage->findChild<CReportCtrl*>(QString::number(CSettingDevInfoDlg::IDC_LIST_SEARCH));
    ASSERT_NE(pList, nullptr);
    // Shown first, because Qt holds back resize events for a hidden widget and the columns would
    // keep their old widths.
    m_pPage->show();
    for (QSize sz : {QSize(770, 660), QSize(1030, 800), QSize(1680, 950)}) {
        m_pPage->resize(sz);
        QCoreApplication::processEvents();
        int nSum = 0;
        for (int i = 0; i < 8; ++i) {
            EXPECT_GE(pList->columnWidth(i), 40) << sz.width() << " column " << i;
            nSum += pList->columnWidth(i);
        }
        EXPECT_LE(nSum, pList->width()) << sz.width();
        // Together with the check above, the eight columns must take more than nine tenths of the
        // list but no more than its width: for a list 700 wide, 631 to 700.
        EXPECT_GT(nSum, pList->width() * 9 / 10) << sz.width() << ": the columns use the list";
    }
}

} // namespace
