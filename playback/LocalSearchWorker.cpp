/*
 * Carries out one search per thread object, either by file or by day, as fixed by the constructor
 * used. Run() hands the walk a callback that polls the stop request and collects into a local
 * result, which is then moved into the posted message, so no result is shared between threads.
 */
#include "playback/LocalSearchWorker.h"

#include "foundation/Log.h"

CLocalSearchWorker::CLocalSearchWorker(QObject* pTarget, int nSeq, const _DEV_INFO& dev, const CLocalRecQuery& q)
    : m_pTarget(pTarget), m_nSeq(nSeq), m_bDay(false), m_dev(dev), m_query(q)
{
}

CLocalSearchWorker::CLocalSearchWorker(QObject* pTarget, int nSeq, int nRow, const _REC_DAY_INFO& day)
    : m_pTarget(pTarget), m_nSeq(nSeq), m_bDay(true), m_nRow(nRow), m_day(day)
{
}

// Stops the thread here because Run() reads members that are gone once the base destructor starts.
CLocalSearchWorker::~CLocalSearchWorker() { Stop(); }

DWORD CLocalSearchWorker::Run()
{
    CLocalSearchResult r;
    if (m_bDay) {
        r.stDay = m_day;
        if (!SearchLocalRecByDate(&r.stDay, [this] { return IsStopRequested(); })) {
            WriteLog(LOG_TRACE, "CLocalSearchWorker: day search %d of row %d stopped.", m_nSeq, m_nRow);
            return 1;
        }
        PostToWindow(m_pTarget, WM_LOCAL_DAY_DONE, std::move(r), m_nSeq, m_nRow);
        return 0;
    }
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
