// The record page's local searches, off the UI thread.
//
// A year of day folders over three storage paths is thousands of folder
// listings, and a day of a busy camera is hundreds of record files to open
// and measure; the page hands the walk to one of these and keeps answering.
// Each search is a worker of its own, numbered by the page. When the walk
// ends the worker posts WM_LOCAL_SEARCH_DONE (by file) or WM_LOCAL_DAY_DONE
// (one by-time row's day, the row in lParam) to the page with the number in
// wParam and a CLocalSearchResult payload; a walk that was stopped posts
// nothing. The page stops (and so joins) the old worker before it starts a
// new one for the same list or row, when the chosen device changes and when
// it closes; a result posted just before the stop carries an old number and
// is dropped.
//
// Run() touches no widget and reads the schemes under g_csDevInfo only.
#pragma once

#include "compat/Post.h"
#include "foundation/DevInfo.h"
#include "foundation/Thread.h"
#include "playback/LocalRecSearch.h"


#include <vector>

constexpr unsigned WM_LOCAL_SEARCH_DONE = WM_USER + 5010;
constexpr unsigned WM_LOCAL_DAY_DONE = WM_USER + 5011;

struct CLocalSearchResult {
    ELocalSearch eResult = ELocalSearch::Ok;
    std::vector<_REC_FILE_INFO> vecFiles; // by file
    _REC_DAY_INFO stDay; // by day: the row's day, map and files filled
};

class CLocalSearchWorker final : public CThread {
public:
    // pTarget must be a post target (RegisterPostTarget).
    // By file: the device's files that pass the query.
    CLocalSearchWorker(QObject* pTarget, int nSeq, const _DEV_INFO& dev, const CLocalRecQuery& q);
    // By day: fills a copy of day (device, date and channel set) for the
    // by-time row nRow.
    CLocalSearchWorker(QObject* pTarget, int nSeq, int nRow, const _REC_DAY_INFO& day);
    ~CLocalSearchWorker() override;

    int Seq() const { return m_nSeq; }

    DWORD Run() override;

private:
    QObject* const m_pTarget; // only posted to, never dereferenced here
    const int m_nSeq;
    const bool m_bDay;
    const int m_nRow = -1;
    const _DEV_INFO m_dev;
    const CLocalRecQuery m_query;
    const _REC_DAY_INFO m_day;
};
