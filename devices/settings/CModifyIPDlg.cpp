/*
 * Moves a list of devices to free addresses on a worker thread while the UI thread shows the
 * seconds and the count. exec fills in missing network values and starts the worker, which picks
 * the addresses, changes one device after the other and posts WM_MODIFYIP_DONE; the handler joins
 * it, reports failures and closes the dialog. The device list, network values and control must be
 * set before exec, since the worker reads them without a lock. The mutex guards only the two
 * result lists.
 */
#include "devices/settings/CModifyIPDlg.h"

#include "compat/Post.h"
#include "controls/StringTable.h"
#include "controls/SystemMessageBox.h"
#include "devices/conn/COstrelCtrl.h"
#include "foundation/Log.h"
#include "sdk/ostrel/SearchNetInfo.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <chrono>

namespace {

bool ParseAddr(const std::string& s, uint32_t& nHost)
{
    in_addr a{};
    if (s.empty() || inet_pton(AF_INET, s.c_str(), &a) != 1)
        return false;
    nHost = ntohl(a.s_addr);
    return true;
}

std::string AddrText(uint32_t nHost)
{
    in_addr a{};
    a.s_addr = htonl(nHost);
    char sz[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, sz, sizeof(sz));
    return sz;
}

} // namespace

CModifyIPDlg::CModifyIPDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("VQ"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    m_pProgress = new QLabel(this);
    m_pProgress->setObjectName(QString::number(IDC_PROGRESS));
    m_pProgress->setAlignment(Qt::AlignCenter);
    m_pCounts = new QLabel(this);
    m_pCounts->setObjectName(QString::number(IDC_COUNTS));
    m_pCounts->setAlignment(Qt::AlignCenter);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pProgress);
    pLayout->addWidget(m_pCounts);
    resize(360, 110);
    RegisterPostTarget(this);
}

bool CModifyIPDlg::event(QEvent* pEvent)
{
    // Posted messages with another number are swallowed here too and do not reach QDialog.
    if (pEvent->type() == CPostedEvent::EventType()) {
        if (static_cast<CPostedEvent*>(pEvent)->Message() == WM_MODIFYIP_DONE)
            OnModifyDone();
        return true;
    }
    return QDialog::event(pEvent);
}

CModifyIPDlg::~CModifyIPDlg()
{
    // Destroying a joinable std::thread would end the program. The flag cuts the pause between
    // devices short, but a probe or a change already under way has to return before the join does.
    m_bStop = true;
    if (m_worker.joinable())
        m_worker.join();
}

void CModifyIPDlg::SetDevList(const std::list<_DEV_INFO>& lst)
{
    m_lstDevInfo = lst;
    m_nTotal = static_cast<int>(lst.size());
}

void CModifyIPDlg::SetNetwork(const std::string& strOwnAddr, const std::string& strMask,
                              const std::string& strGateway, CAddrProber prober)
{
    m_strOwnAddr = strOwnAddr;
    m_strMask = strMask;
    m_strGateway = strGateway;
    m_prober = std::move(prober);
}

std::vector<std::string> CModifyIPDlg::Failures() const
{
    // Returns a copy made under the lock, as the worker may be appending meanwhile.
    std::lock_guard lock(m_mtx);
    return m_vecFailures;
}

std::vector<std::string> CModifyIPDlg::NewAddresses() const
{
    std::lock_guard lock(m_mtx);
    return m_vecNewAddrs;
}

QString CModifyIPDlg::ProgressText() const { return m_pProgress->text(); }
QString CModifyIPDlg::CountsText() const { return m_pCounts->text(); }

void CModifyIPDlg::ShowTexts()
{
    m_pProgress->setText(QStringLiteral("%1...%2s").arg(ResText(1500)).arg(m_nElapsed));
    m_pCounts->setText(
        QStringLiteral("%1:%2  %3:%4").arg(ResText(1501)).arg(m_nTotal).arg(ResText(1502)).arg(m_nDone.load()));
}

int CModifyIPDlg::exec()
{
    m_nElapsed = 0;
    m_nDone = 0;
    ShowTexts();
    if (!m_pSearchCtrl) {
        // Without a control no worker starts. The message is posted ahead of the event loop, so
        // the dialog closes by the usual path through OnModifyDone.
        PostToWindow(this, WM_MODIFYIP_DONE);
        return QDialog::exec();
    }
    // The own address decides for all three values: once it is set, the mask and gateway given
    // with it are kept, even when empty.
    if (m_strOwnAddr.empty()) {
        std::vector<std::string> vecLocal;
        GetLocalIpList(vecLocal, 32);
        m_strOwnAddr = vecLocal.empty() ? std::string() : vecLocal.front();
        m_strMask = m_pSearchCtrl->GetLocalNetParam(1);
        m_strGateway = m_pSearchCtrl->GetLocalNetParam(2);
    }
    if (!m_prober)
        m_prober = PintTest;
    m_bRunning = true;
    m_worker = std::thread([this] { ModifyIpThread(); });
    m_nTimer = startTimer(1000);
    return QDialog::exec();
}

std::vector<std::string> CModifyIPDlg::PickAddresses(const std::string& strOwnAddr, const std::string& strMask,
                                                     const std::string& strGateway, int nCount,
                                                     const CAddrProber& prober)
{
    std::vector<std::string> vecOut;
    uint32_t nOwn = 0, nMask = 0, nGateway = 0;
    if (nCount <= 0 || !ParseAddr(strOwnAddr, nOwn))
        return vecOut;
    // A zero mask would put every address in the same subnet, so it is treated like a missing one
    // and becomes a /24.
    if (!ParseAddr(strMask, nMask) || nMask == 0)
        nMask = 0xFFFFFF00u;
    const bool bGateway = ParseAddr(strGateway, nGateway);
    // The gateway is never probed as a free address: it must stay the
    // gateway's. Every other candidate goes through the prober.
    auto probe = [&](uint32_t nNet) {
        // The prober takes network byte order while nGateway is in host order.
        if (bGateway && ntohl(nNet) == nGateway)
            return 0;
        return prober(nNet);
    };
    std::vector<std::string> vecFree;
    // Asks for up to 254 addresses instead of nCount, because the filter below may drop some of
    // them.
    FindFreeIpAddrsIn(strOwnAddr, vecFree, 254, probe);
    for (const std::string& s : vecFree) {
        uint32_t n = 0;
        if (!ParseAddr(s, n) || (n & nMask) != (nOwn & nMask))
            continue;
        const uint32_t nHost = n & ~nMask;
        if (nHost == 0 || nHost == ~nMask) // network and broadcast address of a wider subnet
            continue;
        vecOut.push_back(s);
        if (static_cast<int>(vecOut.size()) == nCount)
            break;
    }
    return vecOut;
}

void CModifyIPDlg::ModifyIpThread()
{
    const int n = std::min<int>(m_nTotal, MAX_DEVICES);
    std::string strMask = m_strMask, strGateway = m_strGateway;
    uint32_t nMask = 0;
    if (!ParseAddr(strMask, nMask) || nMask == 0)
        strMask = "255.255.255.0";
    const std::vector<std::string> vecFree = PickAddresses(m_strOwnAddr, strMask, strGateway, n, m_prober);
    if (strGateway.empty()) {
        uint32_t nOwn = 0;
        if (ParseAddr(m_strOwnAddr, nOwn))
            strGateway = AddrText((nOwn & 0xFFFFFF00u) | 1u);
    }
    // Counts devices and indexes vecFree alike. It also advances after a refusal, so an address
    // that one device refused is not offered to the next: if device 0 fails, device 1 still gets
    // vecFree[1].
    int i = 0;
    for (const _DEV_INFO& d : m_lstDevInfo) {
        if (m_bStop)
            break;
        const std::string strOld = SearchNet::GetText(d.stSearchInfo, SearchNet::IpAddr);
        if (i >= n)
            break;
        if (i >= static_cast<int>(vecFree.size())) {
            std::lock_guard lock(m_mtx);
            m_vecFailures.push_back(strOld + " (no free address)");
            ++i;
            continue;
        }
        // Changes go into a copy; m_lstDevInfo keeps the old addresses for the failure texts.
        _SEARCH_NET_INFO info = d.stSearchInfo;
        SearchNet::SetText(info, SearchNet::IpAddr, vecFree[static_cast<size_t>(i)]);
        SearchNet::SetText(info, SearchNet::Gateway, strGateway);
        SearchNet::SetText(info, SearchNet::NetMask, strMask);
        const long lResult = m_pSearchCtrl->ModifyNetwork(d.nSearchIndex, info, sizeof(info));
        if (lResult == 0) {
            {
                std::lock_guard lock(m_mtx);
                m_vecNewAddrs.push_back(vecFree[static_cast<size_t>(i)]);
            }
            ++m_nDone;
        } else {
            WriteLog(LOG_ALWAYS, "CModifyIPDlg::ModifyIpThread(): %s kept its address, error = %ld", strOld.c_str(),
                     lResult);
            std::lock_guard lock(m_mtx);
            m_vecFailures.push_back(strOld + " (" + std::to_string(lResult) + ")");
        }
        ++i;
        // The device restarts its network; the next change waits for it.
        for (int nWaited = 0; nWaited < m_nPauseMs && !m_bStop; nWaited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, m_nPauseMs - nWaited)));
    }
    // Devices beyond the limit keep their addresses too.
    int nIndex = 0;
    // With 255 devices and n = 253, those at index 253 and 254 are listed here.
    for (const _DEV_INFO& d : m_lstDevInfo)
        if (nIndex++ >= n) {
            std::lock_guard lock(m_mtx);
            m_vecFailures.push_back(SearchNet::GetText(d.stSearchInfo, SearchNet::IpAddr) + " (too many devices)");
        }
    m_bRunning = false;
    // Posted last, because the handler joins this thread and the UI waits for whatever would still
    // follow.
    PostToWindow(this, WM_MODIFYIP_DONE);
}

void CModifyIPDlg::OnModifyDone()
{
    // Joined first, so the count and the failure list are final when they are shown. Without a
    // control there is no thread to join.
    if (m_worker.joinable())
        m_worker.join();
    // The timer stops before the notice opens, or the seconds would go on counting behind it.
    if (m_nTimer) {
        killTimer(m_nTimer);
        m_nTimer = 0;
    }
    ShowTexts();
    const std::vector<std::string> vecFailed = Failures();
    if (!vecFailed.empty()) {
        QString strList;
        for (const std::string& s : vecFailed)
            strList += (strList.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromStdString(s);
        ShowSystemNotice(this, ResText(1566) + strList);
    }
    // Accepted even when devices failed; Failures() tells which.
    done(QDialog::Accepted);
}

void CModifyIPDlg::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() != m_nTimer) {
        QDialog::timerEvent(pEvent);
        return;
    }
    ++m_nElapsed;
    ShowTexts();
}

void CModifyIPDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Escape)
        return; // the worker uses the dialog until it is done
    QDialog::keyPressEvent(pEvent);
}

void CModifyIPDlg::closeEvent(QCloseEvent* pEvent)
{
    pEvent->ignore();
}

// Left empty so that QDialog's own ways to cancel have no effect. OnModifyDone closes through
// done(), which does not pass here.
void CModifyIPDlg::reject()
{
    // Only the worker's end closes the dialog.
}
