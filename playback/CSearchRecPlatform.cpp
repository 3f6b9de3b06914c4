// Platform replays and downloads of the record search page: a platform file
// played in a pane (granted by the relay library's start answer, fed by its
// frames, ended by its stop notice), a platform channel's day played from a
// time-line second, the panes' commands for both, and the platform files
// copied home.
//
// Everything here runs on the UI thread: the relay library's answers come
// through the playback module's handlers of the main window's messages, its
// frames and download progress as events posted by the hand-over
// (RelayHandOver.h), which also writes the downloaded pieces.
#include "playback/CSearchRecDlg.h"

#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/tree/CDeviceListDlg.h"
#include "playback/CPlayBackAtl.h"
#include "devices/face/DevFaces.h"
#include "foundation/Log.h"
#include "media/ParamBlocks.h"
#include "playback/CPlayBackTollBar.h"
#include "playback/RelayHandOver.h"
#include "playback/RemoteRecSearch.h"
#include "recording/RecPaths.h"

#include <QByteArray>

#include <cstring>

namespace {

// The result is text padded to a multiple of four characters, every three bytes giving four: a
// 4-byte block becomes 8 characters. This lets a binary block with zero bytes in it travel as a
// string.
std::string Base64(const void* p, size_t n)
{
    return QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(n)).toBase64().toStdString();
}

// The relay's video record copied field by field into a zeroed block.
_VIDEO_PARAM VideoBlockOf(const unsigned char* pRelay)
{
    // The bytes are copied into a local block rather than read through a cast pointer, so pRelay
    // needs no alignment. It must point at no fewer than sizeof(_VIDEO_PARAM) readable bytes, as
    // no length comes with it.
    _VIDEO_PARAM in{}, out{};
    memcpy(&in, pRelay, sizeof in);
    // At most one byte less than the array is copied into the zeroed block, so the name ends in a
    // zero even when the relay filled its array to the last byte.
    memcpy(out.szCodec, in.szCodec, strnlen(in.szCodec, sizeof in.szCodec - 1));
    out.nWidth = in.nWidth;
    out.nHeight = in.nHeight;
    out.nReserved = 0;
    out.nFrameRate = in.nFrameRate;
    out.nBitRate = in.nBitRate;
    // The relay's length is not taken as it comes: -1 becomes 0 and 300 becomes 256. The clamped
    // value is also the one stored, so nConfigLen agrees with the bytes copied.
    const int nConfig = std::clamp(in.nConfigLen, 0, 256);
    memcpy(out.config, in.config, static_cast<size_t>(nConfig));
    out.nConfigLen = nConfig;
    return out;
}

// Works like VideoBlockOf, with the same demand on pRelay, but has no configuration bytes to carry
// over.
_AUDIO_PARAM AudioBlockOf(const unsigned char* pRelay)
{
    _AUDIO_PARAM in{}, out{};
    memcpy(&in, pRelay, sizeof in);
    memcpy(out.szCodec, in.szCodec, strnlen(in.szCodec, sizeof in.szCodec - 1));
    out.nSampleRate = in.nSampleRate;
    out.nBitsPerSample = in.nBitsPerSample;
    out.nChannels = in.nChannels;
    out.nParam = in.nParam;
    out.nBitRate = in.nBitRate;
    return out;
}

// Gives a stream pane the relay's blocks: both, or the video block alone;
// none when the video record names no codec.
void SetRelayParams(CPlayBackAtl* p, const unsigned char* pVideo, const unsigned char* pAudio)
{
    const _VIDEO_PARAM v = VideoBlockOf(pVideo);
    // VideoBlockOf leaves szCodec as an empty string when the relay names no codec, so its first
    // byte is enough to test.
    if (!v.szCodec[0])
        return;
    // The length passed is that of the binary block, not of its Base64 text. The last argument
    // tells the blocks apart: 0 for video, 1 for audio.
    p->SetMediaParam(Base64(&v, sizeof v), sizeof v, 0);
    const _AUDIO_PARAM a = AudioBlockOf(pAudio);
    if (a.szCodec[0])
        p->SetMediaParam(Base64(&a, sizeof a), sizeof a, 1);
}

} // namespace

// Searches the device items of each platform account for the entry key and gives the login of the
// first account that has it, or -1 when none does. The day replay keeps only the key, so its calls
// look the login up again each time.
int CSearchRecDlg::PlatformLoginOf(const std::string& strKey) const
{
    for (const CVssTreeAccount& acc : DevPlatform().VssAccounts()) {
        if (!acc.pItems)
            continue;
        for (const _WZ_DEVICE_ITEM& e : *acc.pItems)
            if (PltEntryKey(e) == strKey)
                return acc.nLoginId;
    }
    return -1;
}

// Gives the index of a pane free for a stream, or -1. With bSelectedFirst the selected pane is
// preferred; otherwise, or when that one is taken, the lowest free index wins. Nothing is reserved
// here: the caller has to record the pane itself.
int CSearchRecDlg::IdleStreamPane(bool bSelectedFirst) const
{
    auto idle = [this](int i) {
        CPlayBackAtl* p = GetPane(i);
        // Not playing is not enough to be idle. A pane that still holds a platform file's path
        // belongs to that replay until it is stopped, and one used by a time-line row is taken as
        // well.
        if (!p || !p->GetWindow() || p->IsPlaying() || !m_szPltFile[static_cast<size_t>(i)].empty() ||
            IsPaneUsedByRow(i))
            return false;
        // The map's values are pane numbers, so a pane found here is in use whatever its player
        // reports.
        for (const auto& [id, nPane] : m_mapNvr)
            if (nPane == i)
                return false;
        return true;
    };
    if (bSelectedFirst && m_nSelPane >= 0 && m_nSelPane < PANE_COUNT && idle(m_nSelPane))
        return m_nSelPane;
    for (int i = 0; i < PANE_COUNT; ++i)
        if (idle(i))
            return i;
    return -1;
}

// The path is the link between the relay's answers and a pane. An empty path gives -1; without
// that test it would match the first pane that holds no file.
int CSearchRecDlg::PlatformFilePane(const std::string& strPath) const
{
    for (int i = 0; i < PANE_COUNT; ++i)
        if (!strPath.empty() && m_szPltFile[static_cast<size_t>(i)] == strPath)
            return i;
    return -1;
}

// ------------------------------------------------------------ file replay

void CSearchRecDlg::PlayPlatformFile(const std::string& strPath)
{
    // Nothing when every pane plays or one plays this file already.
    if (PlatformFilePane(strPath) >= 0 || IdleStreamPane(true) < 0)
        return;
    const int nLogin = CDeviceListDlg::GetVssLoginId(&m_stPltDev);
    // The path is noted before the request goes out, and OnPlatformReplayStart takes it off again.
    // As a set holds a path once, two requests for one file before the first answer let only one
    // replay in; the second answer is given back.
    m_setPltAsked.insert(strPath);
    WZ_InviteReplayStart(nLogin, PltEntryKey(m_stPltDev).c_str(), m_stPltDev.nMain, PltEntryChannel(m_stPltDev), 1,
                         strPath.c_str());
}

void CSearchRecDlg::OnPlatformReplayStart(const unsigned char* pVideo, const unsigned char* pAudio, int nTotalSeconds,
                                          const std::string& strPath, const _WZ_REPLAY_HEAD& head, int nReplayId)
{
    // Only a replay this page asked for is shown; any other is given back.
    const bool bAsked = m_setPltAsked.erase(strPath) != 0;
    // The pane is chosen now, not when the file was asked for, because panes may have been taken
    // or freed in between. A file that already has a pane gets no second one.
    const int nPane = bAsked && PlatformFilePane(strPath) < 0 ? IdleStreamPane(true) : -1;
    if (nPane < 0) {
        WriteLog(LOG_TRACE, "CSearchRecDlg: platform replay of %s refused (%s).", strPath.c_str(),
                 bAsked ? "no idle pane" : "not asked for");
        // The refused replay was never stored in a pane, so it is stopped with the id and head
        // that came with this answer.
        WZ_InviteReplayStop(nReplayId, &head, head.nStream, head.nChannel, strPath.c_str());
        return;
    }
    // The item count stands for "not found". With 5 items and no match nRow stays 5, and the
    // pane's list row below becomes -1.
    int nRow = m_pList->GetItemCount();
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        if (m_pList->GetItemText(i, 0).toStdString() == strPath) {
            nRow = i;
            break;
        }
    const auto n = static_cast<size_t>(nPane);
    // From here on PlatformFilePane finds the pane by this path, which is how the frames and the
    // stop notice reach it. The id and head are kept because each later command to the relay needs
    // them.
    m_szPltFile[n] = strPath;
    m_nPltReplayId[n] = nReplayId;
    m_stPltReq[n] = head;
    m_nPaneListRow[n] = nRow < m_pList->GetItemCount() ? nRow : -1;
    CPlayBackAtl* p = GetPane(nPane);
    // The order matters: whatever the pane showed before is stopped first, and the parameter
    // blocks and times are in place before the stream is opened.
    p->Stop();
    p->PlayControl(8, 0);
    SetRelayParams(p, pVideo, pAudio);
    // Index 0 takes the total length in seconds, with a negative one counted as 0; index 1 takes
    // the position, which starts at 0.
    p->SetPlayTime(0, std::max(nTotalSeconds, 0));
    p->SetPlayTime(1, 0);
    p->OpenStream();
    p->SetStreamMode(1);
    m_timers.SetTimer(TIMER_PLAY_STATUS, 1000);
}

void CSearchRecDlg::OnPlatformReplayData(const CPltFrame& f)
{
    CPlayBackAtl* p = GetPane(PlatformFilePane(f.strPath));
    if (!p)
        return;
    // Only bytes 0 to 3 and 8 to 15 of the frame's header are passed on; bytes 4 to 7 stay zero.
    uint8_t header[16] = {};
    memcpy(header, f.header, 4);
    memcpy(header + 8, f.header + 8, 8);
    if (f.nKind == 0) {
        p->InputVideoData(f.data.data(), static_cast<long>(f.data.size()), header, 16);
    } else if (f.nKind == 1) {
        // Bytes 8 to 15 hold the frame's time as a double. It is copied out, not cast, and serves
        // only the log line here; the player gets it within the header.
        double fTime = 0;
        memcpy(&fTime, header + 8, 8);
        WriteLog(LOG_TRACE, "Recv audio package by file TimeStamp = %u \n", static_cast<unsigned>(fTime));
        p->InputAudioData(f.data.data(), static_cast<long>(f.data.size()), header, 16);
    }
}

void CSearchRecDlg::OnPlatformReplayStop(const std::string& strPath)
{
    // Taking the path off the asked set as well means that a start answer arriving after this
    // notice is refused, not shown.
    m_setPltAsked.erase(strPath);
    const int nPane = PlatformFilePane(strPath);
    if (nPane < 0)
        return;
    const auto n = static_cast<size_t>(nPane);
    // No stop request goes to the relay, since this is its own notice that the replay has ended.
    // Clearing the path makes the pane free for IdleStreamPane again.
    GetPane(nPane)->Stop();
    m_szPltFile[n].clear();
    m_nPltReplayId[n] = -1;
    m_stPltReq[n] = _WZ_REPLAY_HEAD{};
}

// Returns true when the command was passed to the relay. False means that the pane plays no
// platform file or that the command number is not handled here.
bool CSearchRecDlg::OnPlatformFileCommand(int nPane, long c, long v)
{
    const auto n = static_cast<size_t>(nPane);
    CPlayBackAtl* p = GetPane(nPane);
    if (!p || m_szPltFile[n].empty() || !p->IsPlaying())
        return false;
    const int R = m_nPltReplayId[n];
    const _WZ_REPLAY_HEAD H = m_stPltReq[n];
    // F points into the stored path and is valid only while that string is unchanged. That is why
    // command 3 calls the relay before it clears the path; H is a copy and outlives the reset.
    const char* F = m_szPltFile[n].c_str();
    switch (c) {
    case 1: WZ_InvitePeplayContinue(R, &H, H.nStream, H.nChannel, F); break;
    case 2: WZ_InviteReplayPause(R, &H, H.nStream, H.nChannel, F); break;
    case 3:
        WZ_InviteReplayStop(R, &H, H.nStream, H.nChannel, F);
        p->Stop();
        m_szPltFile[n].clear();
        m_nPltReplayId[n] = -1;
        m_stPltReq[n] = _WZ_REPLAY_HEAD{};
        break;
    case 4:
        // For command 4 the value selects the call: 0 pauses, 1 continues, and other values are
        // turned into a speed level.
        if (v == 0)
            WZ_InviteModuleReplayPause(R, &H, H.nStream, H.nChannel, F);
        else if (v == 1)
            WZ_InviteModulePeplayContinue(R, &H, H.nStream, H.nChannel, F);
        else
            WZ_InviteReplaySpeed(R, &H, H.nStream, H.nChannel, PlatformSpeedLevel(4, static_cast<int>(v)), F);
        break;
    case 6: WZ_InviteReplayPre(R, &H, H.nStream, H.nChannel, F); break;
    case 7: WZ_InviteReplayNext(R, &H, H.nStream, H.nChannel, F); break;
    case 8: WZ_InviteReplaySpeed(R, &H, H.nStream, H.nChannel, PlatformSpeedLevel(8, static_cast<int>(v)), F); break;
    case 9: WZ_InviteReplaySeek(R, &H, H.nStream, H.nChannel, static_cast<int>(v), F); break;
    case 12: WZ_InviteReplaySpeed(R, &H, H.nStream, H.nChannel, 0, F); break;
    default: return false;
    }
    return true;
}

// Looks first for a time-line row playing in pane a, and only then treats the pane as one with a
// platform file. Once a row matches, the result is true even for a command number that the switch
// does not know.
bool CSearchRecDlg::OnPlatformToolbarCommand(int a, long c, long v)
{
    for (int i = 0; i < PB_ROWS; ++i) {
        _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(i)];
        if (!pr.playing || pr.pane != a)
            continue;
        const int L = PlatformLoginOf(pr.szKey);
        const char* K = pr.szKey.c_str();
        const int C = pr.channel;
        switch (c) {
        case 1: WZ_InvitePeplayContinueByDate(L, K, C); break;
        case 2: WZ_InviteReplayPauseByDate(L, K, C); break;
        case 3:
            WZ_InviteReplayStopByDate(L, K, C);
            if (m_pTimeLine)
                m_pTimeLine->SetRowPlayPos(i, 0);
            if (CPlayBackAtl* p = GetPane(a))
                p->Stop();
            // The row's key, channel and date are left alone, so OpenPlatformLine can start the
            // same day again. Only what belongs to the running stream is reset.
            pr.playing = 0;
            pr.pane = -1;
            pr.nStartSec = 0;
            pr.video.clear();
            pr.audio.clear();
            break;
        case 4:
            if (v == 0)
                WZ_InviteModuleReplayByDatePause(L, K, C);
            else if (v == 1)
                WZ_InviteModulePeplayByDateContinue(L, K, C);
            else
                WZ_InviteReplaySpeedByDate(L, K, C, PlatformSpeedLevel(4, static_cast<int>(v)));
            break;
        case 6: WZ_InviteReplayPreByDate(L, K, C); break;
        case 7: WZ_InviteReplayNextByDate(L, K, C); break;
        case 8: WZ_InviteReplaySpeedByDate(L, K, C, PlatformSpeedLevel(8, static_cast<int>(v))); break;
        case 9:
            // The pane counts from the start of its stream, the platform from midnight. With a
            // stream that began at second 3600, a seek to 120 asks for second 3720 of the day.
            WZ_InviteReplaySeekByDate(L, K, C, static_cast<int>(v) + pr.nStartSec);
            pr.nReqSec = static_cast<int>(v) + pr.nStartSec;
            break;
        case 12: WZ_InviteReplaySpeedByDate(L, K, C, 0); break;
        default: break;
        }
        return true;
    }
    return OnPlatformFileCommand(a, c, v);
}

// ------------------------------------------------------------ day replay

bool CSearchRecDlg::OpenPlatformLine(int nRow, int s)
{
    _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(nRow)];
    const int nLogin = PlatformLoginOf(pr.szKey);
    // A line that plays already keeps its pane and stream; the platform is only asked to move to
    // second s.
    if (pr.playing) {
        WZ_InviteReplaySeekByDate(nLogin, pr.szKey.c_str(), pr.channel, s);
        return true;
    }
    if (pr.year <= 0)
        return false; // the platform has not answered the day yet
    // The pane is looked for before the platform is asked, so no stream is started that has
    // nowhere to go.
    const int nPane = IdleStreamPane(true);
    if (nPane < 0)
        return false;
    WZ_InviteReplayStartByDate(nLogin, pr.szKey.c_str(), pr.channel, RelayDayValue(pr.year, pr.month, pr.day), s);
    pr.pane = nPane;
    pr.playing = 1;
    pr.nReqSec = s;
    // Empty blocks differ from any the platform sends, so the first parameter frame opens the
    // pane. Until then OnPlatformReplayByDateData drops the picture and sound frames.
    pr.video.clear();
    pr.audio.clear();
    return true;
}

void CSearchRecDlg::RemovePlatformLine(int nRow)
{
    _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(nRow)];
    // The platform stops sending: nothing streams into a line that is gone.
    if (pr.playing)
        WZ_InviteReplayStopByDate(PlatformLoginOf(pr.szKey), pr.szKey.c_str(), pr.channel);
    if (pr.playing && GetPane(pr.pane)) {
        // The player's state is read while pr still names the pane; the reset below loses that
        // number. In states 1 and 8 the pane is not stopped again.
        const long nState = GetPane(pr.pane)->GetPlayState();
        if (nState != 1 && nState != 8)
            GetPane(pr.pane)->Stop();
    }
    // Unlike command 3 of the toolbar, this also forgets the key, channel and date, leaving the
    // row empty for another line.
    pr = _PLT_REPLAY_INFO{};
    if (m_pTimeLine)
        m_pTimeLine->ClearRow(nRow);
}

// Finds the playing row by key and channel, since a day replay has no file path. Returns 1 when
// the frame got through to the row's pane and 0 when it was dropped.
int CSearchRecDlg::OnPlatformReplayByDateData(const CPltFrame& f)
{
    int nRow = -1;
    for (int i = 0; i < PB_ROWS && nRow < 0; ++i) {
        const _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(i)];
        if (pr.playing && pr.szKey == f.strKey && pr.channel == f.nChannel)
            nRow = i;
    }
    if (nRow < 0)
        return 0;
    _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(nRow)];
    CPlayBackAtl* p = GetPane(pr.pane);
    if (!p)
        return 0;
    double fTime = 0;
    memcpy(&fTime, f.header + 8, 8);
    // Both sizes are checked because SetRelayParams reads whole blocks from these buffers without
    // knowing their length.
    if (f.bParam && f.video.size() == WZ_VIDEO_PARAM_LEN && f.audio.size() == WZ_AUDIO_PARAM_LEN) {
        // Only changed parameters restart the pane. When the platform repeats the same bytes, the
        // open stream goes on and just the times are set anew.
        if (f.video != pr.video || f.audio != pr.audio) {
            pr.video = f.video;
            pr.audio = f.audio;
            p->Stop();
            p->PlayControl(8, 0);
            SetRelayParams(p, pr.video.data(), pr.audio.data());
            p->SetPlayTime(0, std::max(f.nTotalSeconds, 0));
            p->OpenStream();
            p->SetStreamMode(1);
        } else {
            p->SetPlayTime(0, std::max(f.nTotalSeconds, 0));
        }
        // The frame time is in milliseconds, so 90500 gives second 90. The upper bound keeps the
        // result below 1,000,000,000, which fits a 32-bit long; a value that is not a number fails
        // both tests and gives 0.
        p->SetPlayTime(1, fTime > 0 && fTime < 1e12 ? static_cast<long>(fTime / 1000) : 0);
        // Set before the marker is moved below, which adds the frame's time to it. 86399 is the
        // last second of a day.
        pr.nStartSec = std::clamp(f.nStartSecond, 0, 86399);
    }
    if (pr.video.empty())
        return 0; // no parameters yet: no picture can be made of it
    // The line's marker follows the frames.
    if (m_pTimeLine && fTime >= 0 && fTime < 86400000.0)
        m_pTimeLine->SetRowPlayPos(nRow, std::clamp(pr.nStartSec + static_cast<int>(fTime / 1000), 0, 86400));
    uint8_t header[16] = {};
    memcpy(header, f.header, 4);
    memcpy(header + 8, f.header + 8, 8);
    if (f.nKind == 0) {
        p->InputVideoData(f.data.data(), static_cast<long>(f.data.size()), header, 16);
    } else if (f.nKind == 1) {
        WriteLog(LOG_TRACE, "Recv audio package by time frame_index = %u \n", static_cast<unsigned>(fTime));
        p->InputAudioData(f.data.data(), static_cast<long>(f.data.size()), header, 16);
    }
    return 1;
}

void CSearchRecDlg::OnPlatformReplayByDateStop(const std::string& strKey, int nChannel)
{
    for (int i = 0; i < PB_ROWS; ++i) {
        _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(i)];
        if (!pr.playing || pr.szKey != strKey || pr.channel != nChannel)
            continue;
        CPlayBackAtl* p = GetPane(pr.pane);
        if (!p)
            return;
        // The same reset as command 3 of the toolbar, without a request to the platform, which has
        // ended the replay itself.
        p->Stop();
        if (m_pTimeLine)
            m_pTimeLine->SetRowPlayPos(i, 0);
        pr.pane = -1;
        pr.playing = 0;
        pr.nStartSec = 0;
        pr.video.clear();
        pr.audio.clear();
        return;
    }
}

// ------------------------------------------------------------ downloads

// Starts the first ticked row from nFirstRow on whose file can be asked
// for; rows that cannot are marked failed on the way (files a pane plays
// are passed over at the start of a batch). False when none started.
bool CSearchRecDlg::StartPlatformDownloadFrom(int nFirstRow, bool bSkipReplayed)
{
    CPlatformDloadWriter& writer = CRelayHandOver::Instance().Writer();
    for (int i = std::max(nFirstRow, 0); i < m_pList->GetItemCount(); ++i) {
        if (!m_pList->GetCheck(i))
            continue;
        // The path is cut to leave room for a closing zero within WZ_PATH_LEN. The cut form is
        // used throughout, for the writer, the request and m_szDloadFile, so that later answers
        // are compared with what was really asked for.
        const std::string strRemote = m_pList->GetItemText(i, 0).toStdString().substr(0, WZ_PATH_LEN - 1);
        if (bSkipReplayed && PlatformFilePane(strRemote) >= 0)
            continue;
        const std::string strName = PlatformFileTargetName(strRemote);
        CreateDirectoryTree(m_strDownloadDir);
        // A remote path that yields no file name gives an empty target, which is refused below
        // with its own text (1750) instead of the general failure text (506).
        const std::string strTarget = strName.empty() ? std::string() : UniqueDownloadTarget(m_strDownloadDir, strName);
        m_nDownloadItem = i;
        // The writer is opened before the platform is asked, so the first piece already finds its
        // target.
        if (strTarget.empty() || !writer.Begin(strRemote, strTarget)) {
            WriteLog(LOG_TRACE, "Platform download refused, RemoteFilePath = %s", strRemote.c_str());
            m_pList->SetItemText(i, 2, ResText(strTarget.empty() ? 1750 : 506));
            continue;
        }
        m_szDloadFile = strRemote;
        if (!WZ_InviteDloadStart(CDeviceListDlg::GetVssLoginId(&m_stPltDev), PltEntryKey(m_stPltDev).c_str(),
                                 m_stPltDev.nMain, PltEntryChannel(m_stPltDev), 1, strRemote.c_str())) {
            // Begin has succeeded by now, so a refused request must close the writer again before
            // the loop tries the next row.
            writer.Abort();
            m_szDloadFile.clear();
            m_pList->SetItemText(i, 2, ResText(506));
            continue;
        }
        m_pList->SetItemText(i, 2, QString::asprintf("%s (%d%%)...", qPrintable(ResText(496)), 0));
        return true;
    }
    return false;
}

void CSearchRecDlg::OnPlatformDloadProgress(int nPercent)
{
    // The progress carries no path. It is taken to be for the current row, as one file is fetched
    // at a time, and the row is checked against the list as it stands now.
    if (!m_bDownload || !m_bPltMode || m_nDownloadItem < 0 || m_nDownloadItem >= m_pList->GetItemCount())
        return;
    m_pList->SetItemText(m_nDownloadItem, 2,
                         QString::asprintf("%s (%d%%)...", qPrintable(ResText(496)), std::clamp(nPercent, 0, 100)));
}

void CSearchRecDlg::OnPlatformDloadStartResult(const std::string& strPath, int nResult)
{
    // A platform that refuses the file ends it at once.
    if (nResult != 0 && m_bDownload && m_bPltMode && strPath == m_szDloadFile)
        OnPlatformDloadStop(strPath);
}

void CSearchRecDlg::OnPlatformDloadStop(const std::string& strPath)
{
    // The path must be the one being fetched, so a late notice for an earlier file changes
    // nothing. Between files m_szDloadFile is empty, hence the test for an empty path.
    if (!m_bDownload || !m_bPltMode || strPath.empty() || strPath != m_szDloadFile)
        return;
    std::string strFinal;
    const auto eEnd = CRelayHandOver::Instance().Writer().Finish(strPath, &strFinal);
    // Complete only when every announced byte landed under a free name.
    if (m_nDownloadItem >= 0 && m_nDownloadItem < m_pList->GetItemCount())
        m_pList->SetItemText(m_nDownloadItem, 2,
                             ResText(eEnd == CPlatformDloadWriter::EEnd::Complete ? 494 : 506));
    WriteLog(LOG_TRACE, "CSearchRecDlg: platform download of %s %s.", strPath.c_str(),
             eEnd == CPlatformDloadWriter::EEnd::Complete ? "complete" : "failed");
    // Cleared before the next download is started, because StartPlatformDownloadFrom stores the
    // new path in the same member.
    m_szDloadFile.clear();
    // The batch moves on from one stop notice to the next, after a failed file too. It ends when
    // no later ticked row can be started.
    if (StartPlatformDownloadFrom(m_nDownloadItem + 1, false))
        return;
    m_bDownloadDone = 1;
    EndDownloadBatch(false);
}

void CSearchRecDlg::StopAllPlatformReplay()
{
    for (int i = 0; i < PANE_COUNT; ++i) {
        const auto n = static_cast<size_t>(i);
        if (m_szPltFile[n].empty())
            continue;
        const _WZ_REPLAY_HEAD H = m_stPltReq[n];
        // Sent before the path and id are cleared below, as the call needs both. The pane's
        // playing state is not asked, so a replay whose player has already halted is stopped at
        // the platform too.
        WZ_InviteReplayStop(m_nPltReplayId[n], &H, H.nStream, H.nChannel, m_szPltFile[n].c_str());
        if (CPlayBackAtl* p = GetPane(i))
            p->Stop();
        m_szPltFile[n].clear();
        m_nPltReplayId[n] = -1;
        m_stPltReq[n] = _WZ_REPLAY_HEAD{};
    }
    for (int i = 0; i < PB_ROWS; ++i) {
        _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(i)];
        // Command 3 does the whole stop of a day replay: the request, the marker, the pane and the
        // row's reset.
        if (pr.playing && pr.pane >= 0)
            OnPlatformToolbarCommand(pr.pane, 3, 0);
    }
    // Start answers still on their way are no longer in the set, so OnPlatformReplayStart gives
    // those replays back.
    m_setPltAsked.clear();
    if (m_bDownload && m_bPltMode)
        EndDownloadBatch(true);
}
