/*
 * Gives tests their surroundings: temporary folders, the environment variables that point into
 * them, whole-file reading and writing, and a port that never answers. CTestProgramDir rests on
 * its CTempDir member, which exists before the variables are set and is removed after they are
 * unset. A folder or port that cannot be had throws std::runtime_error.
 */
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

CTempDir::CTempDir()
{
    std::string strTemplate = (fs::temp_directory_path() / "vqtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(strTemplate.begin(), strTemplate.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    m_strPath = std::string(buf.data()) + "/";
}

CTempDir::~CTempDir()
{
    std::error_code ec;
    // The error_code form reports failure without throwing, which a destructor must not do.
    fs::remove_all(m_strPath, ec);
}

CTestProgramDir::CTestProgramDir()
{
    setenv("VQ_MODULE_DIR", m_dir.Path().c_str(), 1);
    setenv("VQ_DATA_ROOT", (m_dir.Path() + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir.Path() + "userconfig").c_str(), 1);
    fs::create_directories(m_dir.Path() + "Config");
}

void CTestProgramDir::CopySkinPictures() const
{
    fs::copy(fs::path(VQ_SOURCE_DIR_FOR_SUPPORT) / "resources" / "Images", m_dir.Path() + "Images",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

CTestProgramDir::~CTestProgramDir()
{
    unsetenv("VQ_MODULE_DIR");
    unsetenv("VQ_DATA_ROOT");
    unsetenv("XDG_CONFIG_HOME");
}

std::string ReadFileText(const std::string& strPath)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileText(const std::string& strPath, const std::string& strText)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strText;
}

CSilentListener::CSilentListener()
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Nothing calls accept: the kernel completes connections into the listen queue, where they
    // wait unanswered.
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(m_fd, 8) != 0)
        throw std::runtime_error("CSilentListener: no loopback port");
    socklen_t n = sizeof(a);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    m_nPort = ntohs(a.sin_port);
}

void CSilentListener::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    // Makes a second Close(), such as the destructor's, do nothing.
    m_fd = -1;
}
