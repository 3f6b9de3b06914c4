// CVideoManagerDlg: the operator's actions on the selected pane (talk,
// sound, snapshot, manual record, main/sub switch, PTZ, picture options),
// the grid-wide talk and sound flags and the toolbar pictures that follow
// them.
#include "video/CVideoManagerDlg.h"

#include "compat/ModuleDir.h"
#include "compat/UiThread.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CVideoWnd.h"
#include "video/SaveFolder.h"
#include "video/VideoHost.h"

#include <ctime>
#include <filesystem>
#include <vector>

namespace {

// Switches talk, sound and recording on the pane at m_nSelWnd and lets the grid flags and the main
// toolbar's pictures follow what the pane reports. ToggleSpeak and OpenSound serve both to open
// and to close, so a call meant to close is made only after the pane's flag was tested. Talk and
// sound give way to each other: OnSpeak closes the selected pane's sound, OnSound ends a running
// talk. The static methods walk s_aScreens, whose slots may be null.
void TalkImage(bool bOn)
{
    if (CVideoToolbarDlg* p = CVideoToolbarDlg::Main())
        p->SetTalkImage(bOn);
}

void SoundImage(bool bOn)
{
    if (CVideoToolbarDlg* p = CVideoToolbarDlg::Main())
        p->SetSoundImage(bOn);
}

void LocalRecImage(bool bOn)
{
    if (CVideoToolbarDlg* p = CVideoToolbarDlg::Main())
        p->SetLocalRecImage(bOn);
}

// The device's online value into the pane's copy; false when the device is
// listed and offline. A device not in the list (a platform pane) passes.
bool CheckOnline(CVideoWnd& wnd)
{
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo) {
        // Only DevId is compared, so the first list entry with that id decides.
        if (d.DevId == wnd.m_stDevInfo.DevId) {
            wnd.m_stDevInfo.Online = d.Online;
            return d.Online != 0;
        }
    }
    return true;
}

std::string Today()
{
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    // Four year digits, two for the month and two for the day: 8 characters and the closing null
    // fit in 16.
    char sz[16];
    std::strftime(sz, sizeof(sz), "%Y%m%d", &local);
    return sz;
}

} // namespace

CResMsgDlg* CVideoManagerDlg::MsgDlg()
{
    if (!m_pMsgDlg)
        m_pMsgDlg = new CResMsgDlg(this);
    return m_pMsgDlg;
}

CVideoWnd* CVideoManagerDlg::TalkingWnd() const
{
    // The slots are null until CreateVideoWnds has run, and IsTalkBusy reaches grids from outside,
    // hence the null test.
    for (CVideoWnd* p : m_pVideoWnd)
        if (p && p->m_bSpeakOn)
            return p;
    return nullptr;
}

// ---------------------------------------------------------------- talk and sound

int CVideoManagerDlg::OnSpeak()
{
    ASSERT_UI_THREAD();
    // m_nSelWnd starts at 0 and changes only to checked pane numbers, so it indexes without a
    // test; the panes must already exist.
    CVideoWnd* pWnd = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
    if (!CheckOnline(*pWnd)) {
        WriteLog(LOG_TRACE, "CVideoManagerDlg::OnSpeak: the DevName=%s  offline, speak refuse!",
                 pWnd->m_stDevInfo.DevName.c_str());
        return -1;
    }
    // One talk per grid: a talk in another pane refuses this one, while a talk in the selected
    // pane passes and is ended by the toggle below.
    CVideoWnd* pTalking = TalkingWnd();
    if (pTalking && pTalking != pWnd) {
        WriteLog(LOG_TRACE, "CVideoManagerDlg::OnSpeak: The speak windows is not the focus window");
        return -1;
    }
    if (pWnd->m_bSoundOn && pWnd->m_stDevInfo.nPltDev == 0) {
        pWnd->OpenSound();
        m_bGridSoundOn = 0;
        SoundImage(false);
    }
    const int r = pWnd->ToggleSpeak();
    // Read back from the pane, not assumed: a start that leaves m_bSpeakOn false gives flag 0 and
    // the picture off.
    m_bGridTalkOn = pWnd->m_bSpeakOn ? 1 : 0;
    TalkImage(m_bGridTalkOn != 0);
    return r;
}

int CVideoManagerDlg::SetSpeakStatus(const std::string& strName, int nStatus)
{
    ASSERT_UI_THREAD();
    for (CVideoWnd* p : m_pVideoWnd) {
        if (!p->m_bWatching)
            continue;
        const _DEV_INFO& d = p->m_stDevInfo;
        // A recorder channel "Door" is matched by its IP address, a hyphen and "Door"; any other
        // device type by "Door" alone.
        const std::string strPane = d.DevType == DEV_TYPE_NVR ? d.IPAddr + "-" + d.DevName : d.DevName;
        if (strPane != strName)
            continue;
        p->SetSpeakStatus(nStatus);
        // The pane takes the status first, then its m_bSpeakOn decides. A nonzero status with the
        // pane talking sets the flag, a pane no longer talking clears it, and status 0 with the
        // pane still talking changes nothing here.
        if (nStatus != 0 && p->m_bSpeakOn) {
            m_bGridTalkOn = 1;
            TalkImage(true);
        } else if (m_bGridTalkOn && !p->m_bSpeakOn) {
            m_bGridTalkOn = 0;
            TalkImage(false);
        }
        return 0;
    }
    return -1;
}

int CVideoManagerDlg::OnStopSpeak(const std::string& strDevName)
{
    ASSERT_UI_THREAD();
    for (CVideoWnd* p : m_pVideoWnd) {
        // Only talking panes are considered, so the toggle below can only be a request to stop.
        // The plain DevName is compared, without the IP prefix that SetSpeakStatus expects.
        if (!p->m_bSpeakOn || p->m_stDevInfo.DevName != strDevName)
            continue;
        WriteLog(LOG_TRACE, "CVideoManagerDlg::OnStopSpeak(): DevName=%s", strDevName.c_str());
        p->ToggleSpeak();
        m_bGridTalkOn = 0;
        TalkImage(false);
        WriteLog(LOG_TRACE, "CVideoManagerDlg::OnStopSpeak(): End.");
        return 0;
    }
    return -1;
}

int CVideoManagerDlg::OnSound()
{
    ASSERT_UI_THREAD();
    CVideoWnd* pWnd = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
    if (!CheckOnline(*pWnd)) {
        WriteLog(LOG_TRACE, "CVideoManagerDlg::OnSound: the DevName=%s  offline, open sound refuse!",
                 pWnd->m_stDevInfo.DevName.c_str());
        return -1;
    }
    // Unlike OnSpeak, which refuses, this ends the talk of whichever pane in the grid holds it.
    if (CVideoWnd* pTalking = TalkingWnd()) {
        pTalking->ToggleSpeak();
        m_bGridTalkOn = 0;
        TalkImage(false);
    }
    const int r = pWnd->OpenSound();
    // A pane has separate flags for device and platform sound; either one counts as sound on.
    m_bGridSoundOn = (pWnd->m_bSoundOn || pWnd->m_bPltSoundOn) ? 1 : 0;
    SoundImage(m_bGridSoundOn != 0);
    return r;
}

int CVideoManagerDlg::CloseAllSound()
{
    int nRet = -1;
    for (CVideoManagerDlg* pMgr : s_aScreens) {
        if (!pMgr)
            continue;
        for (CVideoWnd* p : pMgr->m_pVideoWnd) {
            // OpenSound would open the sound of a silent pane, so only panes with a sound flag set
            // are touched; a talking pane is passed over.
            if (p && (p->m_bSoundOn || p->m_bPltSoundOn) && !p->m_bSpeakOn) {
                p->OpenSound();
                nRet = 0;
            }
        }
        // A set grid flag counts as closed sound even when no pane was toggled, so the toolbar
        // picture is still reset below.
        if (pMgr->m_bGridSoundOn)
            nRet = 0;
        pMgr->m_bGridSoundOn = 0;
    }
    if (MapHost().CloseMapPaneSound())
        nRet = 0;
    if (nRet == 0)
        SoundImage(false);
    return nRet;
}

int CVideoManagerDlg::IsTalkBusy()
{
    // The panes are asked as well as the flag, because the stream rules such as
    // ApplySinglePaneRule clear m_bGridTalkOn without looking at other panes.
    for (CVideoManagerDlg* pMgr : s_aScreens)
        if (pMgr && (pMgr->m_bGridTalkOn || pMgr->TalkingWnd()))
            return -1;
    // The || binds tighter than the ?:, so a talk in either host gives -1.
    return AlarmLinkHost().AlarmPaneTalks() || MapHost().MapPaneTalks() ? -1 : 0;
}

// ---------------------------------------------------------------- snapshot and record

int CVideoManagerDlg::SnapShot()
{
    ASSERT_UI_THREAD();
    CVideoWnd* pWnd = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
    // The device name is one path component inside the snapshot folder.
    std::string strPrefix = SnapshotFolder() + NameComponent(pWnd->m_stDevInfo.DevName);
    // The cut takes bytes from the end, so the folder stays whole as long as it is shorter: 30
    // bytes of folder leave 994 for the name.
    if (strPrefix.size() > 1024)
        strPrefix.resize(1024);
    // The picture is written off the UI thread; the pane shows the notice
    // in this grid's message box then.
    const bool bShown = pWnd->m_bWatching || pWnd->m_bPltWatching;
    const int r = pWnd->SnapShot(strPrefix);
    if (r != 0) {
        // An empty pane: say what to do instead.
        MsgDlg()->ShowMessage(bShown ? ResText(441) : ResText(441) + "\n" + ResText(IDS_SNAPSHOT_EMPTY_PANE),
                              CResMsgDlg::MSG_NOTICE);
    }
    return r;
}

int CVideoManagerDlg::ToggleManualRecord()
{
    ASSERT_UI_THREAD();
    CVideoWnd* pWnd = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
    // A running record is stopped whether or not the pane still watches. The notice reads
    // m_szManualRecPath after the stop, so StopManualRec must leave it in place.
    if (pWnd->m_bManualRec) {
        pWnd->StopManualRec();
        LocalRecImage(false);
        MsgDlg()->ShowMessage(ResText(440) + QString::fromStdString(pWnd->m_szManualRecPath), CResMsgDlg::MSG_NOTICE);
        return 0;
    }
    if (!pWnd->m_bWatching)
        return pWnd->StartManualRec(std::string()); // refused by the pane
    const std::string strRoot = RecordFolder();
    std::string strFolder = strRoot;
    const _DEV_INFO& dev = pWnd->m_stDevInfo;
    if (dev.DevType == DEV_TYPE_NVR) {
        // The lock covers just the list search and is released before any disk work.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            // The entry with the channel's DevId and CurNVRChannel 0 stands for the recorder and
            // gives the upper folder; without one that level is left out.
            if (d.DevType == DEV_TYPE_NVR && d.DevId == dev.DevId && d.CurNVRChannel == 0) {
                strFolder += NameComponent(d.DevName) + "/";
                break;
            }
        }
    }
    // Components are appended directly, so RecordFolder must end in a separator. Root "rec/",
    // recorder "R1" and channel "Door" give "rec/R1/Door/" plus the day.
    strFolder += NameComponent(dev.DevName) + "/" + Today() + "/";
    // Tested before anything is created, so a refusal leaves no folder behind.
    if (!IsInsideFolder(strFolder, strRoot)) {
        WriteLog(LOG_ERROR, "CVideoManagerDlg::ToggleManualRecord(): refused a folder outside %s", strRoot.c_str());
        return -1;
    }
    // Folders made here and left empty by a failed start are removed again.
    namespace fs = std::filesystem;
    std::vector<fs::path> vecMade;
    std::error_code ec;
    // The closing slash makes parent_path yield the day folder itself. Missing folders are
    // collected upwards, deepest first: the day, then "Door", then "R1", up to the first that
    // exists.
    for (fs::path p = fs::path(strFolder).parent_path(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        vecMade.push_back(p);
        // A file system root is its own parent; without this break the walk would not end if the
        // root were reported missing.
        if (p == p.parent_path())
            break;
    }
    CreateDirectoryRecursive(strFolder);
    const int r = pWnd->StartManualRec(strFolder);
    if (r > 0) {
        LocalRecImage(true);
    } else {
        // The deepest-first order empties each parent before its turn. With ec passed, a folder
        // that holds something stays and no exception is thrown.
        for (const fs::path& p : vecMade)
            fs::remove(p, ec); // only an empty folder goes
    }
    return r;
}

int CVideoManagerDlg::SwitchCifD1()
{
    ASSERT_UI_THREAD();
    WriteLog(LOG_TRACE, "CVideoManagerDlg: Begin switch stream.");
    CVideoWnd* pWnd = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
    // Points into the pane's own string, so it is used only before SwitchStream.
    const char* pszName = pWnd->m_stDevInfo.DevName.c_str();
    // Talk, sound and record are ended before the stream is exchanged and are not started again
    // afterwards.
    if (pWnd->m_bSpeakOn) {
        WriteLog(LOG_TRACE, "SwitchCifD1(): Stop the speak, DevName=%s", pszName);
        pWnd->ToggleSpeak();
        m_bGridTalkOn = 0;
        TalkImage(false);
    }
    if (pWnd->m_bSoundOn) {
        WriteLog(LOG_TRACE, "SwitchCifD1(): Close the sound, DevName=%s", pszName);
        pWnd->OpenSound();
        m_bGridSoundOn = 0;
        SoundImage(false);
    }
    if (pWnd->m_bManualRec) {
        WriteLog(LOG_TRACE, "SwitchCifD1(): Stop the manual record, DevName=%s", pszName);
        pWnd->StopManualRec();
        LocalRecImage(false);
    }
    const int r = pWnd->SwitchStream();
    WriteLog(LOG_TRACE, "CVideoManagerDlg: End switch stream. ret=%d", r);
    return r;
}

// ---------------------------------------------------------------- PTZ

int CVideoManagerDlg::PtzAction(const std::string& strCmd)
{
    return m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->PtzAction(strCmd);
}

int CVideoManagerDlg::PlatformPtzDirection(int nDirection, int nSpeed1, int nSpeed2)
{
    return PlatformPaneHost().PlatformPtzDirection(*m_pVideoWnd[static_cast<size_t>(m_nSelWnd)], nDirection, nSpeed1,
                                            nSpeed2);
}

int CVideoManagerDlg::PlatformPtzAdvance(int nCommand)
{
    return PlatformPaneHost().PlatformPtzAdvance(*m_pVideoWnd[static_cast<size_t>(m_nSelWnd)], nCommand);
}

int CVideoManagerDlg::KeyboardPtzAction(const std::string& strCmd)
{
    // In mode 1 one key moves every watching pane's camera; otherwise only the selected pane's.
    // The panes' results are dropped and 0 is returned.
    if (g_nKbConfigMode == 1) {
        for (CVideoWnd* p : m_pVideoWnd)
            if (p->m_bWatching)
                p->PtzAction(strCmd);
    } else if (m_nSelWnd >= 0 && m_nSelWnd < WND_COUNT && m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->m_bWatching) {
        m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->PtzAction(strCmd);
    }
    return 0;
}

int CVideoManagerDlg::GetSelectedPtzAddr() const
{
    const CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
    // 0 also stands for a pane that watches nothing.
    return p->m_bWatching ? p->m_stDevInfo.PtzAddr : 0;
}

// ---------------------------------------------------------------- picture options

void CVideoManagerDlg::OnVideoFlip()
{
    CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
    if (p->m_bWatching)
        p->OnVideoFlip();
}

int CVideoManagerDlg::SetEZoomMode(int nMode)
{
    // Panes without a stream get the mode too. The selected pane then takes the focus, so under
    // SetEZoomModeAll the last grid asks for it last.
    for (CVideoWnd* p : m_pVideoWnd)
        p->SetEZoomMode(nMode);
    m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->setFocus();
    return 0;
}

int CVideoManagerDlg::ApplyStretchMode()
{
    // r holds the answer of the last pane that shows something, and stays 0 when none does;
    // ApplyShowLastFrame works the same way.
    int r = 0;
    for (CVideoWnd* p : m_pVideoWnd)
        if (p->m_bWatching || p->m_bPltWatching)
            r = p->ApplyStretchMode();
    return r;
}

int CVideoManagerDlg::ApplyShowLastFrame()
{
    int r = 0;
    for (CVideoWnd* p : m_pVideoWnd)
        if (p->m_bWatching || p->m_bPltWatching)
            r = p->ApplyShowLastFrame();
    return r;
}

void CVideoManagerDlg::SetEZoomModeAll(int nMode)
{
    for (CVideoManagerDlg* p : s_aScreens)
        if (p)
            p->SetEZoomMode(nMode);
}

int CVideoManagerDlg::ApplyStretchModeAll()
{
    // As within one grid, the last non-null grid's answer is the one returned.
    int r = 0;
    for (CVideoManagerDlg* p : s_aScreens)
        if (p)
            r = p->ApplyStretchMode();
    return r;
}
