/*
 * Each question runs on its own thread, which makes the blocking ONVIF call and posts one answer
 * with the ticket that Ask returned. Finished threads stay in the list until the next Ask or the
 * destructor joins them.
 */
#include "video/COnvifProfileQuery.h"

#include "compat/Post.h"
#include "foundation/Log.h"
#include "sdk/onvif/Onvif.h"

namespace {
std::atomic<uint64_t> s_nNextTicket{1};
}

COnvifProfileQuery::~COnvifProfileQuery()
{
    // A device that does not answer must not hold the window's close.
    m_bStop = true;
    for (auto& p : m_queries)
        if (p->thread.joinable())
            p->thread.join();
}

void COnvifProfileQuery::JoinFinished()
{
    for (auto it = m_queries.begin(); it != m_queries.end();) {
        // A worker sets bDone last, after posting, so this join waits only for a thread about to
        // return; a query still blocked is left alone.
        if ((*it)->bDone.load()) {
            (*it)->thread.join();
            it = m_queries.erase(it);
        } else {
            ++it;
        }
    }
}

int COnvifProfileQuery::Running() const
{
    int n = 0;
    for (const auto& p : m_queries)
        n += p->bDone.load() ? 0 : 1;
    return n;
}

uint64_t COnvifProfileQuery::Ask(QObject* pTarget, unsigned nMsg, const std::string& strAddr,
                                 const std::string& strUser, const std::string& strPassword)
{
    JoinFinished();
    const uint64_t nTicket = s_nNextTicket.fetch_add(1);
    auto pQuery = std::make_unique<CQuery>();
    // The list holds pointers, so this address stays good while other entries come and go; the
    // entry is freed only after its thread is joined.
    CQuery* pRaw = pQuery.get();
    // The worker keeps copies only, and reaches the window by posting: a
    // window closed meanwhile just drops the answer.
    pQuery->thread = std::thread([this, pRaw, pTarget, nMsg, nTicket, strAddr, strUser, strPassword] {
        SOnvifProfileAnswer answer;
        answer.nTicket = nTicket;
        answer.strAddr = strAddr;
        answer.nResult =
            OVF_GetDevInfo(strAddr.c_str(), strUser.c_str(), strPassword.c_str(), &answer.info, &m_bStop);
        WriteLog(LOG_TRACE, "COnvifProfileQuery: %s answered %d, profiles=%d", strAddr.c_str(), answer.nResult,
                 answer.info.nProfileCount);
        PostToWindow(pTarget, nMsg, std::move(answer));
        pRaw->bDone = true;
    });
    m_queries.push_back(std::move(pQuery));
    return nTicket;
}
