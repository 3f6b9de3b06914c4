/*
 * Plays a recorder over TCP on the loopback network: it answers logins, settings requests,
 * firmware and configuration uploads and reboots, and can be scripted to refuse, fail or stay
 * silent. Start runs AcceptLoop on one thread, which gives a client it keeps its own ClientLoop
 * thread; that thread cuts the stream into frames and passes them to Handle. Settings are XML
 * texts in m_mapDocs, keyed by get code, and m_mtx guards them together with the scripts and
 * counters. Where both locks are needed, m_mtx is taken before a client's mtxSend.
 */
#include "tools/zoltsim/CZoltSim.h"

#include "compat/SendAll.h"

#include <tinyxml.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Set in the code of a reply to report failure while the request's code stays readable below it: a
// failed 2500 comes back as 2500 + 16777216 = 16779716.
constexpr int FAILURE_BYTE = 0x01000000;

// The configuration pages' codes: get code -> the set code that stores it.
const std::map<int, int>& SetOfGet()
{
    static const std::map<int, int> s = {
        {2500, 2520}, {2510, 2530}, {2505, 2525}, {2005, 2025}, {3700, 3720}, {3725, 3725},
        {3710, 3730}, {3715, 3735}, {3600, 3601}, {3005, 3005}, {3020, 3025}, {3000, 3000},
        {3500, 3500}, {3502, 3503},
    };
    return s;
}

// Finds the document that a set code changes, for example 2530 gives 2510. 3000, 3500 and 3005 map
// to themselves in the table but are left out here, so a set on them yields 0 and ApplySet refuses
// it. 3725 also maps to itself and can be stored.
int GetOfSet(int nSetCode)
{
    for (const auto& [nGet, nSet] : SetOfGet())
        if (nSet == nSetCode && nGet != 3000 && nGet != 3500 && nGet != 3005)
            return nGet;
    return 0;
}

// Gives the text form in which changed documents are stored: no indentation, CRLF line ends.
// TiXmlPrinter formats for itself, so a document edited once may differ in layout from the text in
// ResetDocuments.
std::string Printed(const TiXmlNode& node)
{
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("\r\n");
    node.Accept(&printer);
    return printer.Str();
}

std::string Schedule(char c)
{
    return std::string(336, c);
}

} // namespace

// One connection. The upload fields and the nonce are used by the client's own thread alone; fd
// and sending are shared with SendStatus, Reboot and Stop, hence mtxSend. bLoggedIn is atomic
// because SendStatus reads it from another thread.
struct CZoltSim::SClient {
    int fd = -1;
    std::mutex mtxSend;
    std::atomic<bool> bLoggedIn{false};
    std::string strNonce;
    std::string strUpload; // bytes of a running upload
    size_t nUploadTotal = 0;
    bool bFirmware = false;

    // The lock covers the whole frame, so a status sent from another thread cannot land in the
    // middle of a reply. Once ClientLoop has set fd to -1 this returns false.
    bool Send(const pondel::SFrame& frame)
    {
        const std::vector<uint8_t> bytes = pondel::EncodeFrame(frame);
        std::lock_guard lock(mtxSend);
        return fd >= 0 && SendAll(fd, bytes.data(), bytes.size());
    }
    // Shuts the socket down but does not close it: the client's thread wakes from poll or recv and
    // closes the descriptor itself. Closing here could let the number be reused while that thread
    // still reads from it.
    void Cut()
    {
        std::lock_guard lock(mtxSend);
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
    }
};

CZoltSim::CZoltSim()
{
    ResetDocuments();
}

CZoltSim::~CZoltSim()
{
    Stop();
}

// Replaces the whole page set, so whatever clients stored is lost. The channel count comes from
// text: "abc" gives 0 channels and "100" is cut to 64. The account page takes the current login
// and the version takes m_nBuild, so an upgraded version survives a restore.
void CZoltSim::ResetDocuments()
{
    // Called with m_mtx held or before any thread runs.
    const int nChannels = std::clamp(std::atoi(m_strChannelCount.c_str()), 0, 64);
    std::string strRecord = "<RecordConfig>\r\nChannelNum=\"" + std::to_string(nChannels) + "\"\r\n";
    for (int i = 0; i < nChannels; ++i)
        strRecord += "<ChannelDetail\r\nID=\"" + std::to_string(i) + "\"\r\nSchedule=\"" + Schedule('1') + "\"\r\n/>\r\n";
    strRecord += "</RecordConfig>";
    m_mapDocs = {
        {2500, "<GeneralConfig\r\nLanguage=\"0\"\r\nTransparency=\"1\"\r\nDevID=\"8\"\r\nResolution=\"1280*1024\"\r\n"
               "GuideEnable=\"1\"\n/>"},
        {2510, "<UserConfig>\r\n<Account\r\nUsername=\"" + m_strUser + "\"\r\nPassword=\"" + m_strPassword +
                   "\"\r\nLoginStat=\"1\"\r\nStatus=\"1\"\r\nEmail=\"\"\r\nLocalAuthority=\"11111111\"\r\n"
                   "RemoteAuthority=\"11111111\"\r\n/>\r\n</UserConfig>"},
        {2505, "<TimeConfig\r\nEnable=\"0\"\r\nTimezone=\"13\"\r\nFormat=\"0\"\r\nTime=\"2024-05-01 08:30:00\"\r\n>\r\n"
               "<SummerTime\r\nEnable=\"0\"\r\nOffSet=\"60\"\r\nWeekStartTime=\"03:05:07:02:00\"\r\n"
               "WeekEndTime=\"10:05:07:03:00\"\r\n/>\r\n</TimeConfig>"},
        {2005, "<LANConfig\r\nDHCP=\"0\"\r\nIPAddress=\"192.0.2.10\"\r\nNetmask=\"255.255.255.0\"\r\nGateway=\"192.0.2.1\"\r\n"
               "MacAddress=\"00:1A:2B:3C:4D:5E\"\r\nDNS1=\"192.0.2.53\"\r\nDNS2=\"\"\r\nLogin=\"0\"\r\nCloundID=\"ZL0001\"\r\n/>"},
        {3700, "<EmailConfig\r\nEnable=\"0\"\r\nServer=\"\"\r\nPort=\"25\"\r\nSender=\"\"\r\nReceiver=\"\"\r\n/>"},
        {3725, "<MotionConfig\r\nEnable=\"0\"\r\nSensitivity=\"3\"\r\n/>"},
        {3710, "<VideoLossConfig\r\nEnable=\"0\"\r\n/>"},
        {3715, "<AlarmScheduleConfig\r\nSchedule=\"" + Schedule('0') + "\"\r\n/>"},
        {3600, strRecord},
        {3005, "<LogInfo>\r\n<Log\r\nTime=\"2024-05-01 08:00:00\"\r\nType=\"1\"\r\nText=\"power on\"\r\n/>\r\n</LogInfo>"},
        {3020, "<REQUEST_PARAM\r\nEnable=\"1\"\r\nDay=\"8\"\r\nTime=\"03:00\"\r\n/>"},
        {3000, "<RESPONSE_PARAM\r\nProductModel=\"ZOLT-NVR8\"\r\nCloudID=\"ZL0001\"\r\nSerialNumber=\"ZS20240001\"\r\n"
               "ChannelNum=\"" + std::to_string(nChannels) + "\"\r\nHdNum=\"2\"\r\nAlarmIn=\"4\"\r\nAlarmOut=\"1\"\r\n"
               "SoftwareVersion=\"V2.0." + std::to_string(m_nBuild) + "\"\r\nHardwareVersion=\"H1.0\"\r\n"
               "ReleaseTime=\"2024-04-01\"\r\n/>"},
        {3500, "<DiskInfo>\r\n<Disk\r\nDevName=\"sda\"\r\nUsed=\"120\"\r\nTotal=\"1000\"\r\nStatus=\"0\"\r\nMounted=\"1\"\r\n"
               "DevIndex=\"0\"\r\nVerifyMark=\"17\"\r\n/>\r\n<Disk\r\nDevName=\"sdb\"\r\nUsed=\"0\"\r\nTotal=\"2000\"\r\n"
               "Status=\"3\"\r\nMounted=\"0\"\r\nDevIndex=\"1\"\r\nVerifyMark=\"29\"\r\n/>\r\n</DiskInfo>"},
        {3502, "<StrategyConfig\r\nStoragePolicy=\"0\"\r\n/>"},
    };
}

bool CZoltSim::Start(int nPort, const std::string& strAddress)
{
    in_addr ip{};
    // Loopback only: the simulator never listens beyond this machine.
    if (inet_pton(AF_INET, strAddress.c_str(), &ip) != 1 || (ntohl(ip.s_addr) >> 24) != 127)
        return false;
    m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nListen < 0)
        return false;
    int one = 1;
    setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = ip;
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    socklen_t len = sizeof addr;
    if (bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_nListen, 16) != 0 ||
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(m_nListen);
        m_nListen = -1;
        return false;
    }
    m_nPort = ntohs(addr.sin_port);
    m_bStop = false;
    m_accept = std::thread([this] { AcceptLoop(); });
    return true;
}

// The accept thread is joined first, so no client or thread can be added behind the steps that
// follow. A second call finds nothing left to join or close and does no harm.
void CZoltSim::Stop()
{
    m_bStop = true;
    if (m_accept.joinable())
        m_accept.join();
    {
        std::lock_guard lock(m_mtx);
        for (auto& p : m_lstClients)
            p->Cut();
    }
    // Joined without m_mtx or m_mtxThreads held: a ClientLoop takes m_mtx on its way out, so
    // joining under that lock would hang.
    std::vector<std::thread> lstThreads;
    {
        std::lock_guard lock(m_mtxThreads);
        lstThreads.swap(m_lstThreads);
    }
    for (auto& t : lstThreads)
        t.join();
    if (m_nListen >= 0) {
        close(m_nListen);
        m_nListen = -1;
    }
}

void CZoltSim::AcceptLoop()
{
    while (!m_bStop) {
        // The 100 ms limit is what lets the loop notice m_bStop; a plain accept would block until
        // the next client came.
        pollfd pfd{m_nListen, POLLIN, 0};
        if (poll(&pfd, 1, 100) != 1)
            continue;
        const int fd = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto pClient = std::make_shared<SClient>();
        pClient->fd = fd;
        {
            std::lock_guard lock(m_mtx);
            // Checked under the same lock as the insertion below. A Reboot therefore either sets
            // the time before this test or finds the new client in the list and cuts it. The
            // listening socket stays open meanwhile, so a client connects and is dropped at once.
            if (std::chrono::steady_clock::now() < m_tAwayUntil) { // rebooting: nobody answers
                close(fd);
                continue;
            }
            m_lstClients.push_back(pClient);
        }
        std::lock_guard lock(m_mtxThreads);
        // Finished threads stay in the list until Stop joins them. The lambda's own shared_ptr
        // keeps the client alive for as long as its loop runs.
        m_lstThreads.emplace_back([this, pClient] { ClientLoop(pClient); });
    }
}

// Greets the client with a fresh nonce, which its login digest must be built on, then reads until
// the peer leaves, a bad frame arrives, Handle returns false or Stop is called.
void CZoltSim::ClientLoop(std::shared_ptr<SClient> pClient)
{
    pClient->strNonce = pondel::MakeNonce();
    pClient->Send({pondel::KIND_HELLO, 0, 0, pClient->strNonce});
    pondel::CFrameReader reader;
    bool bGo = true;
    while (bGo && !m_bStop) {
        pollfd pfd{pClient->fd, POLLIN, 0};
        // Only a timeout goes round again. On an error or a hang-up recv is tried, and its result
        // ends the loop.
        if (poll(&pfd, 1, 100) == 0)
            continue;
        uint8_t buf[16384];
        const ssize_t n = recv(pClient->fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reader.Append(buf, static_cast<size_t>(n));
        pondel::SFrame frame;
        for (;;) {
            // One recv may bring several frames or a part of one, so the reader is drained until
            // it asks for more; the rest waits in it for the next bytes.
            const auto r = reader.Next(frame);
            if (r == pondel::CFrameReader::Result::NeedMore)
                break;
            if (r == pondel::CFrameReader::Result::Bad || !Handle(*pClient, frame)) {
                bGo = false;
                break;
            }
        }
    }
    // Closing and resetting fd under mtxSend matters because SendStatus may still hold a copy of
    // this pointer: its Send then sees -1 and not a descriptor number that now belongs to another
    // socket.
    std::lock_guard lock(m_mtx);
    {
        std::lock_guard lockSend(pClient->mtxSend);
        close(pClient->fd);
        pClient->fd = -1;
    }
    std::erase(m_lstClients, pClient);
}

// Sequence number 0: a reply is matched to its request by code, unlike the acknowledgement, which
// repeats the request's number.
void CZoltSim::Reply(SClient& client, int nCode, const std::string& strText)
{
    client.Send({pondel::KIND_REPLY, 0, nCode, strText});
}

// False ends the connection.
bool CZoltSim::Handle(SClient& client, const pondel::SFrame& f)
{
    using namespace pondel;
    if (!client.bLoggedIn) {
        // Before the login nothing but a login frame is accepted; any other kind ends the
        // connection.
        if (f.nKind != KIND_LOGIN)
            return false;
        std::string strCount;
        std::string strFlags;
        bool bOk;
        bool bEvents;
        {
            std::lock_guard lock(m_mtx);
            // The text is the user name, a line feed, and the digest. Without a line feed the
            // whole text is taken as the name and the digest is empty. The check uses m_strUser
            // and m_strPassword, not the account page, so accounts edited with 2530 do not change
            // who can log in.
            const size_t nSep = f.strText.find('\n');
            const std::string strUser = f.strText.substr(0, nSep);
            const std::string strDigest = nSep == std::string::npos ? "" : f.strText.substr(nSep + 1);
            bOk = !m_bRefuseLogins && strUser == m_strUser &&
                  strDigest == LoginDigest(client.strNonce, m_strUser, m_strPassword);
            if (bOk)
                ++m_nLogins;
            strCount = m_strChannelCount;
            strFlags = m_strChannelFlags;
            bEvents = m_bChannelEvents;
        }
        client.Send({KIND_LOGIN_ANSWER, 0, bOk ? 0 : 1, {}});
        if (!bOk)
            return false;
        // Set after the answer has gone out, so a SendStatus from another thread cannot reach the
        // client ahead of it.
        client.bLoggedIn = true;
        if (bEvents) { // at once, before anything is asked
            client.Send({KIND_STATUS, 0, 50, strCount});
            client.Send({KIND_STATUS, 0, 51, strFlags});
        }
        return true;
    }

    // First half of the two-step answer: 0 means the request was taken, 1 that it was refused. The
    // outcome follows as a separate reply or status.
    const auto Ack = [&](int nResult) { client.Send({KIND_ACK, f.nSeq, nResult, {}}); };

    switch (f.nKind) {
    case KIND_GET:
    case KIND_SET:
    case KIND_SYSCTL: {
        const int nCode = f.nCode;
        bool bRefuse = false, bSilent, bFail;
        std::string strOverride;
        bool bOverride;
        {
            std::lock_guard lock(m_mtx);
            // Counted and recorded ahead of the scripts, so refused, silenced and failed requests
            // show up in the counters and texts too.
            ++m_mapCount[nCode];
            if (f.nKind == KIND_SYSCTL)
                ++m_mapControlCount[nCode];
            if (f.nKind != KIND_GET) {
                m_mapLastText[nCode] = f.strText;
                m_mapTexts[nCode].push_back(f.strText);
            }
            auto it = m_mapRefuse.find(nCode);
            // A positive count is used up, a negative one refuses for good, and 0 lets the request
            // through. With 2, the first two requests are refused and the third is served.
            if (it != m_mapRefuse.end() && it->second != 0) {
                bRefuse = true;
                if (it->second > 0)
                    --it->second;
            }
            bSilent = m_setSilent.count(nCode) != 0;
            bFail = m_setFail.count(nCode) != 0;
            bOverride = m_mapOverride.count(nCode) != 0;
            if (bOverride)
                strOverride = m_mapOverride[nCode];
        }
        // The scripts apply in this order: refuse, silence, fail, override. The first that matches
        // ends the request, so a scripted set leaves the documents unchanged, and a code both
        // silenced and failed stays silent.
        if (bRefuse) {
            Ack(1);
            return true;
        }
        Ack(0);
        if (bSilent)
            return true;
        if (bFail) {
            Reply(client, nCode | FAILURE_BYTE, {});
            return true;
        }
        if (bOverride) {
            Reply(client, nCode, strOverride);
            return true;
        }
        if (f.nKind == KIND_SYSCTL && nCode == 3010) {
            // The reply has to go first, since Reboot shuts down this client's socket as well.
            Reply(client, 3010, {});
            Reboot();
            return false;
        }
        if (f.nKind == KIND_SYSCTL && nCode == 3501) {
            TiXmlDocument doc;
            doc.Parse(f.strText.c_str(), nullptr, TIXML_ENCODING_UTF8);
            bool bOk = false;
            if (TiXmlElement* pRoot = doc.RootElement()) {
                std::lock_guard lock(m_mtx);
                TiXmlDocument disks;
                disks.Parse(m_mapDocs[3500].c_str(), nullptr, TIXML_ENCODING_UTF8);
                for (TiXmlElement* p = disks.RootElement() ? disks.RootElement()->FirstChildElement() : nullptr; p;
                     p = p->NextSiblingElement()) {
                    const char* pIndex = p->Attribute("DevIndex");
                    const char* pMark = p->Attribute("VerifyMark");
                    const char* pWantIndex = pRoot->Attribute("DevIndex");
                    const char* pWantMark = pRoot->Attribute("VerifyMark");
                    // Index and mark must both match the same disk. DevIndex 0 with VerifyMark 17
                    // sets Used of sda from 120 to 0; DevIndex 0 with 29 matches no disk and gets
                    // the failure code.
                    if (pIndex && pMark && pWantIndex && pWantMark && std::string(pIndex) == pWantIndex &&
                        std::string(pMark) == pWantMark) {
                        p->SetAttribute("Used", "0");
                        bOk = true;
                    }
                }
                if (bOk)
                    m_mapDocs[3500] = Printed(disks);
            }
            Reply(client, bOk ? 3501 : (3501 | FAILURE_BYTE), {});
            return true;
        }
        // A store of the page's settings (3025 comes as a control).
        if (f.nKind == KIND_SET || (f.nKind == KIND_SYSCTL && nCode == 3025)) {
            // ApplySet takes m_mtx itself, so it must not be held here.
            const bool bOk = ApplySet(nCode, f.strText);
            Reply(client, bOk ? nCode : (nCode | FAILURE_BYTE), {});
            return true;
        }
        std::string strDoc;
        {
            std::lock_guard lock(m_mtx);
            auto it = m_mapDocs.find(nCode);
            if (it != m_mapDocs.end())
                strDoc = it->second;
        }
        // A code without a document is answered with the failure bit and an empty text. Controls
        // with no handling of their own end up here as well.
        Reply(client, strDoc.empty() ? (nCode | FAILURE_BYTE) : nCode, strDoc);
        return true;
    }
    case KIND_RESTORE: {
        // ResetDocuments needs the lock held. Login data, scripts and counters are not touched.
        std::lock_guard lock(m_mtx);
        ResetDocuments();
        Ack(0);
        return true;
    }
    case KIND_REBOOT:
        Ack(0);
        Reboot();
        return false;
    case KIND_LOGOUT: return false;
    case KIND_UPGRADE_BEGIN:
    case KIND_CFG_PUT_BEGIN:
        // For a begin frame nCode carries the announced size in bytes, from 0 to 256 MiB. Firmware
        // and configuration uploads share one buffer per client, so a new begin discards an
        // unfinished upload.
        if (f.nCode < 0 || f.nCode > 256 * 1024 * 1024) {
            Ack(1);
            return true;
        }
        client.strUpload.clear();
        client.nUploadTotal = static_cast<size_t>(f.nCode);
        client.bFirmware = f.nKind == KIND_UPGRADE_BEGIN;
        Ack(0);
        return true;
    case KIND_UPGRADE_DATA:
    case KIND_CFG_PUT_DATA:
        client.strUpload += f.strText;
        bool bScripted;
        {
            std::lock_guard lock(m_mtx);
            bScripted = !m_vecProgressScript.empty();
        }
        if (client.bFirmware && client.nUploadTotal > 0 && !bScripted) {
            // Capped at 99 because 100 is sent at the end of a successful upgrade: 500 of 1000
            // bytes gives 50, and the full 1000 gives 99. Data frames get no acknowledgement. With
            // a progress script no percentages are sent here.
            const int nPercent = static_cast<int>(std::min<size_t>(99, client.strUpload.size() * 100 / client.nUploadTotal));
            client.Send({KIND_PROGRESS, 0, nPercent, {}});
        }
        return true;
    case KIND_UPGRADE_END: {
        Ack(0);
        bool bFail;
        std::vector<int> vecScript;
        int nStepMs = 0;
        {
            std::lock_guard lock(m_mtx);
            vecScript = m_vecProgressScript;
            nStepMs = m_nProgressStepMs;
            // An upgrade succeeds when it is not scripted to fail and exactly the announced number
            // of bytes, more than none, has arrived.
            bFail = m_bFailUpgrade || client.strUpload.size() != client.nUploadTotal || client.strUpload.empty();
            if (!bFail && !m_bKeepVersion) {
                ++m_nBuild;
                std::string strDoc = m_mapDocs[3000];
                // SoftwareVersion=" is 17 characters long, so the value starts at nPos + 17 and
                // ends before the next quote. The rest of the document stays as it is, and
                // m_nBuild moves along with it so that SoftwareVersion() agrees.
                const size_t nPos = strDoc.find("SoftwareVersion=\"");
                const size_t nEnd = strDoc.find('"', nPos + 17);
                strDoc.replace(nPos + 17, nEnd - nPos - 17, "V2.0." + std::to_string(m_nBuild));
                m_mapDocs[3000] = strDoc;
            }
        }
        if (bFail) {
            client.Send({KIND_STATUS, 0, 15, {}});
            return true;
        }
        // Works on the copies made above, so m_mtx is free during the pauses and other clients are
        // served. A script of 10, 50 makes the client see 10, 50, 100 and then status 14.
        for (int nPercent : vecScript) {
            client.Send({KIND_PROGRESS, 0, nPercent, {}});
            std::this_thread::sleep_for(std::chrono::milliseconds(nStepMs));
        }
        client.Send({KIND_PROGRESS, 0, 100, {}});
        client.Send({KIND_STATUS, 0, 14, {}});
        Reboot(); // the new firmware starts
        return false;
    }
    case KIND_CFG_PUT_END: {
        Ack(0);
        // The size is compared first, so a truncated or overlong file is not parsed. Status 14
        // reports success and 15 failure, as for the firmware, but no reboot follows.
        const bool bOk = client.strUpload.size() == client.nUploadTotal && ApplyConfigFile(client.strUpload);
        client.Send({KIND_STATUS, 0, bOk ? 14 : 15, {}});
        return true;
    }
    case KIND_CFG_GET: client.Send({KIND_CFG_DATA, f.nSeq, 0, ConfigFileText()}); return true;
    // Unknown kinds are ignored without an answer, and the connection stays open.
    default: return true;
    }
}

// Edits a parsed copy of the stored document and writes it back at the very end. A return of false
// at any point therefore leaves the stored settings as they were, even if part of the request had
// already been applied to the copy.
bool CZoltSim::ApplySet(int nSetCode, const std::string& strText)
{
    const int nGet = GetOfSet(nSetCode);
    if (!nGet)
        return false;
    TiXmlDocument in;
    in.Parse(strText.c_str(), nullptr, TIXML_ENCODING_UTF8);
    TiXmlElement* pIn = in.RootElement();
    if (in.Error() || !pIn)
        return false;
    std::lock_guard lock(m_mtx);
    TiXmlDocument doc;
    doc.Parse(m_mapDocs[nGet].c_str(), nullptr, TIXML_ENCODING_UTF8);
    TiXmlElement* pDoc = doc.RootElement();
    if (!pDoc)
        return false;
    if (nSetCode == 2530) { // one account: 1 add, 2 delete, 3 change
        TiXmlElement* pAcc = pIn->FirstChildElement();
        const char* pName = pAcc ? pAcc->Attribute("Username") : nullptr;
        const char* pOp = pAcc ? pAcc->Attribute("OperationType") : nullptr;
        if (!pName || !pOp || !*pName)
            return false;
        TiXmlElement* pFound = nullptr;
        for (TiXmlElement* p = pDoc->FirstChildElement(); p; p = p->NextSiblingElement())
            if (p->Attribute("Username") && std::string(p->Attribute("Username")) == pName)
                pFound = p;
        const int nOp = std::atoi(pOp);
        // An add needs a name that is not there yet; a delete or change needs one that is. Other
        // numbers are refused, and so is text that is no number, which atoi turns into 0.
        if ((nOp == 1 && pFound) || (nOp != 1 && !pFound) || nOp < 1 || nOp > 3)
            return false;
        if (nOp == 2) {
            pDoc->RemoveChild(pFound);
        } else {
            // A change replaces the whole account with the request's attributes, so one that the
            // request omits is gone afterwards. OperationType is an instruction and is not stored.
            // TinyXML inserts a copy, so the local element may go out of scope.
            TiXmlElement acc("Account");
            for (const TiXmlAttribute* a = pAcc->FirstAttribute(); a; a = a->Next())
                if (std::string(a->Name()) != "OperationType")
                    acc.SetAttribute(a->Name(), a->Value());
            if (pFound)
                pDoc->ReplaceChild(pFound, acc);
            else
                pDoc->InsertEndChild(acc);
        }
    } else if (nSetCode == 3601) { // one channel's plan by ID
        for (TiXmlElement* pDetail = pIn->FirstChildElement(); pDetail; pDetail = pDetail->NextSiblingElement()) {
            const char* pId = pDetail->Attribute("ID");
            const char* pPlan = pDetail->Attribute("Schedule");
            if (!pId || !pPlan)
                return false;
            bool bFound = false;
            for (TiXmlElement* p = pDoc->FirstChildElement(); p; p = p->NextSiblingElement())
                if (p->Attribute("ID") && std::string(p->Attribute("ID")) == pId) {
                    p->SetAttribute("Schedule", pPlan);
                    bFound = true;
                }
            // One unknown ID refuses the whole request, including the channels before it.
            if (!bFound)
                return false;
        }
    } else {
        // The root's attributes, and those of each child element of the same name.
        if (pIn->ValueStr() != pDoc->ValueStr() && nSetCode != 3025)
            return false;
        // Attributes are merged: a GeneralConfig that carries just Language="1" changes the
        // language and keeps Transparency and the others.
        for (const TiXmlAttribute* a = pIn->FirstAttribute(); a; a = a->Next())
            pDoc->SetAttribute(a->Name(), a->Value());
        for (TiXmlElement* pChild = pIn->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement()) {
            // Matched by name to the first such child. A child that the document does not have
            // makes the set fail; this way cannot add elements.
            TiXmlElement* pMine = pDoc->FirstChildElement(pChild->ValueStr());
            if (!pMine)
                return false;
            for (const TiXmlAttribute* a = pChild->FirstAttribute(); a; a = a->Next())
                pMine->SetAttribute(a->Name(), a->Value());
        }
    }
    m_mapDocs[nGet] = Printed(doc);
    return true;
}

// Writes one Config element per settings page, with the get code in Code and the page's root
// inside. ApplyConfigFile reads this same layout back.
std::string CZoltSim::ConfigFileText()
{
    std::lock_guard lock(m_mtx);
    TiXmlDocument file;
    file.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement root("RecorderConfig");
    for (const auto& [nCode, strDoc] : m_mapDocs) {
        if (nCode == 3000 || nCode == 3500 || nCode == 3005)
            continue; // what the recorder is, not what it is set to
        TiXmlDocument doc;
        doc.Parse(strDoc.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (!doc.RootElement())
            continue;
        TiXmlElement page("Config");
        page.SetAttribute("Code", nCode);
        page.InsertEndChild(*doc.RootElement());
        root.InsertEndChild(page);
    }
    file.InsertEndChild(root);
    return Printed(file);
}

// Takes the file whole or not at all: pages are collected in mapNew, and one with a missing or
// unknown code or no content rejects the file before a document changes. Pages that the file
// leaves out keep their settings, and if a code occurs twice the last one counts.
bool CZoltSim::ApplyConfigFile(const std::string& strText)
{
    TiXmlDocument file;
    file.Parse(strText.c_str(), nullptr, TIXML_ENCODING_UTF8);
    TiXmlElement* pRoot = file.RootElement();
    if (file.Error() || !pRoot || pRoot->ValueStr() != "RecorderConfig")
        return false;
    std::map<int, std::string> mapNew;
    for (TiXmlElement* p = pRoot->FirstChildElement("Config"); p; p = p->NextSiblingElement("Config")) {
        int nCode = 0;
        if (p->QueryIntAttribute("Code", &nCode) != TIXML_SUCCESS || !SetOfGet().count(nCode) || !p->FirstChildElement())
            return false;
        mapNew[nCode] = Printed(*p->FirstChildElement());
    }
    std::lock_guard lock(m_mtx);
    for (auto& [nCode, strDoc] : mapNew)
        m_mapDocs[nCode] = strDoc;
    return true;
}

// Takes m_mtx, so callers must have released it, and must send their last answers beforehand.
// Documents, scripts and counters survive; only connections are cut, and new ones are dropped for
// m_nRebootMs.
void CZoltSim::Reboot()
{
    std::lock_guard lock(m_mtx);
    ++m_nReboots;
    m_tAwayUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nRebootMs);
    for (auto& p : m_lstClients)
        p->Cut();
}

// Rebuilds the documents so that the account page shows the new login; stored settings are lost
// with it. Clients already logged in stay so.
void CZoltSim::SetCredentials(const std::string& strUser, const std::string& strPassword)
{
    std::lock_guard lock(m_mtx);
    m_strUser = strUser;
    m_strPassword = strPassword;
    ResetDocuments();
}

// The text is later sent to clients as given, even if it is no number. The flags get one '1' per
// channel up to 4096, while the documents stop at 64: "100" gives 100 flags and 64 channels. Call
// SetChannelFlags afterwards, as this overwrites them.
void CZoltSim::SetChannelCountText(const std::string& strText)
{
    std::lock_guard lock(m_mtx);
    m_strChannelCount = strText;
    const int n = std::clamp(std::atoi(strText.c_str()), 0, 4096);
    m_strChannelFlags = std::string(static_cast<size_t>(n), '1');
    ResetDocuments();
}

void CZoltSim::SetChannelFlags(const std::string& strFlags)
{
    std::lock_guard lock(m_mtx);
    m_strChannelFlags = strFlags;
}

void CZoltSim::SetSendChannelEvents(bool bSend)
{
    std::lock_guard lock(m_mtx);
    m_bChannelEvents = bSend;
}

// nTimes is the number of refusals; a negative value refuses until ClearScripts, and 0 lifts the
// refusal.
void CZoltSim::RefuseCode(int nCode, int nTimes)
{
    std::lock_guard lock(m_mtx);
    m_mapRefuse[nCode] = nTimes;
}

// The request is still acknowledged; what stays out is the reply.
void CZoltSim::SilenceCode(int nCode)
{
    std::lock_guard lock(m_mtx);
    m_setSilent.insert(nCode);
}

void CZoltSim::FailCode(int nCode)
{
    std::lock_guard lock(m_mtx);
    m_setFail.insert(nCode);
}

void CZoltSim::OverrideReply(int nCode, const std::string& strText)
{
    std::lock_guard lock(m_mtx);
    m_mapOverride[nCode] = strText;
}

// Leaves the progress script, the kept version, the reboot time and the counters as they are.
void CZoltSim::ClearScripts()
{
    std::lock_guard lock(m_mtx);
    m_mapRefuse.clear();
    m_setSilent.clear();
    m_setFail.clear();
    m_mapOverride.clear();
    m_bRefuseLogins = false;
    m_bFailUpgrade = false;
}

void CZoltSim::RefuseLogins(bool bRefuse)
{
    std::lock_guard lock(m_mtx);
    m_bRefuseLogins = bRefuse;
}

void CZoltSim::FailUpgrade(bool bFail)
{
    std::lock_guard lock(m_mtx);
    m_bFailUpgrade = bFail;
}

// Takes effect at the next Reboot; a pause already running keeps its end time.
void CZoltSim::SetRebootMs(int nMs)
{
    std::lock_guard lock(m_mtx);
    m_nRebootMs = nMs;
}

// Sends from a copy of the list, so a slow client does not hold m_mtx. The shared pointers keep
// clients that leave meanwhile valid, and Send to them just fails. Clients that have not logged in
// are left out.
void CZoltSim::SendStatus(int nType, const std::string& strText)
{
    std::vector<std::shared_ptr<SClient>> lst;
    {
        std::lock_guard lock(m_mtx);
        lst = m_lstClients;
    }
    for (auto& p : lst)
        if (p->bLoggedIn)
            p->Send({pondel::KIND_STATUS, 0, nType, strText});
}

std::string CZoltSim::Document(int nGetCode)
{
    std::lock_guard lock(m_mtx);
    auto it = m_mapDocs.find(nGetCode);
    return it == m_mapDocs.end() ? std::string() : it->second;
}

// Texts of sets and controls in order of arrival; a get adds none. For a code not yet seen,
// operator[] creates an empty entry, so even this reader changes the map and needs the lock.
std::vector<std::string> CZoltSim::Texts(int nCode)
{
    std::lock_guard lock(m_mtx);
    return m_mapTexts[nCode];
}

// An empty list goes back to percentages worked out from the bytes received.
void CZoltSim::SetUpgradeProgressScript(std::vector<int> vecPercent, int nStepMs)
{
    std::lock_guard lock(m_mtx);
    m_vecProgressScript = std::move(vecPercent);
    m_nProgressStepMs = nStepMs;
}

void CZoltSim::KeepVersionOnUpgrade(bool bKeep)
{
    std::lock_guard lock(m_mtx);
    m_bKeepVersion = bKeep;
}

std::string CZoltSim::LastText(int nCode)
{
    std::lock_guard lock(m_mtx);
    return m_mapLastText[nCode];
}

// Counts gets, sets and controls of the code together; ControlCount counts the controls alone.
int CZoltSim::RequestCount(int nCode)
{
    std::lock_guard lock(m_mtx);
    return m_mapCount[nCode];
}

int CZoltSim::ControlCount(int nCode)
{
    std::lock_guard lock(m_mtx);
    return m_mapControlCount[nCode];
}

int CZoltSim::LoginCount()
{
    std::lock_guard lock(m_mtx);
    return m_nLogins;
}

// Includes connections that have not logged in yet. After a cut, a client is counted until its own
// thread has removed it.
int CZoltSim::SessionCount()
{
    std::lock_guard lock(m_mtx);
    return static_cast<int>(m_lstClients.size());
}

int CZoltSim::RebootCount()
{
    std::lock_guard lock(m_mtx);
    return m_nReboots;
}

// Built from m_nBuild and not read from document 3000, so an override of that reply does not show
// here.
std::string CZoltSim::SoftwareVersion()
{
    std::lock_guard lock(m_mtx);
    return "V2.0." + std::to_string(m_nBuild);
}
