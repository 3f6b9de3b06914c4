// The cloud client against cloudsim over TLS: the request bytes the service
// expects, the reading rules of the reply, and the refusals.
#include "CloudTestSupport.h"

#include "platform/CloudClient.h"
#include "shell/ConnectStatus.h"
#include "support/PumpUntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// The tabs and blanks before the line end are part of the expected text. The requests are compared
// byte for byte, so tidying this string breaks the tests.
const std::string CT = "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\t\t\t\t\t   \r\n";

// The length goes in as the size of the buffer and comes back as the size of the reply. The body
// is emptied on failure, so a test cannot read the reply of an earlier call. The port comes from
// the settings on each call, so a change of settings takes effect with the next login.
int Login(const std::string& strUser, const std::string& strPass, std::string& strBody, const char* pszHost = "localhost")
{
    std::unique_ptr<char[]> p(new char[CLOUD_RECV_AREA]);
    unsigned n = CLOUD_RECV_AREA;
    const int nCode = CloudLogin(pszHost, static_cast<unsigned short>(GetCloudSettings().nPort), strUser.c_str(),
                                 strPass.c_str(), p.get(), &n);
    strBody.assign(p.get(), nCode == 0 ? n : 0);
    return nCode;
}

// Runs one bare exchange without the login around it. The buffer is one byte larger than the
// capacity passed on, and pLen starts at that capacity, so a length of 0 afterwards shows that the
// exchange itself cleared it.
int Exchange(const std::string& strRequest, unsigned nCapacity, unsigned* pLen, const char* pszHost = "localhost")
{
    std::unique_ptr<char[]> p(new char[nCapacity + 1]);
    *pLen = nCapacity;
    char szCookie[CLOUD_COOKIE_SIZE] = {};
    return CloudHttpExchange(pszHost, static_cast<unsigned short>(GetCloudSettings().nPort), strRequest.data(),
                             static_cast<int>(strRequest.size()), p.get(), pLen, szCookie);
}

using CloudClientTest = CloudSimTest;

// A login is two requests: the challenge, whose reply brings the cookie, and the login that sends
// this cookie back with the encoded payload.
TEST_F(CloudClientTest, LoginRequestsCarryTheServicesBytes)
{
    SCloudSimOptions opt = DefaultOptions();
    opt.strUser = "op<&1"; // escaped in the payload, read back by the service
    opt.vecEntries = {"<DevID>C1</DevID><devip>1.2.3.4</devip>"};
    StartSim(opt);
    std::string strBody;
    ASSERT_EQ(Login("op<&1", m_strDigest, strBody), 0);
    EXPECT_NE(strBody.find("<DevID>C1</DevID>"), std::string::npos);
    EXPECT_EQ(GetCloudSessionKey(), std::string(32, '\x5a'));

    const auto challenge = RequestsTo("/comm/getrand.php");
    ASSERT_EQ(challenge.size(), 1u);
    const std::string strPort = std::to_string(m_pSim->Port());
    // Some header lines end in a bare line feed and others in the full pair, and the Host line
    // carries the port. The comparison holds all of this fixed.
    EXPECT_EQ(challenge[0].strRaw, "POST /comm/getrand.php HTTP/1.0\r\nAccept-Language: zh-cn\nAccept: */*;\r\n" + CT +
                                       "User-Agent: vexil/dev\nHost: localhost:" + strPort +
                                       "\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\n\r\n");
    const auto login = RequestsTo("/client/login.php");
    ASSERT_EQ(login.size(), 1u);
    const std::string& raw = login[0].strRaw;
    // Unlike the challenge, this Host line has no port and a Cookie line follows. The comparison
    // stops at the start of the payload, which is checked separately below.
    const std::string strHead = "POST /client/login.php HTTP/1.0\r\nAccept-Language: zh-cn\nAccept: */*;\r\n" + CT +
                                "User-Agent: vexil/dev\nHost: localhost\r\nContent-Length: " +
                                std::to_string(login[0].strBody.size()) +
                                "\r\nConnection: Keep-Alive\r\nCookie: PHPSESSID=s1\r\n\r\nauthcode=";
    EXPECT_EQ(raw.substr(0, strHead.size()), strHead);
    // "+" travels as "%2B"; "/" and "=" stay.
    EXPECT_EQ(login[0].strBody.find('+'), std::string::npos);
    // The simulator's form map holds the decoded value, while strBody is the text as it was sent.
    // Equal numbers of plus signs and of %2B show that the escapes were read back as plus signs; a
    // bare plus in a form would be read as a blank.
    const std::string& strAuth = login[0].mapForm.at("authcode");
    size_t nPlus = 0, nEscaped = 0;
    for (char c : strAuth)
        nPlus += c == '+';
    for (size_t n = login[0].strBody.find("%2B"); n != std::string::npos; n = login[0].strBody.find("%2B", n + 1))
        ++nEscaped;
    EXPECT_EQ(nPlus, nEscaped);
    // The stored cookie keeps its leading blank, so code that builds a Cookie line from it must
    // not add another.
    EXPECT_EQ(GetCloudCookie(), " PHPSESSID=s1");
    // No credential in clear in any request.
    for (const SCloudSimRequest& r : m_pSim->Requests())
        EXPECT_EQ(r.strRaw.find(m_strDigest), std::string::npos);
}

TEST_F(CloudClientTest, DeviceRenameReportAndStatisticBytes)
{
    SCloudSimOptions opt = DefaultOptions();
    // The id is written here with XML escapes, while the request below carries the same id
    // percent-encoded. The entry is found if both come back to "dev 1&x=2".
    opt.vecEntries = {"<DevID>dev 1&amp;x=2</DevID><devip>1.2.3.4</devip>"};
    StartSim(opt);
    const std::string strPort = std::to_string(m_pSim->Port());
    {
        std::unique_ptr<char[]> p(new char[20480]);
        unsigned n = 20480;
        ASSERT_EQ(CloudGetDevInfo("localhost", static_cast<unsigned short>(m_pSim->Port()), "dev 1&x=2", "u",
                                  "p&q=1", p.get(), &n),
                  0);
        EXPECT_NE(std::string(p.get(), n).find("<err>"), std::string::npos); // the service read the id as sent
        // The separators inside the values are encoded, so the & and = of the id and the password
        // cannot be taken for borders between fields.
        const std::string strBody = "devid=dev%201%26x%3D2&devuser=u&devpass=p%26q%3D1";
        EXPECT_EQ(RequestsTo("/client/getdevinfo.php").at(0).strRaw,
                  "POST /client/getdevinfo.php HTTP/1.0\r\nAccept-Language: zh-cn\nAccept: */*;\r\n" + CT +
                      "User-Agent: vexil/dev\nHost: localhost:" + strPort + "\r\nContent-Length: " +
                      std::to_string(strBody.size()) + "\r\nConnection: Keep-Alive\r\n\r\n" + strBody);
    }
    EXPECT_EQ(CloudPostReport("D&1", 5, 2), 0);
    // The length of 31 counts the encoded body: 11 for "devid=D%261" and 10 for each of the two
    // other fields with its &. Counting the id unencoded would give 29 and cut the body short.
    EXPECT_EQ(RequestsTo("/report/postreport.php").at(0).strRaw,
              "POST /report/postreport.php HTTP/1.1\r\nx-requested-with:XMLHttpRequest\r\nAccept-Language: zh-cn\r\n"
              "Referer: http://localhost/\r\nAccept: */*\r\n" +
                  CT + "User-Agent: Mozilla/4.0\r\nHost: localhost\r\nContent-Length:31\r\n\r\n"
                       "devid=D%261&constat=5&p2ptype=2");
    EXPECT_EQ(CloudPostPhonePv(), 0);
    EXPECT_EQ(RequestsTo("/report/postphonepv.php").at(0).strRaw,
              "POST /report/postphonepv.php HTTP/1.1\r\nx-requested-with: XMLHttpRequest\r\nAccept-Language: zh-cn\r\n"
              "Referer: http://localhost/\r\nAccept: */*\r\n" +
                  CT + "User-Agent: Mozilla/4.0\r\nHost: localhost\r\nContent-Length: 6\r\n\r\ntype=3");

    // A rename rides on the login's cookie and sends no device password.
    std::string strBody;
    // The rename needs this login first, because it takes its Cookie line from the session the
    // login has stored.
    ASSERT_EQ(Login("op+1", m_strDigest, strBody), 0);
    // The password "devpass" is passed in, but the expected body below ends with an empty p field.
    EXPECT_EQ(CloudSetDevName("D1", "Hall & door", "admin", "devpass", 0), 0);
    EXPECT_EQ(m_pSim->Names().at("D1"), "Hall & door");
    const SCloudSimRequest rename = RequestsTo("/client/setdevname.php").at(0);
    const std::string strRenameBody = "devid=D1&devname=Hall%20%26%20door&u=admin&p=";
    // The rename has its own set of header lines, with another order and without the trailing tabs
    // of CT, so it is spelled out in full here.
    EXPECT_EQ(rename.strRaw, "POST /client/setdevname.php HTTP/1.0\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                             "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
                             "User-Agent: kelvaro/v1.1\r\nHost: localhost\r\nConnection:Keep-Alive\r\n"
                             "Cookie: PHPSESSID=s1\r\nContent-Length:" +
                                 std::to_string(strRenameBody.size()) + "\r\n\r\n" + strRenameBody);
}

TEST_F(CloudClientTest, PayloadLimitAndLoginRefusals)
{
    std::unique_ptr<char[]> out(new char[CLOUD_ENCODED_SIZE]);
    const std::string strMax(6826, 'a');
    // 6826 bytes fill 2276 groups of three, the last one padded, and 2276 * 4 = 9104 characters.
    // 6827 bytes would also come to 9104, so the limit is a rule on the input length and does not
    // show in the encoded size.
    EXPECT_EQ(EncodeLoginPayload(reinterpret_cast<const unsigned char*>(strMax.data()), 6826, "c", out.get()), 9104);
    const std::string strOver(6827, 'a');
    EXPECT_EQ(EncodeLoginPayload(reinterpret_cast<const unsigned char*>(strOver.data()), 6827, "c", out.get()),
              CLOUD_PAYLOAD_TOO_LONG);
    // A refused payload leaves an empty string in the buffer, so nothing of the call before can be
    // sent.
    EXPECT_EQ(out[0], 0);

    std::string strBody;
    // A payload that cannot be encoded: nothing is sent with an empty authcode.
    EXPECT_EQ(Login(std::string(6800, 'u'), m_strDigest, strBody), CLOUD_PAYLOAD_TOO_LONG);
    EXPECT_TRUE(RequestsTo("/client/login.php").empty());
    // A wrong password is the service's refusal, delivered as its reply.
    ASSERT_EQ(Login("op+1", "WRONG", strBody), 0);
    EXPECT_NE(strBody.find("<err>-1</err>"), std::string::npos);
    EXPECT_EQ(Login("", m_strDigest, strBody), CLOUD_NO_USER);

    // No key text: no login at all.
    m_pSim->ClearRequests();
    CCloudSettings s = m_settings;
    s.strLoginKey.clear();
    SetCloudSettings(s);
    EXPECT_EQ(Login("op+1", m_strDigest, strBody), CLOUD_NO_LOGIN_KEY);
    // The list was cleared just before, so an empty one shows that the missing key is noticed
    // before even the challenge goes out.
    EXPECT_TRUE(m_pSim->Requests().empty());
    char key[129];
    // The result is the key's length, or a negative code: -3 without a key text in the settings,
    // -2 for a null challenge. A full key has 128 characters, so the buffer of 129 leaves room for
    // the terminator.
    EXPECT_EQ(BuildLoginKey("c", key, sizeof key), -3);
    SetCloudSettings(m_settings);
    EXPECT_EQ(BuildLoginKey("c", key, sizeof key), 128);
    EXPECT_EQ(BuildLoginKey(nullptr, key, sizeof key), -2);

    // The challenge's cookie: missing, or one that would break the header.
    m_pSim->SetChallengeCookie(false);
    EXPECT_EQ(Login("op+1", m_strDigest, strBody), CLOUD_NO_COOKIE);
    m_pSim->SetChallengeCookie(true);
    // The raw reply has a proper status and a readable rnd value, so the cookie of 1100 characters
    // is what makes the login fail.
    m_pSim->SetRawReply("HTTP/1.1 200 OK\r\nSet-Cookie: " + std::string(1100, 'c') + "\r\n\r\n<xml><rnd>1</rnd></xml>");
    EXPECT_EQ(Login("op+1", m_strDigest, strBody), CLOUD_NO_COOKIE);
}

TEST_F(CloudClientTest, ReplyReadingRules)
{
    const std::string strRequest = "POST /x HTTP/1.0\r\nContent-Length: 0\r\n\r\n";
    const std::string strBody = "<xml><a>" + std::string(100, 'x') + "</a></xml>";
    const unsigned nLen = static_cast<unsigned>(strBody.size());
    unsigned n = 0;
    m_pSim->SetRawReply("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n" + strBody);
    // A capacity equal to the body's length is refused and one byte more is enough. The length
    // handed back counts the body without that extra byte.
    EXPECT_EQ(Exchange(strRequest, nLen, &n), CLOUD_BODY_TOO_LONG);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Exchange(strRequest, nLen + 1, &n), 0);
    EXPECT_EQ(n, nLen);

    // The bodies contain an err value of 0 where they have one at all, so a reader that looked
    // just for this value would take a broken reply for a success.
    struct {
        const char* pszWhy;
        std::string strRaw;
        int nCode;
    } cases[] = {
        {"no closing tag, the server closes", "HTTP/1.1 200 OK\r\n\r\n<xml><err>0</err>", CLOUD_BAD_REPLY},
        {"an error status", "HTTP/1.1 500 Internal Server Error\r\n\r\n<xml><err>0</err></xml>", CLOUD_BAD_REPLY},
        {"no header and body split", "<xml><err>0</err></xml>", CLOUD_BAD_REPLY},
        {"not HTTP", "SSH-2.0\r\n\r\n<xml></xml>", CLOUD_BAD_REPLY},
    };
    for (const auto& c : cases) {
        m_pSim->SetRawReply(c.strRaw);
        EXPECT_EQ(Exchange(strRequest, 1024, &n), c.nCode) << c.pszWhy;
        // The length must be 0 on failure too, so a caller that uses it without looking at the
        // code gets no bytes.
        EXPECT_EQ(n, 0u) << c.pszWhy;
    }
    // A failed exchange is never a success of the requests above it.
    m_pSim->SetRawReply("HTTP/1.1 503 Busy\r\n\r\n<xml><err>0</err><ret>0</ret></xml>");
    // The body claims success in both fields, but the status decides. The report hands on the code
    // of the exchange, while the rename turns the failure into its own CLOUD_RENAME_FAILED.
    EXPECT_EQ(CloudPostReport("D1", 1, 1), CLOUD_BAD_REPLY);
    EXPECT_EQ(CloudSetDevName("D1", "n", "u", "p", 0), CLOUD_RENAME_FAILED);

    m_pSim->SetRawReply("");
    m_pSim->SetSilent(true);
    CCloudSettings s = m_settings;
    // The simulator takes the request but does not reply, so the exchange runs into this wait; 300
    // ms keep the test short.
    s.nWaitMs = 300;
    SetCloudSettings(s);
    EXPECT_EQ(Exchange(strRequest, 1024, &n), CLOUD_NO_REPLY);
    m_pSim->SetSilent(false);

    // Nobody listening.
    s.nPort = 1;
    SetCloudSettings(s);
    EXPECT_EQ(CloudPostReport("D1", 1, 1), CLOUD_NO_CONNECT);
    // Names under .invalid are reserved and do not resolve, so this fails at the lookup, before
    // the port matters.
    EXPECT_EQ(Exchange(strRequest, 1024, &n, "no-such-host.invalid"), CLOUD_NO_HOST);
}

// Starts with an exchange that works, so the refusals after it come from the one setting that was
// changed and not from the connection.
TEST_F(CloudClientTest, CertificateAndHostAreChecked)
{
    unsigned n = 0;
    const std::string strRequest = "POST /report/postphonepv.php HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(Exchange(strRequest, 1024, &n, "127.0.0.1"), 0); // the address is in the certificate
    // Another authority's certificate.
    ASSERT_TRUE(MakeCertificate(m_dir, "other", "DNS:localhost"));
    CCloudSettings s = m_settings;
    s.strCaFile = m_dir.File("other.pem");
    SetCloudSettings(s);
    EXPECT_EQ(Exchange(strRequest, 1024, &n), CLOUD_CERT_REFUSED);
    // The system's store does not know the simulator's certificate.
    s.strCaFile.clear();
    SetCloudSettings(s);
    EXPECT_EQ(Exchange(strRequest, 1024, &n), CLOUD_CERT_REFUSED);
    // The right authority, the wrong name.
    ASSERT_TRUE(MakeCertificate(m_dir, "named", "DNS:elsewhere.test"));
    SCloudSimOptions opt = DefaultOptions();
    // The same new certificate is served by the simulator and set as the client's authority, so
    // the chain holds and the host name is the one thing left to refuse.
    opt.strCertFile = m_dir.File("named.pem");
    opt.strKeyFile = m_dir.File("named.key");
    StartSim(opt);
    s = m_settings;
    s.strCaFile = m_dir.File("named.pem");
    SetCloudSettings(s);
    EXPECT_EQ(Exchange(strRequest, 1024, &n), CLOUD_CERT_REFUSED);
    std::string strBody;
    // The login hands on the certificate code as it is, so a refusal can be told from a wrong
    // password or a missing host.
    EXPECT_EQ(Login("op+1", m_strDigest, strBody), CLOUD_CERT_REFUSED);
}

TEST(CloudEncoding, Helpers)
{
    char out[64];
    // The first two bytes bring out the characters + and /, and the zero byte shows that the given
    // length counts, not a terminator. Four bytes make one full group and one padded with two
    // equals signs, 8 characters in all.
    const unsigned char data[] = {0xfb, 0xff, 0x00, 'a'};
    EXPECT_EQ(EncodeBase64(data, out, 4), 8);
    EXPECT_STREQ(out, "+/8AYQ==");
    std::string s = "a+b++c";
    // Two plus signs in a row are both replaced, and the search goes on behind the inserted text.
    ReplaceAll(s, "+", "%2B");
    EXPECT_EQ(s, "a%2Bb%2B%2Bc");
    // Letters and ~ . - _ stay as they are; the other bytes become % and two capital hex digits. A
    // byte above 127 is encoded singly, without regard to a character set.
    EXPECT_EQ(PercentEncode("A z~.-_&=+/%\xe4"), "A%20z~.-_%26%3D%2B%2F%25%E4");
    EXPECT_EQ(XmlEscape("<a&'\">"), "&lt;a&amp;&apos;&quot;&gt;");
    char md5[33];
    Md5LowerHex(reinterpret_cast<const unsigned char*>("abc"), 3, md5);
    EXPECT_STREQ(md5, "900150983cd24fb0d6963f7d28e17f72");
}

// A report host that takes the connection and then says nothing: the report
// worker's exchange would wait for it for the whole wait (here 30 s); the
// close stops the worker at once all the same.
TEST_F(CloudClientTest, StoppingTheReportWorkerBreaksOffAReportToASilentHost)
{
    const int fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one, and getsockname reads it back for the
    // settings below.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fdListen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fdListen, 4), 0);
    socklen_t nLen = sizeof a;
    getsockname(fdListen, reinterpret_cast<sockaddr*>(&a), &nLen);
    std::atomic<int> nAccepted{0};
    std::atomic<bool> bEnd{false};
    // Accepts connections and keeps them open without sending a byte. Closing one early would end
    // the client's handshake by itself, and the test would prove nothing about Stop. The poll of
    // 50 ms lets the thread notice bEnd.
    std::thread silent([&] {
        std::vector<int> vecFds;
        while (!bEnd) {
            pollfd p{fdListen, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                vecFds.push_back(accept(fdListen, nullptr, nullptr));
                ++nAccepted;
            }
        }
        for (int fd : vecFds)
            close(fd);
    });
    CCloudSettings s = m_settings;
    s.strReportHost = "127.0.0.1";
    s.nPort = ntohs(a.sin_port);
    s.nWaitMs = 30000;
    SetCloudSettings(s);
    {
        // The list is shared with the reporter's worker, so it is filled under its lock, before
        // the worker starts.
        std::lock_guard lock(g_csConnectStatus);
        auto p = std::make_unique<_CONNECT_STATUS>();
        p->DevId = "1001";
        p->nStatus = 3;
        g_lstConnectStatus.push_back(std::move(p));
    }
    // Written by the worker and read by the test, hence atomic. It is declared before the
    // reporter, so it still exists when the reporter is destroyed.
    std::atomic<int> nCode{-100};
    CConnectStatusReporter reporter(
        [&](const _CONNECT_STATUS& item) { nCode = CloudPostReport(item.DevId.c_str(), item.nStatus, 0); });
    reporter.Start();
    // The accepted connection shows that the worker is inside its report, so Stop has a running
    // exchange to break off.
    ASSERT_TRUE(PumpUntil([&] { return nAccepted.load() == 1; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // inside the TLS handshake
    const auto t0 = std::chrono::steady_clock::now();
    reporter.Stop();
    const auto nMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The limit is far below the wait of 30000 ms, so a stop that sat out the wait would fail,
    // while a slow machine still has room.
    EXPECT_LT(nMs, 5000) << "the stop waited for the silent host";
    EXPECT_NE(nCode.load(), CLOUD_OK);
    // The thread is told to end and joined before the listening socket is closed, because it polls
    // that socket until then.
    bEnd = true;
    silent.join();
    close(fdListen);
    SetCloudSettings(m_settings);
}

} // namespace
