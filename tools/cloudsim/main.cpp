// cloudsim: the cloud service and its alarm server on 127.0.0.1, for trying
// a cloud login by hand (platform/README.md).
//
//   cloudsim --cert C --key K --login-key TEXT --user U --password P
//            [--port N] [--alarm-port N] [--p2p-port N]
//            [--device "<DevID>..</DevID>..."]... [--p2p DEVID=HOST:PORT[,CHANNELS]]...
//
// Commands on stdin: "notice DEVID TYPE [TEXT]" (TEXT: "\n" for line
// breaks), "quit".
#include "tools/alarmsim/CAlarmSim.h"
#include "tools/cloudsim/CCloudSim.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <iostream>
#include <sstream>

namespace {
// Runs MD5 over the text and writes the digest as uppercase hex, high half of a byte first: 0x3F
// becomes "3F", so the 16 bytes give 32 characters.
std::string Md5Upper(const std::string& s)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    static const char* HEX = "0123456789ABCDEF";
    std::string r;
    for (unsigned i = 0; i < n; ++i) {
        r += HEX[d[i] >> 4];
        r += HEX[d[i] & 15];
    }
    return r;
}
} // namespace

int main(int argc, char** argv)
{
    SCloudSimOptions opt;
    SAlarmSimOptions alarm;
    // Options are read as name and value pairs, so i moves by two; a last word without a value
    // after it ends the loop unread.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--cert")
            opt.strCertFile = v;
        else if (a == "--key")
            opt.strKeyFile = v;
        else if (a == "--login-key")
            opt.strLoginKey = v;
        else if (a == "--user")
            opt.strUser = alarm.strUser = v;
        else if (a == "--password")
            opt.strPasswordDigest = Md5Upper(v);
        else if (a == "--port")
            opt.nPort = std::stoi(v);
        else if (a == "--alarm-port")
            alarm.nPort = std::stoi(v);
        else if (a == "--p2p-port")
            opt.nP2pPort = std::stoi(v);
        else if (a == "--device")
            opt.vecEntries.push_back(v);
        else if (a == "--p2p" && v.find('=') != std::string::npos) {
            // The text after the first "=" is the target. Its comma becomes a space, so
            // "X1=host:9000,4" is stored under X1 as "host:9000 4".
            std::string strTarget = v.substr(v.find('=') + 1);
            if (const size_t n = strTarget.find(','); n != std::string::npos)
                strTarget[n] = ' ';
            opt.mapP2pTargets[v.substr(0, v.find('='))] = strTarget;
        }
        else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }
    unsigned char key[32];
    RAND_bytes(key, sizeof key);
    // Both servers get the same random key, new for this run. The length is passed explicitly
    // because a zero byte in the key would otherwise cut the string short.
    opt.strAlarmKey = alarm.strKey = std::string(reinterpret_cast<char*>(key), sizeof key);
    CCloudSim cloud(opt);
    CAlarmSim server(alarm);
    std::string strError;
    // The alarm server is started after the cloud and not tried if that fails, so strError holds
    // the message of the one that failed.
    if (!cloud.Start(&strError) || !server.Start(&strError)) {
        std::cerr << "cloudsim: " << strError << "\n";
        return 1;
    }
    std::cout << "cloudsim: https on 127.0.0.1:" << cloud.Port() << ", alarm server on udp 127.0.0.1:"
              << server.Port() << ", P2P server on tcp 127.0.0.1:" << cloud.P2pPort() << std::endl;
    std::string strLine;
    // End of input leaves the loop as "quit" does.
    while (std::getline(std::cin, strLine)) {
        std::istringstream in(strLine);
        std::string strCmd;
        in >> strCmd;
        if (strCmd == "quit")
            break;
        if (strCmd == "notice") {
            uint64_t nId = 0;
            int nType = 0;
            std::string strText;
            in >> nId >> nType;
            // The stream stopped right after the type, so the rest of the line still begins with
            // the separating space, which is dropped below. Further spaces belong to the text.
            std::getline(in, strText);
            if (!strText.empty() && strText[0] == ' ')
                strText.erase(0, 1);
            // Turns a typed backslash and n into a real line break. The search goes on two
            // characters later, behind the CR LF just written.
            for (size_t n = strText.find("\\n"); n != std::string::npos; n = strText.find("\\n", n + 2))
                strText.replace(n, 2, "\r\n");
            std::cout << (server.SendNotice(nId, nType, strText) ? "sent" : "no client") << std::endl;
        }
    }
    return 0;
}
