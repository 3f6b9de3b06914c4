/*
 * Runs each test against a cloud simulator on loopback and points the client's global settings at
 * it. SetUp makes the password digest and the certificate first, because DefaultOptions passes
 * both on; StartSim then starts the simulator and publishes matching settings. A test may call
 * StartSim again with changed options, and TearDown puts default settings back.
 */
#include "CloudTestSupport.h"

#include "foundation/Md5.h"

#include <cstdlib>

bool MakeCertificate(const CTempDir& dir, const std::string& strName, const std::string& strSan)
{
    const std::string strCmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=cloudsim -keyout '" +
                               dir.File(strName + ".key") + "' -out '" + dir.File(strName + ".pem") +
                               "' -addext 'subjectAltName=" + strSan + "' >/dev/null 2>&1";
    // The exit status is the one sign of failure, as the tool's output is discarded. Names go into
    // single quotes, so they must not contain one.
    return std::system(strCmd.c_str()) == 0;
}

SCloudSimOptions CloudSimTest::DefaultOptions() const
{
    SCloudSimOptions opt;
    opt.strCertFile = m_dir.File("server.pem");
    opt.strKeyFile = m_dir.File("server.key");
    opt.strLoginKey = TEST_LOGIN_KEY;
    opt.strUser = "op+1";
    opt.strPasswordDigest = m_strDigest;
    opt.strAlarmKey = std::string(32, '\x5a');
    return opt;
}

void CloudSimTest::SetUp()
{
    m_strDigest = MD5HexUpper("secret");
    ASSERT_TRUE(MakeCertificate(m_dir, "server", "DNS:localhost,IP:127.0.0.1"));
    StartSim(DefaultOptions());
}

void CloudSimTest::StartSim(SCloudSimOptions opt)
{
    m_pSim.reset();
    m_pSim = std::make_unique<CCloudSim>(std::move(opt));
    std::string strError;
    ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
    m_settings = CCloudSettings();
    // Read after Start, from the running simulator.
    m_settings.nPort = m_pSim->Port();
    m_settings.strLoginKey = TEST_LOGIN_KEY;
    // A self-signed certificate is its own issuer, so the server's file also serves as the
    // client's CA.
    m_settings.strCaFile = m_dir.File("server.pem");
    m_settings.strReportHost = "localhost";
    m_settings.strWebHost = "localhost";
    m_settings.nWaitMs = 2000;
    SetCloudSettings(m_settings);
}

void CloudSimTest::TearDown()
{
    m_pSim.reset();
    SetCloudSettings(CCloudSettings());
}

std::vector<SCloudSimRequest> CloudSimTest::RequestsTo(const std::string& strPath) const
{
    std::vector<SCloudSimRequest> v;
    for (const SCloudSimRequest& r : m_pSim->Requests())
        if (r.strPath == strPath)
            v.push_back(r);
    return v;
}
