/*
 * Moves replay frames and download pieces from the relay library's callbacks to the page and to a
 * file. The two frame callbacks copy first and lock afterwards, then check the page and post under
 * one lock. Download pieces go to the writer, whose own mutex is taken inside the hand-over's; the
 * writer never calls back, so the two cannot deadlock. A download runs Begin(), Write() in byte
 * order, then Finish() or Abort().
 */
#include "playback/RelayHandOver.h"

#include "compat/Clock.h"
#include "sdk/wz/WZ.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The length limit covers a buffer filled to its end without a terminator; null gives an empty
// text.
std::string Text(const char* psz, size_t nMax)
{
    return psz ? std::string(psz, strnlen(psz, nMax)) : std::string();
}

void CopyHeader(const _WZ_REPLAY_FRAME_INFO* pInfo, uint8_t* pHeader)
{
    // Without info the header keeps the zeros CPltFrame starts with.
    if (!pInfo)
        return;
    const uint32_t nFlag = static_cast<uint32_t>(pInfo->nKeyFrame);
    memcpy(pHeader, &nFlag, 4);
    memcpy(pHeader + 8, &pInfo->dTime, 8);
}

// Frames beyond this size are no frames of a recording.
constexpr int MAX_FRAME = 8 << 20;

// A frame of either replay copied out of the library's buffers; false for
// what is no frame (no data, too large, neither video nor audio).
bool CopyFrame(int nKind, const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo, CPltFrame& f)
{
    // The length is checked before the copy, since a negative one would make an invalid range.
    // Exactly 8388608 bytes still passes.
    if (!pData || nLen <= 0 || nLen > MAX_FRAME || (nKind != 0 && nKind != 1))
        return false;
    f.nKind = nKind;
    f.data.assign(pData, pData + nLen);
    CopyHeader(pInfo, f.header);
    return true;
}

} // namespace

// ------------------------------------------------------------ writer

bool CPlatformDloadWriter::Begin(const std::string& strRemote, const std::string& strFinal)
{
    std::lock_guard lock(m_mtx);
    // Any earlier download ends here, temporary file included, even when this call then fails.
    CloseLocked(true);
    if (strRemote.empty() || strFinal.empty())
        return false;
    const std::string strTmp = strFinal + ".tmp";
    // A new file only: an existing one is never truncated.
    FILE* fp = fopen(strTmp.c_str(), "wbx");
    if (!fp)
        return false;
    m_fp = fp;
    m_strRemote = strRemote;
    m_strFinal = strFinal;
    m_strTmp = strTmp;
    m_nDone = 0;
    // No total is known until the first accepted piece sets it.
    m_nTotal = -1;
    m_bBroken = false;
    return true;
}

bool CPlatformDloadWriter::Write(const std::string& strRemote, const uint8_t* pData, size_t nLen, int64_t nOffset,
                                 int64_t nTotal)
{
    std::lock_guard lock(m_mtx);
    if (!m_fp || strRemote != m_strRemote || m_bBroken)
        return false;
    // With 1000 of 5000 bytes written, the next piece must start at 1000, announce 5000 and hold
    // at most 4000 bytes. Subtracting on the right avoids an overflow in offset plus length.
    if (nOffset != m_nDone || nTotal < 0 || (m_nTotal >= 0 && nTotal != m_nTotal) ||
        static_cast<int64_t>(nLen) > nTotal - nOffset) {
        m_bBroken = true; // a gap, a changed total or bytes past the end: the copy cannot be whole
        return false;
    }
    m_nTotal = nTotal;
    // An empty piece writes nothing but still fixes the total.
    if (nLen && fwrite(pData, 1, nLen, m_fp) != nLen) {
        m_bBroken = true;
        return false;
    }
    m_nDone += static_cast<int64_t>(nLen);
    return true;
}

CPlatformDloadWriter::EEnd CPlatformDloadWriter::Finish(const std::string& strRemote, std::string* pFinal)
{
    std::lock_guard lock(m_mtx);
    // The empty test keeps an idle writer from matching an empty name.
    if (m_strRemote.empty() || strRemote != m_strRemote)
        return EEnd::NotMine;
    // A total of 0, or no piece at all, does not count as whole.
    const bool bWhole = m_fp && !m_bBroken && m_nTotal > 0 && m_nDone == m_nTotal;
    bool bLanded = false;
    // The bytes are forced to disk before the final name exists. If either call fails, m_fp stays
    // set and CloseLocked() removes the temporary file.
    if (bWhole && fflush(m_fp) == 0 && fsync(fileno(m_fp)) == 0) {
        fclose(m_fp);
        m_fp = nullptr;
        // link() never replaces a file that appeared under the name meanwhile.
        bLanded = link(m_strTmp.c_str(), m_strFinal.c_str()) == 0;
        // After a successful link the data lives on under the final name; after a failed one this
        // deletes it.
        unlink(m_strTmp.c_str());
    }
    // Must come before CloseLocked(), which clears m_strFinal.
    if (bLanded && pFinal)
        *pFinal = m_strFinal;
    CloseLocked(true);
    return bLanded ? EEnd::Complete : EEnd::Failed;
}

void CPlatformDloadWriter::Abort()
{
    std::lock_guard lock(m_mtx);
    CloseLocked(true);
}

bool CPlatformDloadWriter::Expecting(const std::string& strRemote) const
{
    std::lock_guard lock(m_mtx);
    return !m_strRemote.empty() && strRemote == m_strRemote;
}

void CPlatformDloadWriter::Progress(int64_t* pDone, int64_t* pTotal) const
{
    std::lock_guard lock(m_mtx);
    *pDone = m_nDone;
    *pTotal = m_nTotal;
}

// The caller holds m_mtx. Resets to the idle state, in which Write() refuses and Finish() answers
// NotMine.
void CPlatformDloadWriter::CloseLocked(bool bRemove)
{
    if (m_fp) {
        fclose(m_fp);
        m_fp = nullptr;
        if (bRemove && !m_strTmp.empty())
            unlink(m_strTmp.c_str());
    }
    m_strRemote.clear();
    m_strFinal.clear();
    m_strTmp.clear();
    m_nDone = 0;
    m_nTotal = -1;
    m_bBroken = false;
}

// ------------------------------------------------------------ hand-over

CRelayHandOver& CRelayHandOver::Instance()
{
    static CRelayHandOver s_instance;
    return s_instance;
}

void CRelayHandOver::SetPage(QObject* pPage)
{
    // Waits for a callback that is just posting, so once this returns nothing more is posted to
    // the previous page.
    std::lock_guard lock(m_mtx);
    m_pPage = pPage;
}

void CRelayHandOver::SetClosing(bool bClosing)
{
    std::lock_guard lock(m_mtx);
    m_bClosing = bClosing;
}

int CRelayHandOver::OnReplayData(int, const char*, int, int, int nKind, const unsigned char* pData, int nLen,
                                 const _WZ_REPLAY_FRAME_INFO* pInfo, const char* pszPath, void* pUser)
{
    auto* pThis = static_cast<CRelayHandOver*>(pUser);
    // The copy is made before the lock is taken, so a large frame does not hold up the other
    // callbacks or the UI thread.
    CPltFrame f;
    if (!pThis || !CopyFrame(nKind, pData, nLen, pInfo, f))
        return 0;
    f.strPath = Text(pszPath, WZ_PATH_LEN);
    std::lock_guard lock(pThis->m_mtx);
    if (pThis->m_bClosing || !pThis->m_pPage)
        return 0;
    return PostToWindow(pThis->m_pPage, WM_PLT_REPLAY_DATA, std::move(f)) ? 1 : 0;
}

int CRelayHandOver::OnByDateData(int, const char* pszKey, int, int nChannel, int nKind, const unsigned char* pData,
                                 int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo, const unsigned char* pVideo,
                                 const unsigned char* pAudio, int nParamFlag, int nTotalSeconds, int nStartSecond,
                                 void* pUser)
{
    auto* pThis = static_cast<CRelayHandOver*>(pUser);
    CPltFrame f;
    if (!pThis || !CopyFrame(nKind, pData, nLen, pInfo, f))
        return 0;
    f.strKey = Text(pszKey, WZ_KEY_LEN);
    f.nChannel = nChannel;
    // bParam is set only when both blocks came, so a reader that sees it can rely on both vectors
    // being filled.
    f.bParam = nParamFlag != 0 && pVideo && pAudio;
    if (f.bParam) {
        f.video.assign(pVideo, pVideo + WZ_VIDEO_PARAM_LEN);
        f.audio.assign(pAudio, pAudio + WZ_AUDIO_PARAM_LEN);
    }
    f.nTotalSeconds = nTotalSeconds;
    f.nStartSecond = nStartSecond;
    std::lock_guard lock(pThis->m_mtx);
    if (pThis->m_bClosing || !pThis->m_pPage)
        return 0;
    return PostToWindow(pThis->m_pPage, WM_PLT_BYDATE_DATA, std::move(f)) ? 1 : 0;
}

int CRelayHandOver::OnDownloadData(int, const char*, int, int, int, const unsigned char* pData, int nLen,
                                   int64_t nOffset, int64_t nTotal, const char* pszPath, void* pUser)
{
    auto* pThis = static_cast<CRelayHandOver*>(pUser);
    // A null pointer is fine for an empty piece. A negative length would turn into a huge size_t
    // in the Write() call.
    if (!pThis || (!pData && nLen > 0) || nLen < 0)
        return 0;
    std::lock_guard lock(pThis->m_mtx);
    if (pThis->m_bClosing || !pThis->m_pPage)
        return 0;
    const std::string strPath = Text(pszPath, WZ_PATH_LEN);
    // A refused piece returns 1 just like a written one; a break in the running file shows up
    // later as Failed from Finish().
    if (!pThis->m_writer.Write(strPath, pData, static_cast<size_t>(nLen), nOffset, nTotal))
        return 1;
    // The percentage at most about once in 801 ms.
    const int64_t tNow = SteadyMs();
    if (tNow - pThis->m_tLastProgress >= 801) {
        pThis->m_tLastProgress = tNow;
        // Offset 1500 plus 500 bytes of 8000 gives 25. The test for a total of 0 avoids a division
        // by zero.
        const int nPercent = nTotal > 0 ? static_cast<int>((nOffset + nLen) * 100 / nTotal) : 0;
        PostToWindow(pThis->m_pPage, WM_PLT_DLOAD_PROGRESS, nPercent);
    }
    return 1;
}
