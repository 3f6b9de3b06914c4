// CRtspEvents: recording. Scheme and alarm records go to MP4 files through
// the slot's CMP4Writer or to AVI files through its AVI recording control;
// manual records are AVI. Frames reach the writers through the record queue
// (CRecordQueue), on its thread. Every record operation and every frame
// written holds m_csRec, so the recording thread, the UI thread and the
// record queue's thread never meet inside a writer; a stop first lets the
// queue write what was read before it.
#include "devices/conn/CRtspEvents.h"

#include "compat/Clock.h"
#include "compat/JobThread.h"
#include "devices/conn/CBrennicCtrl.h"
#include "sdk/brennic/BrennicControl.h"
#include "media/CMP4Writer.h"
#include "foundation/Log.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {
constexpr int MANUAL_TOTAL_SECONDS = 2592000; // 30 days
constexpr int MANUAL_FILE_SECONDS = 1800;
constexpr const char* TMP_SUFFIX = ".tmp";

// The steady clock as of its last tick (a few milliseconds behind): the file
// period is looked at for every frame written, and counts in seconds.
int64_t NowMs()
{
    return SteadyCoarseNs() / 1000000;
}

// Finishes the files of stops that must not wait (RequestStopRecord): the
// frames queued before the stop, the file's index, the rename. One after
// the other, in the order asked.
CJobThread& RecordCloser()
{
    static CJobThread s_thread;
    return s_thread;
}

bool IsReadableMp4(const std::string& strPath)
{
    CMP4Writer reader;
    _VIDEO_PARAM video{};
    _AUDIO_PARAM audio{};
    const bool bOk = reader.OpenRead(strPath.c_str(), &video, &audio) == 0;
    reader.CloseFile();
    return bOk;
}

bool PathTaken(const std::string& strTmp)
{
    std::error_code ec;
    const std::string strDone = strTmp.substr(0, strTmp.size() - strlen(TMP_SUFFIX));
    return std::filesystem::exists(strTmp, ec) || std::filesystem::exists(strDone, ec);
}
} // namespace

uint64_t CRtspEvents::Mp4VideoDropped() const
{
    std::lock_guard lock(m_csRec);
    return m_pMp4Writer->VideoFramesDropped();
}

std::string CRtspEvents::Mp4File() const
{
    std::lock_guard lock(m_csRec);
    return m_szMp4File;
}

void CRtspEvents::EnableRecordWrite(int bRecAudio)
{
    std::lock_guard lock(m_csRec);
    m_bRecWrite = 1;
    m_bRecAudio = bRecAudio;
}

int CRtspEvents::MakeMp4FileName(const std::string& strDir, std::string& strOut)
{
    if (strDir.empty())
        return -1;
    const time_t t = time(nullptr);
    struct tm tmNow {};
    localtime_r(&t, &tmNow);
    const bool bAudio = m_bRecAudio && m_bHaveAudio;
    char szName[64];
    snprintf(szName, sizeof(szName), "%02d%02d%02d-%s-%d", tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec,
             bAudio ? "av" : "vv", StreamDigit());
    std::string strBase = strDir;
    // Windows-style folders keep working: either separator ends a folder.
    if (strBase.back() != '/' && strBase.back() != '\\')
        strBase += '/';
    // Two files opened in the same second (a stop and start, a retry) get
    // a counter instead of overwriting each other.
    strOut = strBase + szName + ".mp4" + TMP_SUFFIX;
    for (int n = 1; PathTaken(strOut) && n < 1000; ++n)
        strOut = strBase + szName + "_" + std::to_string(n) + ".mp4" + TMP_SUFFIX;
    return 0;
}

void CRtspEvents::RenameTmpFile()
{
    std::lock_guard lock(m_csRec);
    const size_t nSuffix = strlen(TMP_SUFFIX);
    if (m_szMp4File.size() <= nSuffix || m_szMp4File.compare(m_szMp4File.size() - nSuffix, nSuffix, TMP_SUFFIX) != 0)
        return;
    std::error_code ec;
    // A file closed before its first key frame holds no picture: it is no
    // record, and a player would refuse it. Neither is a file whose writes
    // failed (a full disk) when nothing in it can be read.
    if (m_pMp4Writer->VideoFramesWritten() == 0 || (m_bRecFailed && !IsReadableMp4(m_szMp4File))) {
        std::filesystem::remove(m_szMp4File, ec);
        WriteLog(LOG_TRACE, "CRtspEvents::RenameTmpFile(): %s holds no picture; removed.", m_szMp4File.c_str());
        return;
    }
    std::filesystem::rename(m_szMp4File, m_szMp4File.substr(0, m_szMp4File.size() - nSuffix), ec);
    if (ec)
        WriteLog(LOG_ERROR, "CRtspEvents::RenameTmpFile(): %s: %s", m_szMp4File.c_str(), ec.message().c_str());
}

long CRtspEvents::StartRecord(long lStreamId, int nTotalTime, int nFileTime, const std::string& strDir, int nMode,
                              int nRecBufTime)
{
    if (IsClosingRecord()) {
        // The record stopped before is still finishing its file.
        WriteLog(LOG_TRACE, "CRtspEvents::StartRecord(): the last record file is still closing, streamid=%ld",
                 lStreamId);
        return -1;
    }
    std::lock_guard lock(m_csRec);
    m_nRecMode = nMode;
    m_nRecTotalTime = nTotalTime;
    m_nRecBufTime = nRecBufTime;
    m_nRecFileTime = nFileTime;
    m_szRecDir = strDir;
    m_lRecStreamId = lStreamId;
    m_bRecFailed = 0;
    const long lResult = StartRecordLocked(lStreamId);
    if (lResult > 0) {
        m_lFileId = lResult;
        m_bRecording = 1;
        m_bMp4RetryDue = false;
        SetRecordMarks(1);
    }
    return lResult;
}

long CRtspEvents::StartRecordLocked(long lStreamId)
{
    _VIDEO_PARAM video;
    _AUDIO_PARAM audio;
    {
        std::lock_guard lockParam(m_csParam);
        video = m_VideoParam;
        audio = m_AudioParam;
    }
    if (m_nRecMode != 0) {
        if (MakeMp4FileName(m_szRecDir, m_szMp4File) != 0)
            return -1;
        const bool bAudio = m_bHaveAudio && m_bRecAudio && audio.szCodec[0];
        const bool bVideo = video.szCodec[0] && video.nWidth > 0 && video.nHeight > 0;
        const long lResult =
            m_pMp4Writer->OpenWrite(m_szMp4File.c_str(), bVideo ? &video : nullptr, bAudio ? &audio : nullptr);
        m_dwFileStart = NowMs();
        if (lResult <= 0) {
            // The name was free before: whatever the failed open left (a
            // full disk takes the file but not its header) is no record.
            std::error_code ec;
            if (std::filesystem::remove(m_szMp4File, ec))
                WriteLog(LOG_ERROR, "CRtspEvents: %s could not be opened for writing; removed.", m_szMp4File.c_str());
        }
        return lResult;
    }
    if (!m_pBrennicCtrl)
        return 0;
    m_pBrennicCtrl->BeginStream(lStreamId);
    if (video.nFrameRate == 0)
        video.nFrameRate = 25;
    m_pBrennicCtrl->SetVideoParam(lStreamId, reinterpret_cast<const unsigned char*>(&video), VIDEO_PARAM_LEN);
    WriteLog(LOG_TRACE, "CRtspEvents::StartRecord(): Brennic set video param and begin stream, streamid=%ld",
             lStreamId);
    if (m_bRecAudio && m_bHaveAudio) {
        m_pBrennicCtrl->SetAudioParam(lStreamId, reinterpret_cast<const unsigned char*>(&audio), AUDIO_PARAM_LEN);
        WriteLog(LOG_TRACE, "CRtspEvents::StartRecord(): Brennic set audio param and begin stream, streamid=%ld",
                 lStreamId);
    }
    return m_pBrennicCtrl->BeginRecordFile(lStreamId, m_szRecDir.c_str(), m_nRecBufTime, m_nRecTotalTime,
                                           m_nRecFileTime, StreamDigit());
}

void CRtspEvents::CloseRecordFileLocked(bool bNextFollows)
{
    if (m_nRecMode != 0) {
        if (m_pMp4Writer->IsOpen()) {
            // A record that goes on leaves the frames since the last key
            // frame to its next file, which starts with them: nothing is
            // lost between the two files and nothing is in both.
            if (bNextFollows)
                m_pMp4Writer->CloseFileForNext();
            else
                m_pMp4Writer->CloseFile();
            RenameTmpFile();
        } else if (!bNextFollows) {
            m_pMp4Writer->CloseFile(); // drops what a rotation held
        }
    } else if (m_pBrennicCtrl) {
        // Same for an AVI record: the next file starts with the open group.
        if (bNextFollows)
            m_pBrennicCtrl->CloseFileForNext(m_lFileId);
        else
            m_pBrennicCtrl->CloseFile(m_lFileId);
    }
}

void CRtspEvents::CloseRecordFile()
{
    std::lock_guard lock(m_csRec);
    CloseRecordFileLocked(m_bRecording != 0);
}

bool CRtspEvents::RecordWantsFrames() const
{
    return m_bRecording || m_bManualRec || m_nRecBufTime > 0;
}

void CRtspEvents::WriteRecordFrame(const CPullFrame& frame, bool bVideo, long lStreamId)
{
    // One lock a frame for both writers.
    std::lock_guard lock(m_csRec);
    const auto* pHeader = reinterpret_cast<const unsigned char*>(&frame.header);
    WriteAviFrame(bVideo ? 1 : 0, lStreamId, frame.Data(), frame.Size(), pHeader);
    WriteMp4Frame(bVideo ? 1 : 0, frame);
}

void CRtspEvents::StopRecord()
{
    // Every frame read before the stop goes into the file (not under
    // m_csRec: the queue's thread takes it to write): what the pull client
    // holds for the poll thread, then what the record queue holds.
    if (RecordWantsFrames())
        DrainPoll(RECORD_FLUSH_MS);
    m_pRecQueue->Flush(RECORD_FLUSH_MS);
    std::lock_guard lock(m_csRec);
    const bool bWasRecording = m_bRecording != 0;
    m_bRecWrite = m_bRecAudio = m_bRecording = 0;
    m_bMp4RetryDue = false;
    // A failed file was finished when its write failed.
    m_bRecFailed = 0;
    if (!bWasRecording && !m_pMp4Writer->IsOpen())
        return;
    if (m_nRecMode != 0) {
        CloseRecordFileLocked(false);
    } else if (m_pBrennicCtrl) {
        m_pBrennicCtrl->CloseFile(m_lFileId);
        if (m_nRecBufTime == 0 && !m_bManualRec)
            m_pBrennicCtrl->EndStream(m_lStreamId);
    }
    if (!m_bManualRec)
        SetRecordMarks(0);
}

void CRtspEvents::RequestStopRecord(std::function<void()> fnDone)
{
    {
        std::lock_guard lock(m_pClosing->mtx);
        ++m_pClosing->nPending;
    }
    RecordCloser().Post([this, pClosing = m_pClosing, fnDone = std::move(fnDone)] {
        StopRecord();
        if (fnDone)
            fnDone();
        // The slot may go as soon as the count is down: pClosing is the
        // job's own reference.
        std::lock_guard lock(pClosing->mtx);
        --pClosing->nPending;
        pClosing->cv.notify_all();
    });
}

void CRtspEvents::WaitOwnRecordsClosed()
{
    std::unique_lock lock(m_pClosing->mtx);
    m_pClosing->cv.wait(lock, [this] { return m_pClosing->nPending.load() == 0; });
}

void CRtspEvents::WaitRecordsClosed()
{
    RecordCloser().WaitIdle();
}

void CRtspEvents::SetupPreRecBuffer()
{
    const long lStreamId = m_lStreamId.load();
    m_pBrennicCtrl->BeginStream(lStreamId);
    m_pBrennicCtrl->SetPreRecBuffer(lStreamId, "", m_nRecBufTime, 0, 0);
    std::lock_guard lockParam(m_csParam);
    m_pBrennicCtrl->SetVideoParam(lStreamId, reinterpret_cast<const unsigned char*>(&m_VideoParam), VIDEO_PARAM_LEN);
    if (m_bRecAudio && m_bHaveAudio)
        m_pBrennicCtrl->SetAudioParam(lStreamId, reinterpret_cast<const unsigned char*>(&m_AudioParam),
                                      AUDIO_PARAM_LEN);
}

void CRtspEvents::SetPreRecTime(int nSeconds, int bRecAudio)
{
    WriteLog(LOG_TRACE, "CRtspEvents::SetPreRecTime(): m_nRecBufTime=%d", nSeconds);
    std::lock_guard lock(m_csRec);
    m_nRecBufTime = nSeconds;
    m_bRecAudio = bRecAudio;
    if (m_pBrennicCtrl && nSeconds > 0)
        SetupPreRecBuffer();
}

long CRtspEvents::StartManualRecord(const std::string& strPath)
{
    std::lock_guard lock(m_csRec);
    m_lManualFileId = 0;
    if (!m_pBrennicCtrl)
        return 0;
    EnableRecordWrite(1);
    const long lStreamId = m_lStreamId.load();
    m_pBrennicCtrl->BeginStream(lStreamId);
    {
        std::lock_guard lockParam(m_csParam);
        m_pBrennicCtrl->SetVideoParam(lStreamId, reinterpret_cast<const unsigned char*>(&m_VideoParam),
                                      VIDEO_PARAM_LEN);
        WriteLog(LOG_TRACE,
                 "CRtspEvents::StartManualRecord(): Brennic set video param and begin stream, streamid=%ld",
                 lStreamId);
        if (m_bHaveAudio) {
            m_pBrennicCtrl->SetAudioParam(lStreamId, reinterpret_cast<const unsigned char*>(&m_AudioParam),
                                          AUDIO_PARAM_LEN);
            WriteLog(LOG_TRACE,
                     "CRtspEvents::StartManualRecord(): Brennic set audio param and begin stream, streamid=%ld",
                     lStreamId);
        }
    }
    const long lResult = m_pBrennicCtrl->BeginRecordFile(lStreamId, strPath.c_str(), 0, MANUAL_TOTAL_SECONDS,
                                                         MANUAL_FILE_SECONDS, StreamDigit());
    if (lResult <= 0)
        return lResult;
    m_bManualRec = 1;
    m_lManualFileId = lResult;
    SetRecordMarks(1);
    return lResult;
}

void CRtspEvents::StopManualRecord()
{
    if (m_bManualRec)
        DrainPoll(RECORD_FLUSH_MS);
    m_pRecQueue->Flush(RECORD_FLUSH_MS);
    std::lock_guard lock(m_csRec);
    if (!m_pBrennicCtrl || m_lManualFileId <= 0 || !m_bManualRec)
        return;
    m_pBrennicCtrl->CloseFile(m_lManualFileId);
    m_lManualFileId = 0;
    m_bManualRec = 0;
    // A scheme or alarm record in AVI mode shares the stream in the AVI
    // control: it keeps it, and keeps writing.
    const bool bSchemeAvi = m_bRecording && m_nRecMode == 0;
    if (!bSchemeAvi) {
        if (m_nRecBufTime == 0)
            m_pBrennicCtrl->EndStream(m_lStreamId);
        m_bRecWrite = 0;
        m_bRecAudio = 0;
    }
    if (!m_bRecording)
        SetRecordMarks(0);
}

void CRtspEvents::WriteAviFrame(int nKind, long lStreamId, const unsigned char* pFrame, long nLen,
                                const unsigned char* pHeader)
{
    if (!m_pBrennicCtrl)
        return;
    const bool bRecord = m_bManualRec || (m_bRecording && m_nRecMode == 0);
    if (!bRecord && m_nRecBufTime <= 0)
        return;
    if (!m_bRecWrite && m_nRecBufTime <= 0)
        return;
    if (nKind == 1) {
        m_pBrennicCtrl->WriteVideo(lStreamId, pFrame, nLen, pHeader, FRAME_HEADER_LEN);
        if (m_bRecording && m_nRecMode == 0 && !m_bRecFailed && m_pBrennicCtrl->GetControl() &&
            m_pBrennicCtrl->GetControl()->IsFileFailed(m_lFileId))
            m_bRecFailed = 1;
    } else if (m_bRecAudio)
        m_pBrennicCtrl->WriteAudio(lStreamId, pFrame, nLen, pHeader, FRAME_HEADER_LEN);
}

void CRtspEvents::WriteMp4Frame(int nKind, const CPullFrame& frame)
{
    if (!m_bRecording || m_nRecMode == 0 || m_bRecFailed)
        return;
    const int nPeriod = m_nRecFileTime < MIN_MP4_FILE_SECONDS ? MIN_MP4_FILE_SECONDS : m_nRecFileTime;
    const bool bPeriodOver = NowMs() - m_dwFileStart >= static_cast<int64_t>(nPeriod) * 1000;
    if (bPeriodOver || m_bMp4RetryDue) {
        if (m_pMp4Writer->IsOpen()) {
            m_pMp4Writer->CloseFileForNext();
            RenameTmpFile();
        }
        const long lResult = StartRecordLocked(m_lRecStreamId);
        if (lResult > 0) {
            m_lFileId = lResult;
            m_bMp4RetryDue = false;
        } else if (!m_bMp4RetryDue) {
            // One retry at the next frame; a second failure ends the record
            // and says so instead of showing a record that writes nothing.
            m_bMp4RetryDue = true;
            return;
        } else {
            WriteLog(LOG_ERROR, "CRtspEvents: MP4 record stopped: %s cannot be opened, StreamId=%ld",
                     m_szMp4File.c_str(), m_lRecStreamId);
            m_bRecFailed = 1;
            m_bRecording = 0;
            m_bMp4RetryDue = false;
            m_pMp4Writer->CloseFile(); // drops the frames held for it
            if (!m_bManualRec)
                SetRecordMarks(0);
            return;
        }
    }
    if (nKind == 1)
        ++m_nMp4VideoHanded;
    // The file shares the pull client's packet: no copy of the frame.
    const int r = m_pMp4Writer->WriteOneFrame(nKind, *frame.pPacket, static_cast<int64_t>(frame.header.dTimeStamp),
                                              static_cast<int>(frame.header.nFlag));
    if (r < 0) {
        // A full disk, most likely: the file is finished from what reached
        // it (or removed when nothing can be read) and the record waits to
        // be started again.
        WriteLog(LOG_ERROR, "CRtspEvents: writing %s failed; the record file is closed, StreamId=%ld",
                 m_szMp4File.c_str(), m_lRecStreamId);
        m_bRecFailed = 1;
        m_pMp4Writer->CloseFile();
        RenameTmpFile();
    }
}

void CRtspEvents::OnParamChangedBefore(bool bChanged)
{
    // The frames of the old parameters go into the old file.
    if (bChanged)
        m_pRecQueue->Flush(RECORD_FLUSH_MS);
    std::lock_guard lock(m_csRec);
    if (m_bRecording && m_nRecMode == 0 && bChanged && m_pBrennicCtrl) {
        WriteLog(LOG_TRACE,
                 "CRtspEvents::MediaRecv(): Stop record file, because the media param changed. FileId=%ld, "
                 "StreamId=%ld",
                 m_lFileId, m_lStreamId.load());
        m_pBrennicCtrl->CloseFile(m_lFileId);
        m_pBrennicCtrl->EndStream(m_lStreamId);
    }
}

void CRtspEvents::OnParamChangedAfter(bool bChanged)
{
    std::lock_guard lock(m_csRec);
    if (!m_pBrennicCtrl)
        return;
    if (m_bRecording && m_nRecMode == 0 && bChanged) {
        // The new parameters start a new file (an MP4 record keeps its file).
        m_lFileId = StartRecordLocked(m_lStreamId);
        if (m_lFileId <= 0) {
            m_bRecording = 0;
            SetRecordMarks(0);
            WriteLog(LOG_TRACE,
                     "CRtspEvents::MediaRecv(): begin record file failed, because the media param changed. "
                     "FileId=%ld, StreamId=%ld",
                     m_lFileId, m_lStreamId.load());
        } else {
            WriteLog(LOG_TRACE,
                     "CRtspEvents::MediaRecv(): begin record file success, because the media param changed. "
                     "FileId=%ld, StreamId=%ld",
                     m_lFileId, m_lStreamId.load());
        }
    }
    if (m_nRecMode == 0 && m_nRecBufTime > 0)
        SetupPreRecBuffer();
}
