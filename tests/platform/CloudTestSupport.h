// A cloud service on loopback for the tests: a certificate made by the
// openssl tool, cloudsim with an account, the client's settings pointed at
// it.
#pragma once

#include "platform/CloudSettings.h"
#include "support/TestSupport.h"
#include "tools/cloudsim/CCloudSim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

constexpr const char* TEST_LOGIN_KEY = "alpha_bravo_charlie_delta"; // 25 characters

// Makes a self-signed certificate for the names in strSan ("DNS:localhost,
// IP:127.0.0.1"); false when the tool failed.
bool MakeCertificate(const CTempDir& dir, const std::string& strName, const std::string& strSan);

class CloudSimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Restarts the simulator with other options.
    void StartSim(SCloudSimOptions opt);
    SCloudSimOptions DefaultOptions() const;
    // The requests with this path, in order.
    std::vector<SCloudSimRequest> RequestsTo(const std::string& strPath) const;

    CTempDir m_dir;
    std::unique_ptr<CCloudSim> m_pSim;
    CCloudSettings m_settings;
    std::string m_strDigest; // the account password's MD5HexUpper form
};
