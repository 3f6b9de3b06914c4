// Alarm subscriptions: one pull-point subscription and one thread per
// subscribed device. The thread pulls the device's notifications, turns them
// into alarm records and calls the subscriber's callback; it renews the
// subscription before it runs out and makes a new one when the device lost
// it. Ending a subscription stops and joins its thread.
#include "sdk/onvif/Onvif.h"
#include "sdk/onvif/OnvifClient.h"

#include "compat/CodePage.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace onvif;

namespace {

// How long the device may hold a pull open when it has nothing to report. Run allows the HTTP call
// 4 s more, 5000 ms in all, so an empty but timely answer is not taken for a failure.
constexpr int PULL_TIMEOUT_S = 1;
// Half of the 60 s lifetime that is requested, which leaves room for a slow pull before the
// renewal goes out.
constexpr int RENEW_EVERY_S = 30;
constexpr int RETRY_AFTER_MS = 1000;

const char* kEvents = "http://www.onvif.org/ver10/events/wsdl/";
// Passed by address when creating a pull point: a non-null pointer asks SoapCall for the
// addressing headers, although there are no reference parameters yet.
const SWsa kNoRefs;

// Owned through a unique_ptr in g_mapSubs, so the raw pointer given to Run stays valid while the
// map changes. Login, event address and callback are set before the thread starts and only read
// afterwards. mtx and cv serve the interruptible wait in Pause.
struct CSubscription {
    std::string strEventAddr;
    std::string strUser;
    std::string strPassword;
    std::string strHost;
    OVF_ALARM_CB pfn = nullptr;
    void* pUser = nullptr;
    std::string strSubAddr; // the pull point; subscription thread only
    std::string strSubRefs; // its reference parameters, whole elements; subscription thread only
    std::atomic<bool> bStop{false};
    std::mutex mtx;
    std::condition_variable cv;
    std::thread th;
};

// Guards both the map and the handle counter.
std::mutex g_mtxSubs;
std::map<long, std::unique_ptr<CSubscription>> g_mapSubs;
// Starts at 1 because OVF_SetCallBackAlarmInfo returns 0 for failure.
long g_nNextHandle = 1;

// Creates the pull point; its address on success.
int CreatePullPoint(CSubscription& s, std::string& strAddr)
{
    TiXmlDocument doc;
    const TiXmlElement* p;
    // Runs on the caller's thread for the first pull point and on the subscription thread for
    // later ones. PT60S asks for a lifetime of 60 seconds.
    int r = SoapCall(s.strEventAddr, (std::string(kEvents) + "EventPortType/CreatePullPointSubscriptionRequest").c_str(),
                     "<tev:CreatePullPointSubscription><tev:InitialTerminationTime>PT60S"
                     "</tev:InitialTerminationTime></tev:CreatePullPointSubscription>",
                     s.strUser, s.strPassword, doc, p, "CreatePullPointSubscriptionResponse", &s.bStop,
                     HTTP_TIMEOUT_MS, &kNoRefs);
    if (r != OVF_OK)
        return r;
    const TiXmlElement* pRef = Child(p, "SubscriptionReference");
    strAddr = Text(Child(pRef, "Address"));
    // The reference parameters go back in the header of every request to
    // the pull point, as the device wrote them.
    s.strSubRefs.clear();
    if (const TiXmlElement* pParams = Child(pRef, "ReferenceParameters")) {
        for (const TiXmlElement* c = pParams->FirstChildElement(); c; c = c->NextSiblingElement()) {
            // A copy that declares its own prefix, which the device may have
            // declared further up its answer.
            TiXmlElement copy(*c);
            const std::string strName = c->Value();
            // For an element "x:Id" the declaration sought is "xmlns:x". The walk starts at the
            // element itself and climbs its parents, stopping once the copy has one, so the
            // nearest declaration wins as XML scoping demands. Names without a prefix skip this.
            if (size_t nColon = strName.find(':'); nColon != std::string::npos) {
                const std::string strDecl = "xmlns:" + strName.substr(0, nColon);
                for (const TiXmlNode* a = c; a && !copy.Attribute(strDecl.c_str()); a = a->Parent())
                    if (const TiXmlElement* e = a->ToElement(); e && e->Attribute(strDecl.c_str()))
                        copy.SetAttribute(strDecl.c_str(), e->Attribute(strDecl.c_str()));
            }
            TiXmlPrinter printer;
            // Stream printing adds no line breaks or indentation, so the element goes back without
            // extra white space.
            printer.SetStreamPrinting();
            copy.Accept(&printer);
            s.strSubRefs += printer.Str();
        }
        if (s.strSubRefs.size() > 4096)
            return OVF_ERR_ANSWER;
    }
    CUrl url;
    if (strAddr.size() >= 1024 || !ParseUrl(strAddr, url))
        return OVF_ERR_ANSWER;
    // Later requests carry the login, so they are kept on the host that was asked, even when the
    // device reports another address for itself.
    strAddr = OnDeviceHost(strAddr, s.strEventAddr);
    return OVF_OK;
}

// The client's alarm code for an ONVIF topic and its state value; 0 for a
// topic the client does not know, -1 for an event that ends a state.
int AlarmType(const std::string& strTopic, const std::string& strValue)
{
    // These are the two XML spellings of a true boolean. Other text, including an empty value,
    // counts as inactive.
    bool bTrue = strValue == "true" || strValue == "1";
    struct Rule {
        const char* pszTopic;
        int nActive;
        int nInactive;
    } rules[] = {
        {"Motion", OVF_ALARM_MOTION, -1},
        {"DigitalInput", OVF_ALARM_INPUT_LOW_TO_HIGH, OVF_ALARM_INPUT_HIGH_TO_LOW},
        {"SignalLoss", OVF_ALARM_VIDEO_LOST, -1},
        {"Tamper", OVF_ALARM_VIDEO_BLOCK, -1},
        {"GlobalSceneChange", OVF_ALARM_VIDEO_BLOCK, -1},
    };
    // The first rule whose word occurs anywhere in the topic decides.
    // "tns1:VideoSource/MotionAlarm" with "true" gives OVF_ALARM_MOTION and with "false" gives -1,
    // while DigitalInput has a code for either direction.
    for (const auto& rule : rules)
        if (strTopic.find(rule.pszTopic) != std::string::npos)
            return bTrue ? rule.nActive : rule.nInactive;
    // Deliver drops only negative results, so an unknown topic still reaches the callback as type
    // 0 with its topic text.
    return 0;
}

// Runs on the subscription thread and calls back directly, so a slow callback delays the next pull
// and renewal. The callback must not end its own subscription, because OVF_UnSetCallBackAlarmInfo
// joins this very thread.
void Deliver(CSubscription& s, const TiXmlElement* pMsg)
{
    std::string strTopic = Text(Child(pMsg, "Topic"));
    // Notifications nest two elements with this local name: the outer one is the wrapper, the
    // inner one holds Source and Data.
    const TiXmlElement* pInner = Child(Child(pMsg, "Message"), "Message");
    std::string strValue, strSource;
    for (const TiXmlElement* pItem = Child(Child(pInner, "Data"), "SimpleItem"); pItem;
         pItem = pItem->NextSiblingElement()) {
        // The first non-empty value is taken as the state, whatever the item's name.
        if (strValue.empty())
            strValue = Attr(pItem, "Value");
    }
    for (const TiXmlElement* pItem = Child(Child(pInner, "Source"), "SimpleItem"); pItem;
         pItem = pItem->NextSiblingElement())
        strSource += " " + Attr(pItem, "Name") + "=" + Attr(pItem, "Value");
    int nType = AlarmType(strTopic, strValue);
    if (nType < 0)
        return;
    // Zeroed first, and each text is cut to one byte less than its field, so both stay terminated.
    _OVF_ALARM_INFO alarm{};
    std::string strHost = CutToBytes(s.strHost, sizeof alarm.szDevAddr - 1);
    std::memcpy(alarm.szDevAddr, strHost.data(), strHost.size());
    // The record carries our local time of receipt, not the device's event time. tm counts years
    // from 1900 and months from 0, hence the additions.
    std::time_t t = std::time(nullptr);
    std::tm tmLocal{};
    localtime_r(&t, &tmLocal);
    alarm.stTime = {uint16_t(tmLocal.tm_year + 1900), uint16_t(tmLocal.tm_mon + 1), uint16_t(tmLocal.tm_wday),
                    uint16_t(tmLocal.tm_mday), uint16_t(tmLocal.tm_hour), uint16_t(tmLocal.tm_min),
                    uint16_t(tmLocal.tm_sec), 0};
    alarm.nType = nType;
    std::string strText = CutToBytes(strTopic + strSource, sizeof alarm.szText - 1);
    std::memcpy(alarm.szText, strText.data(), strText.size());
    // The record lives on this stack frame, so the callback must copy what it wants to keep.
    s.pfn(&alarm, s.pUser);
}

// Waits nMs unless the subscription is being ended.
bool Pause(CSubscription& s, int nMs)
{
    std::unique_lock lock(s.mtx);
    // True when the full time passed, false when the subscription is ending. The condition is
    // tested before sleeping, so a stop that was already requested returns at once.
    return !s.cv.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return s.bStop.load(); });
}

void Run(CSubscription* pSub)
{
    CSubscription& s = *pSub;
    auto tRenew = std::chrono::steady_clock::now() + std::chrono::seconds(RENEW_EVERY_S);
    while (!s.bStop) {
        // An empty address means there is no pull point. The first pass normally skips this, as
        // OVF_SetCallBackAlarmInfo has already made one.
        if (s.strSubAddr.empty()) {
            if (CreatePullPoint(s, s.strSubAddr) != OVF_OK) {
                // CreatePullPoint may have stored an address before rejecting it; left in place,
                // it would be pulled from on the next pass.
                s.strSubAddr.clear();
                Pause(s, RETRY_AFTER_MS);
                continue;
            }
            tRenew = std::chrono::steady_clock::now() + std::chrono::seconds(RENEW_EVERY_S);
        }
        // Built again on each pass because a new pull point brings new reference parameters.
        const SWsa wsa{s.strSubRefs};
        if (std::chrono::steady_clock::now() > tRenew) {
            TiXmlDocument doc;
            const TiXmlElement* p;
            // The result is not examined: if the subscription is gone, the pull below fails and
            // leads to a new pull point.
            SoapCall(s.strSubAddr, "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest",
                     "<wsnt:Renew><wsnt:TerminationTime>PT60S</wsnt:TerminationTime></wsnt:Renew>", s.strUser,
                     s.strPassword, doc, p, "RenewResponse", &s.bStop, HTTP_TIMEOUT_MS, &wsa);
            tRenew = std::chrono::steady_clock::now() + std::chrono::seconds(RENEW_EVERY_S);
        }
        TiXmlDocument doc;
        const TiXmlElement* p;
        int r = SoapCall(s.strSubAddr, (std::string(kEvents) + "PullPointSubscription/PullMessagesRequest").c_str(),
                         "<tev:PullMessages><tev:Timeout>PT" + std::to_string(PULL_TIMEOUT_S) +
                             "S</tev:Timeout><tev:MessageLimit>16</tev:MessageLimit></tev:PullMessages>",
                         s.strUser, s.strPassword, doc, p, "PullMessagesResponse", &s.bStop,
                         (PULL_TIMEOUT_S + 4) * 1000, &wsa);
        // Tested before r, since a call cut short by the stop flag may report an error; clearing
        // the address for it would skip the Unsubscribe below.
        if (s.bStop)
            break;
        if (r != OVF_OK) {
            // Lost or refused: make a new pull point after a pause.
            s.strSubAddr.clear();
            Pause(s, RETRY_AFTER_MS);
            continue;
        }
        // The response also holds elements that are not notifications, so names are checked. p
        // points into doc, which must outlive this loop.
        for (const TiXmlElement* pMsg = p->FirstChildElement(); pMsg && !s.bStop; pMsg = pMsg->NextSiblingElement())
            if (std::strcmp(LocalName(pMsg), "NotificationMessage") == 0)
                Deliver(s, pMsg);
    }
    if (!s.strSubAddr.empty()) {
        const SWsa wsa{s.strSubRefs};
        TiXmlDocument doc;
        const TiXmlElement* p;
        // No stop flag is passed because bStop is already set here and could abort the call. The
        // 1000 ms limit keeps the joining caller from waiting long on a silent device.
        SoapCall(s.strSubAddr, "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest",
                 "<wsnt:Unsubscribe/>", s.strUser, s.strPassword, doc, p, "UnsubscribeResponse", nullptr, 1000,
                 &wsa);
    }
}

} // namespace

long OVF_SetCallBackAlarmInfo(const char* pszEventAddr, const char* pszUser, const char* pszPassword,
                              OVF_ALARM_CB pfn, void* pUser)
{
    if (!pszEventAddr || !pfn)
        return 0;
    auto pSub = std::make_unique<CSubscription>();
    pSub->strEventAddr = pszEventAddr;
    pSub->strUser = pszUser ? pszUser : "";
    pSub->strPassword = pszPassword ? pszPassword : "";
    pSub->strHost = HostOf(pszEventAddr);
    pSub->pfn = pfn;
    pSub->pUser = pUser;
    // The first pull point is made on the caller's thread, so the call blocks on the network, and
    // an unreachable device or refused login is reported at once as 0.
    if (pSub->strHost.empty() || CreatePullPoint(*pSub, pSub->strSubAddr) != OVF_OK)
        return 0;
    CSubscription* p = pSub.get();
    std::lock_guard lock(g_mtxSubs);
    long nHandle = g_nNextHandle++;
    g_mapSubs[nHandle] = std::move(pSub);
    // Started with g_mtxSubs still held, so an ending call cannot find the entry before th is set.
    p->th = std::thread(Run, p);
    return nHandle;
}

int OVF_UnSetCallBackAlarmInfo(long nHandle)
{
    std::unique_ptr<CSubscription> pSub;
    {
        std::lock_guard lock(g_mtxSubs);
        auto it = g_mapSubs.find(nHandle);
        if (it == g_mapSubs.end())
            return OVF_ERR_ARG;
        // Taken out of the map under the lock but joined outside it, so a slow ending does not
        // block other subscriptions. A second call with the same handle finds nothing and gets
        // OVF_ERR_ARG.
        pSub = std::move(it->second);
        g_mapSubs.erase(it);
    }
    {
        // The flag is atomic, yet it is set under mtx: otherwise it could change between Pause's
        // test and its sleep, the notification would be lost and the wait would run its full 1000
        // ms.
        std::lock_guard lock(pSub->mtx);
        pSub->bStop = true;
    }
    pSub->cv.notify_all();
    // After the join no further callback can come, so the caller may then release what pUser
    // points to; the subscription itself is freed on return.
    pSub->th.join();
    return OVF_OK;
}
