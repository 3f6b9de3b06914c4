#include "playback/LocalSearchWorker.h"

#include "foundation/Log.h"

CLocalSearchWorker::CLocalSearchWorker(QObject* pTarget, int nSeq, const _DEV_INFO& dev, const CLocalRecQuery& q)
    : m_pTarget(pTarget), m_nSeq(nSeq), m_dev(dev), m_query(q)
{
}

CLocalSearchWorker::~CLocalSearchWorker() { Stop(); }

DWORD CLocalSearchWorker::Run()
{
    CLocalSearchResult r;
    r.eResult = SearchLocalRecFile(m_dev, m_query, &r.vecFiles, [this] { return IsStopRequested(); });
    if (r.eResult == ELocalSearch::Cancelled) {
        WriteLog(LOG_TRACE, "CLocalSearchWorker: search %d stopped after %d files.", m_nSeq,
                 static_cast<int>(r.vecFiles.size()));
        return 1;
    }
    // A page that went meanwhile frees the payload.
    PostToWindow(m_pTarget, WM_LOCAL_SEARCH_DONE, std::move(r), m_nSeq);
    return 0;
}
