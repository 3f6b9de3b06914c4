/*
 * Reads play list XML into scheme entries and plays them for the simulated decoders over one
 * shared pull client. ParsePlayList checks the text, Play stores the list for a decoder, and
 * ShowLocked swaps the streams of one entry for those of another. The worker in Run drains the
 * frames, counts video and turns entries over when their time is up. m_mtx guards the decoder
 * records; ids of ended streams are gathered under it and deleted after it is released. Stop joins
 * the worker before it drops the client, because the worker uses the client without a null check.
 */
#include "tools/devsim/DevSimDecoder.h"

#include "foundation/XmlFile.h"
#include "sdk/selvane/CFrameSignal.h"
#include "sdk/selvane/CSelvaneClient.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr long READER_ID = 1;
constexpr size_t MAX_HISTORY = 1000;

// A missing attribute comes back from TinyXML as null, which std::string must not be built from;
// here it reads the same as an empty one.
std::string AttrOf(const TiXmlElement* p, const char* pszName)
{
    const char* psz = p->Attribute(pszName);
    return psz ? psz : "";
}

} // namespace

bool ParsePlayList(const std::string& strXml, std::vector<SDecoderScheme>* pSchemes, std::string* pError)
{
    auto fail = [&](const char* pszWhy) {
        if (pError)
            *pError = pszWhy;
        return false;
    };
    TiXmlDocument doc;
    doc.Parse(strXml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error())
        return fail("not XML");
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot || std::strcmp(pRoot->Value(), "PlayListConfig") != 0)
        return fail("no PlayListConfig");
    // Filled aside and moved out only at the end, so a failed parse leaves the caller's list as it
    // was.
    std::vector<SDecoderScheme> schemes;
    size_t nEntries = 0;
    for (const TiXmlElement* pScheme = pRoot->FirstChildElement(); pScheme; pScheme = pScheme->NextSiblingElement()) {
        if (std::strcmp(pScheme->Value(), "SchemeEntry") != 0)
            return fail("an element other than SchemeEntry");
        SDecoderScheme s;
        s.strMode = AttrOf(pScheme, "SchemeMode");
        s.nPlayTime = TextToInt(AttrOf(pScheme, "PlayTime"));
        for (const TiXmlElement* p = pScheme->FirstChildElement(); p; p = p->NextSiblingElement()) {
            if (std::strcmp(p->Value(), "PlayEntry") != 0)
                return fail("an element other than PlayEntry");
            SDecoderEntry e;
            e.nPane = TextToInt(AttrOf(p, "PlayIndex"));
            e.strUser = AttrOf(p, "Username");
            e.strPassword = AttrOf(p, "Password");
            e.strUrl = AttrOf(p, "Url");
            e.bTcp = TextToInt(AttrOf(p, "RtspOverTcp")) != 0;
            e.nPtzPort = TextToInt(AttrOf(p, "PtzPort"));
            if (e.strUrl.rfind("rtsp://", 0) != 0)
                return fail("a PlayEntry without an rtsp:// Url");
            if (e.nPane < 0 || e.nPane > 16)
                return fail("a PlayIndex outside 0..16");
            s.entries.push_back(std::move(e));
        }
        nEntries += s.entries.size();
        schemes.push_back(std::move(s));
    }
    // Counted over the whole list: entries with 0 and 2 panes pass, 0 and 0 fail. A parsed list
    // thus has at least one scheme entry, which the modulo in Step relies on.
    if (nEntries == 0)
        return fail("no PlayEntry");
    *pSchemes = std::move(schemes);
    return true;
}

CDevSimDecoders::CDevSimDecoders(bool bHold) : m_bHold(bHold), m_pSignal(std::make_shared<CFrameSignal>()) {}

CDevSimDecoders::~CDevSimDecoders()
{
    Stop();
}

void CDevSimDecoders::Stop()
{
    std::vector<long> vecGone;
    {
        std::lock_guard lock(m_mtx);
        m_bStop = true;
        for (auto& [nDev, d] : m_decoders) {
            for (const SPull& p : d.pulls)
                vecGone.push_back(p.lStreamId);
            d.pulls.clear();
            d.nScheme = -1;
        }
    }
    m_pSignal->Stop();
    if (m_thread.joinable())
        m_thread.join();
    // After the join, as Run may still be reading these streams, and before the reset, as
    // DelStream needs the client.
    Delete(vecGone);
    m_pClient.reset();
    // Ready for the next start.
    std::lock_guard lock(m_mtx);
    m_decoders.clear();
    // Run copies the signal once at its start, so the next worker gets this fresh one; with
    // m_bStop left true it would return at once.
    m_pSignal = std::make_shared<CFrameSignal>();
    m_bStop = false;
}

void CDevSimDecoders::Delete(const std::vector<long>& vecGone)
{
    // Without a client, as when Stop comes before the first Play, there is nothing to delete.
    for (long l : vecGone)
        if (m_pClient)
            m_pClient->DelStream(l);
}

void CDevSimDecoders::ShowLocked(SDecoder& d, int n, std::vector<long>& vecGone)
{
    for (const SPull& p : d.pulls)
        vecGone.push_back(p.lStreamId);
    d.pulls.clear();
    d.nScheme = n;
    // An index outside the list shows nothing; StopPlay passes -1 for this.
    if (n < 0 || n >= static_cast<int>(d.schemes.size()))
        return;
    const SDecoderScheme& s = d.schemes[static_cast<size_t>(n)];
    // A PlayTime below 1 counts as 1 second, so an entry sent with 0 is not due again on every
    // pass.
    d.tNext = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(1, s.nPlayTime));
    for (const SDecoderEntry& e : s.entries) {
        SPull p;
        p.pane.entry = e;
        p.lStreamId = m_pClient->AddStream(e.strUrl, e.strUser, e.strPassword, e.bTcp ? 1 : 0);
        m_pClient->RegisterReader(p.lStreamId, READER_ID, m_pSignal);
        d.pulls.push_back(std::move(p));
        // The history keeps the first 1000 pulls; later ones still run but are not noted.
        if (d.history.size() < MAX_HISTORY)
            d.history.push_back({n, e.nPane, e.strUrl});
    }
}

void CDevSimDecoders::Play(int nDev, std::vector<SDecoderScheme> schemes)
{
    std::vector<long> vecGone;
    {
        std::lock_guard lock(m_mtx);
        // The client comes before the thread, since Run calls it unchecked. The new thread waits
        // at m_mtx until this block ends.
        if (!m_pClient)
            m_pClient = std::make_unique<CSelvaneClient>();
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        SDecoder& d = m_decoders[nDev];
        d.schemes = std::move(schemes);
        ShowLocked(d, 0, vecGone);
        m_pSignal->Raise(); // the worker learns the new entry's time
    }
    Delete(vecGone);
}

void CDevSimDecoders::StopPlay(int nDev)
{
    std::vector<long> vecGone;
    {
        std::lock_guard lock(m_mtx);
        auto it = m_decoders.find(nDev);
        if (it == m_decoders.end())
            return;
        // The record itself stays, so Pulls still gives the history after a stop.
        it->second.schemes.clear();
        ShowLocked(it->second, -1, vecGone);
    }
    Delete(vecGone);
}

bool CDevSimDecoders::Step(int nDev)
{
    std::vector<long> vecGone;
    {
        std::lock_guard lock(m_mtx);
        auto it = m_decoders.find(nDev);
        if (it == m_decoders.end() || it->second.nScheme < 0)
            return false;
        SDecoder& d = it->second;
        // Wraps round: with three entries, 2 goes to (2 + 1) % 3 = 0. A single entry comes back to
        // itself and its streams are opened anew.
        ShowLocked(d, (d.nScheme + 1) % static_cast<int>(d.schemes.size()), vecGone);
    }
    Delete(vecGone);
    return true;
}

SDecoderView CDevSimDecoders::View(int nDev) const
{
    std::lock_guard lock(m_mtx);
    SDecoderView v;
    auto it = m_decoders.find(nDev);
    if (it == m_decoders.end())
        return v;
    const SDecoder& d = it->second;
    v.bPlaying = d.nScheme >= 0;
    v.nScheme = d.nScheme;
    v.nSchemes = static_cast<int>(d.schemes.size());
    if (v.bPlaying)
        v.strMode = d.schemes[static_cast<size_t>(d.nScheme)].strMode;
    for (const SPull& p : d.pulls)
        v.panes.push_back(p.pane);
    return v;
}

std::vector<SDecoderPull> CDevSimDecoders::Pulls(int nDev) const
{
    std::lock_guard lock(m_mtx);
    auto it = m_decoders.find(nDev);
    return it == m_decoders.end() ? std::vector<SDecoderPull>() : it->second.history;
}

void CDevSimDecoders::Run()
{
    using Clock = std::chrono::steady_clock;
    std::shared_ptr<CFrameSignal> pSignal;
    {
        std::lock_guard lock(m_mtx);
        pSignal = m_pSignal;
    }
    for (;;) {
        // At most 200 ms between passes; an entry due in 50 ms shortens the wait to that.
        Clock::time_point tWake = Clock::now() + std::chrono::milliseconds(200);
        std::vector<long> vecGone;
        {
            std::lock_guard lock(m_mtx);
            if (m_bStop)
                return;
            const Clock::time_point tNow = Clock::now();
            for (auto& [nDev, d] : m_decoders) {
                for (SPull& p : d.pulls) {
                    PullFramePtr pFrame;
                    while (m_pClient->TakeVideoFrame(p.lStreamId, READER_ID, &pFrame) == PULL_READ_OK)
                        ++p.pane.nFrames;
                    // Audio is taken and dropped; nFrames counts video alone.
                    while (m_pClient->TakeAudioFrame(p.lStreamId, READER_ID, &pFrame) == PULL_READ_OK) {
                    }
                }
                // A list of one entry stays on it.
                if (m_bHold || d.nScheme < 0 || d.schemes.size() < 2)
                    continue;
                if (tNow >= d.tNext)
                    ShowLocked(d, (d.nScheme + 1) % static_cast<int>(d.schemes.size()), vecGone);
                // After a turn-over tNext is already the new entry's time.
                tWake = std::min(tWake, d.tNext);
            }
        }
        Delete(vecGone);
        if (!pSignal->WaitUntil(tWake))
            return;
    }
}
