/*
 * Turns posted events into plain records a test can compare, and builds and clears the global
 * state the device-connection tests share. Posted payloads are copied out while the event is being
 * delivered, so a record can be read long after its event has gone. SetUp empties the device list,
 * installs the device services and only then creates the main window. TearDown goes the other way:
 * streams first, then the window, then the services, and the list last.
 */
#include "ConnTestSupport.h"

#include "devices/face/DevMessages.h"

bool CCatchWnd::event(QEvent* pEvent)
{
    if (pEvent->type() != CPostedEvent::EventType())
        return QObject::event(pEvent);
    auto* pPosted = static_cast<CPostedEvent*>(pEvent);
    SPosted m;
    m.nMsg = pPosted->Message();
    m.wParam = pPosted->WParam();
    m.lParam = pPosted->LParam();
    if (const std::string* p = pPosted->Payload<std::string>())
        m.strText = *p;
    if (const CAuxAnswer* p = pPosted->Payload<CAuxAnswer>()) {
        m.bAnswer = true;
        m.lAnswerMsg = p->lMsg;
        m.strText = p->strBody;
    }
    // Joined as id, bar, text, so an empty device id leaves a leading bar.
    if (const CPtzResponseMsg* p = pPosted->Payload<CPtzResponseMsg>())
        m.strText = p->strDevId + "|" + p->strText;
    msgs.push_back(m);
    return true;
}

size_t CCatchWnd::Count(unsigned nMsg) const
{
    size_t n = 0;
    for (const SPosted& m : msgs)
        n += m.nMsg == nMsg;
    return n;
}

void ConnTest::SetUp()
{
    g_nLoginType = 0;
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    RegisterModule(m_svc);
    m_pDlg = std::make_unique<CQuelvinDlg>();
    g_pMainDlg = m_pDlg.get();
}

void ConnTest::TearDown()
{
    ReleaseMediaControls(); // every slot, stream and poll thread, then the controls
    PumpFor(20);
    m_pDlg.reset();
    UnregisterModule(m_svc);
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.clear();
}

_DEV_INFO& ConnTest::AddRecord(const std::string& strDevId, const std::string& strName, int nType, int nChannel)
{
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO d;
    d.DevId = strDevId;
    d.DevName = strName;
    d.DevType = nType;
    d.CurNVRChannel = nChannel;
    d.IPAddr = "127.0.0.1";
    d.LoginName = "admin";
    d.LoginPsw = "admin";
    g_lstDevInfo.push_back(d);
    return g_lstDevInfo.back();
}

// A recorder itself is channel 0. Some callers already hold g_csDevInfo, so that lock must let the
// same thread in twice.
_DEV_INFO* ConnTest::Find(const std::string& strDevId, int nChannel)
{
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevId == strDevId && d.CurNVRChannel == nChannel)
            return &d;
    return nullptr;
}
