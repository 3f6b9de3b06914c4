/*
 * Saves, reads and compares whole files with plain POSIX calls. A save keeps a fixed order:
 * temporary file, mode, data, fsync, close, rename, fsync of the folder; a failure up to the
 * rename removes the temporary file. What a killed save leaves is recognised by its name alone, so
 * the template in WriteFileAtomicParts and the check in IsOurTempName must change together. Error
 * texts are built from errno.
 */
#include "compat/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void SetError(std::string* pError, const std::string& strWhat)
{
    // errno must still be that of the failed call, so callers report before they close or unlink
    // anything.
    if (pError)
        *pError = strWhat + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::string_view data)
{
    const char* p = data.data();
    size_t nLeft = data.size();
    // write may take only part of the data, so the loop goes on from where it stopped.
    while (nLeft > 0) {
        ssize_t n = ::write(fd, p, nLeft);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        nLeft -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool WriteFileAtomic(const std::string& strPath, std::string_view data, std::string* pError, unsigned nMode)
{
    return WriteFileAtomicParts(strPath, {data}, pError, nMode);
}

bool WriteFileAtomicParts(const std::string& strPath, const std::vector<std::string_view>& vecParts,
                          std::string* pError, unsigned nMode)
{
    size_t nSlash = strPath.rfind('/');
    std::string strDir = nSlash == std::string::npos ? "." : strPath.substr(0, nSlash);
    // A target directly under the root, such as "/a", has an empty part before its slash.
    if (strDir.empty())
        strDir = "/";
    // In the same folder, because rename cannot move a file across file systems.
    std::string strTemplate = strPath + ".tmp-XXXXXX";
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    // mkstemp writes the chosen letters over the X's, so it needs a writable buffer with its own
    // NUL.
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        SetError(pError, "cannot create a temporary file beside " + strPath);
        return false;
    }
    const std::string strTmp(name.data());
    // mkstemp creates the file for its owner only; fchmod sets nMode exactly, with no umask
    // applied.
    bool bOk = ::fchmod(fd, nMode) == 0;
    for (std::string_view part : vecParts)
        bOk = bOk && WriteAll(fd, part);
    // The data must be on disk before the rename; otherwise a power cut could leave the new name
    // on an incomplete file.
    bOk = bOk && ::fsync(fd) == 0;
    // After the first failure the later steps are skipped, so errno still belongs to it.
    if (!bOk)
        SetError(pError, "cannot write " + strTmp);
    // close runs in either case, but its error is reported only when nothing failed before.
    if (::close(fd) != 0 && bOk) {
        SetError(pError, "cannot close " + strTmp);
        bOk = false;
    }
    if (bOk && ::rename(strTmp.c_str(), strPath.c_str()) != 0) {
        SetError(pError, "cannot rename " + strTmp + " to " + strPath);
        bOk = false;
    }
    if (!bOk) {
        ::unlink(strTmp.c_str());
        return false;
    }
    // The rename itself is an entry in the folder and lasts through a power cut only once the
    // folder is flushed.
    int dfd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

namespace {

// ".tmp-" and the XXXXXX of mkstemp
constexpr size_t TEMP_SUFFIX_SIZE = 5 + 6;

bool IsOurTempName(const std::string& strName)
{
    static constexpr std::string_view TAG = ".tmp-";
    constexpr size_t SUFFIX = 6; // the XXXXXX of mkstemp
    // At least one character must stand before the tag: 1 + 5 + 6 = 12, so "a.tmp-Ab12Cd" just
    // passes, with nTag = 1.
    if (strName.size() < 1 + TAG.size() + SUFFIX)
        return false;
    const size_t nTag = strName.size() - SUFFIX - TAG.size();
    if (strName.compare(nTag, TAG.size(), TAG) != 0)
        return false;
    for (size_t i = strName.size() - SUFFIX; i < strName.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(strName[i])))
            return false;
    return true;
}

} // namespace

std::vector<std::string> RemoveStaleTempFiles(const std::string& strDir, const std::vector<std::string>& vecNames)
{
    std::vector<std::string> removed;
    DIR* pDir = ::opendir(strDir.c_str());
    if (!pDir)
        return removed;
    const int dfd = ::dirfd(pDir);
    while (dirent* pEnt = ::readdir(pDir)) {
        const std::string strName = pEnt->d_name;
        if (!IsOurTempName(strName))
            continue;
        // Dropping the last 11 characters gives the target's name: "a.xml.tmp-Ab12Cd" becomes
        // "a.xml". An empty vecNames lets every target through.
        if (!vecNames.empty() && std::find(vecNames.begin(), vecNames.end(),
                                           strName.substr(0, strName.size() - TEMP_SUFFIX_SIZE)) == vecNames.end())
            continue;
        struct stat st;
        // Looks at the entry itself, not at what a link points to, and relative to the open
        // folder, so a folder renamed meanwhile does not matter.
        if (::fstatat(dfd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dfd, strName.c_str(), 0) == 0)
            removed.push_back(strName);
    }
    ::closedir(pDir);
    return removed;
}

bool ReadWholeFile(const std::string& strPath, std::string& out, std::string* pError)
{
    out.clear();
    int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(pError, "cannot open " + strPath);
        return false;
    }
    // Read straight into the string, sized from the file's length and grown
    // if the file grows meanwhile; whatever it holds at the end counts.
    struct stat st {};
    // One byte more than the file's length leaves room for the read that finds the end: 100 bytes
    // get a buffer of 101, the first read takes 100 and the second returns 0 without growing it. A
    // length of 0 or a failed fstat starts at 64 KB.
    size_t nCap = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
    size_t nDone = 0;
    for (;;) {
        // Also makes the first allocation, as out starts empty. A read into no room would return 0
        // and pass for the end of the file.
        if (nDone == out.size())
            out.resize(std::max(nCap, out.size() * 2));
        ssize_t n = ::read(fd, out.data() + nDone, out.size() - nDone);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetError(pError, "cannot read " + strPath);
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    out.resize(nDone);
    ::close(fd);
    return true;
}

bool FileExists(const std::string& strPath)
{
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0;
}

bool FileHoldsParts(const std::string& strPath, const std::vector<std::string_view>& vecParts)
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t nTotal = 0;
    for (std::string_view part : vecParts)
        nTotal += part.size();
    struct stat st {};
    // A different length settles the answer before anything is read.
    bool bSame = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == nTotal;
    char buf[65536];
    size_t nPart = 0, nInPart = 0; // where the next byte read is expected
    while (bSame) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The end counts as a match only when every part has been used up, so a file cut short
            // meanwhile does not pass.
            bSame = n == 0 && nPart == vecParts.size();
            break;
        }
        for (size_t nDone = 0; bSame && nDone < static_cast<size_t>(n);) {
            // A loop, not a single step, since several empty parts may follow one another.
            while (nPart < vecParts.size() && nInPart == vecParts[nPart].size()) {
                ++nPart;
                nInPart = 0;
            }
            if (nPart == vecParts.size()) {
                bSame = false; // the file grew meanwhile
                break;
            }
            // Compares up to the nearer of two ends, the buffer's or the part's. With parts of 3
            // and 5 bytes read in one go, the pieces are 3 and then 5.
            const size_t nCmp = std::min(static_cast<size_t>(n) - nDone, vecParts[nPart].size() - nInPart);
            bSame = std::memcmp(buf + nDone, vecParts[nPart].data() + nInPart, nCmp) == 0;
            nDone += nCmp;
            nInPart += nCmp;
        }
        // Steps past a part that ended exactly with this buffer, so that nPart is right if the
        // next read finds the end.
        while (nPart < vecParts.size() && nInPart == vecParts[nPart].size()) {
            ++nPart;
            nInPart = 0;
        }
    }
    ::close(fd);
    return bSame;
}
