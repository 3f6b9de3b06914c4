#include "tools/devsim/DevSimReplay.h"

#include "media/ReadAviFile.h"
#include "sdk/travik/TravikProtocol.h"

#include <algorithm>
#include <cstring>

namespace devsim {

namespace {

bool IsSpeedFactor(int n) { return n == 2 || n == 4 || n == 8 || n == 16 || n == 32; }

} // namespace

CReplayStream::CReplayStream() : m_pReader(std::make_unique<CReadAviFile>()), m_buffer(AVI_MAX_FRAME) {}

CReplayStream::~CReplayStream() = default;

bool CReplayStream::OpenCard(const std::string& strHostFile, int64_t tNowMs)
{
    m_strPath = strHostFile;
    if (!OpenFile(0))
        return false;
    Restart(tNowMs);
    return true;
}

bool CReplayStream::OpenFile(int nOffsetSec)
{
    m_pReader->Close();
    if (m_pReader->Open(m_strPath.c_str()) != 1) {
        m_bEnded = true;
        return false;
    }
    const int nSeconds = static_cast<int>(m_pReader->GetTotalSeconds());
    if (nOffsetSec > 0 && (nOffsetSec >= nSeconds || m_pReader->SeekToSecond(nOffsetSec) != 0))
        nOffsetSec = 0;
    AVI_VIDEO_INFO v{};
    m_pReader->GetVideoInfo(&v);
    m_nFps = v.nFrameRate > 0 && v.nFrameRate <= 120 ? v.nFrameRate : 25;
    _VIDEO_PARAM video{};
    _AUDIO_PARAM audio{};
    int nKind = 0;
    m_pReader->GetMediaParam(&nKind, &video, &audio);
    const auto b64 = [](const void* p, size_t n) { return travik::Base64Encode(static_cast<const uint8_t*>(p), n); };
    m_strParam = "<MEDIA_PARAM PlayParam=\"1\" VideoParam=\"" + b64(&video, sizeof video) + "\"";
    if (nKind == AVI_STREAM_AV)
        m_strParam += " AudioParam=\"" + b64(&audio, sizeof audio) + "\"";
    m_strParam += " VideoSeconds=\"" + std::to_string(nSeconds) + "\"/>";
    m_fVideoMs = nOffsetSec * 1000.0;
    m_bHavePending = false;
    m_bEnded = false;
    return true;
}

std::string CReplayStream::ParamText() const { return m_strParam; }

bool CReplayStream::ReadAhead()
{
    while (!m_bEnded) {
        int bVideo = 0, bKey = 0;
        const int n = m_pReader->ReadFrame(m_buffer.data(), static_cast<int>(m_buffer.size()), &bVideo, &bKey);
        if (n < 1) {
            m_bEnded = true;
            return false;
        }
        const uint8_t nKind = static_cast<uint8_t>(bVideo ? 0 : 1);
        SReplayPacket p;
        p.data.assign(20, 0);
        p.data[10] = static_cast<uint8_t>(n & 0xff);
        p.data[11] = static_cast<uint8_t>((n >> 8) & 0xff);
        p.data[14] = nKind;
        for (int i = 0; i < 4; ++i)
            p.data[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(m_nSeq >> (8 * i));
        ++m_nSeq;
        p.data.insert(p.data.end(), m_buffer.begin(), m_buffer.begin() + n);
        const double fTime = m_fVideoMs;
        if (bVideo)
            m_fVideoMs += 1000.0 / m_nFps;
        const uint32_t nFlag = bVideo ? (bKey ? 1u : 0u) : 1u;
        memcpy(p.header, &nFlag, 4);
        memcpy(p.header + 8, &fTime, 8);
        m_pending = std::move(p);
        m_fPendingMs = fTime;
        m_bHavePending = true;
        return true;
    }
    return false;
}

void CReplayStream::Restart(int64_t tNowMs)
{
    m_tBaseMs = tNowMs;
    m_fBaseMs = m_bHavePending ? m_fPendingMs : m_fVideoMs;
}

int64_t CReplayStream::DueAt(double fMediaMs) const
{
    return m_tBaseMs + static_cast<int64_t>((fMediaMs - m_fBaseMs) / m_fSpeed);
}

bool CReplayStream::Control(int nCommand, int nValue, int64_t tNowMs)
{
    switch (nCommand) {
    case 1:
        m_bPaused = false;
        Restart(tNowMs);
        return true;
    case 2:
        m_bPaused = true;
        return true;
    case 4:
        if (nValue == 0 || nValue == 1) {
            m_bPaused = nValue == 0;
            Restart(tNowMs);
            return true;
        }
        if (!IsSpeedFactor(nValue))
            return false;
        m_fSpeed = nValue;
        Restart(tNowMs);
        return true;
    case 8:
        if (!IsSpeedFactor(nValue))
            return false;
        m_fSpeed = 1.0 / nValue;
        Restart(tNowMs);
        return true;
    case 12:
        m_fSpeed = 1;
        Restart(tNowMs);
        return true;
    case 9:
        if (nValue < 0 || !OpenFile(nValue))
            return false;
        Restart(tNowMs);
        return true;
    case 7:
        m_bEnded = true;
        m_bHavePending = false;
        return true;
    default:
        return false;
    }
}

std::vector<SReplayPacket> CReplayStream::Due(int64_t tNowMs, size_t nMax, bool* pEnded)
{
    std::vector<SReplayPacket> out;
    while (!m_bPaused && out.size() < nMax) {
        if (!m_bHavePending && !ReadAhead())
            break;
        if (DueAt(m_fPendingMs) > tNowMs)
            break;
        out.push_back(std::move(m_pending));
        m_bHavePending = false;
    }
    if (pEnded)
        *pEnded = m_bEnded && !m_bHavePending;
    return out;
}

int CReplayStream::WaitMs(int64_t tNowMs, int nMaxMs) const
{
    if (m_bPaused || m_bEnded || !m_bHavePending)
        return nMaxMs;
    return static_cast<int>(std::clamp<int64_t>(DueAt(m_fPendingMs) - tNowMs, 0, nMaxMs));
}

} // namespace devsim
