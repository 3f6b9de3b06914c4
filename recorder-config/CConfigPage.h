// The base of the configuration window's pages: a child widget painted in
// the page colour that takes its reply messages and drains the reply queue.
//
// The drain takes from the queue only the replies with this page's codes;
// the one awaited (the window's pending code and handle) is handled, the
// others of this page are stale answers and are freed. Replies meant for
// other pages stay in the queue for their own messages. UI thread only.
#pragma once

#include "recorder-config/ConfigPages.h"

#include <QWidget>

#include <set>

class CHarlixDlg;

class CConfigPage : public QWidget {
    Q_OBJECT
public:
    CConfigPage(CHarlixDlg* pOwner, int nPage, int nDialogId, std::set<int> setCodes);

    int PageNumber() const { return m_nPage; }
    // Replies handled so far (tests and the trace read it).
    int HandledReplies() const { return m_nHandled; }

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

    // One awaited reply; the event is freed afterwards.
    virtual void OnReplyEvent(const CSDKEvent& ev) {}
    // Whether a reply of this code (low 24 bits) answers the pending
    // request of nReqCode; by default only its own code does.
    virtual bool Awaits(int nReplyCode, int nReqCode) const { return nReplyCode == nReqCode; }
    // Shows the page name followed by "设置成功！" or "设置失败！".
    void ShowStoreResult(int nCode);

    CHarlixDlg* m_pOwner;

private:
    void DrainReplies(intptr_t nHandle);

    const int m_nPage;
    const std::set<int> m_setCodes;
    int m_nHandled = 0;
};

