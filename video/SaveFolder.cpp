/*
 * Chooses the folders for snapshots and records, turns foreign names into single path components
 * and checks that a finished path stays below its root. The checks work on the text alone and
 * never look at the disk, so symbolic links are not followed.
 */
#include "video/SaveFolder.h"

#include "compat/ModuleDir.h"
#include "foundation/UserInfo.h"

#include <filesystem>

namespace {

std::string WithSlash(std::string s)
{
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

} // namespace

std::string SnapshotFolder()
{
    return WithSlash(g_strSavePath.empty() ? GetModuleDir() + "Picture" : g_strSavePath);
}

std::string RecordFolder()
{
    return WithSlash(g_strSavePath.empty() ? GetModuleDir() + "Video" : g_strSavePath);
}

std::string NameComponent(const std::string& strName)
{
    std::string s = SafePathComponent(strName);
    if (s.size() > MAX_NAME_BYTES) {
        // s[n] is the first byte dropped: a three-byte character starting at 119 puts a
        // continuation byte at 120, so the cut moves to 119.
        size_t n = MAX_NAME_BYTES;
        // Back to the first byte of a UTF-8 sequence.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
        s.resize(n);
    }
    return s.empty() ? std::string("_") : s;
}

// Compares whole components, so "/a/bc" is not inside "/a/b". The root itself counts as inside.
bool IsInsideFolder(const std::string& strPath, const std::string& strRoot)
{
    namespace fs = std::filesystem;
    const fs::path path = fs::path(strPath).lexically_normal();
    fs::path root = fs::path(strRoot).lexically_normal();
    // The empty last component would otherwise have to match one in the path.
    if (root.has_relative_path() && root.filename().empty()) // a trailing '/'
        root = root.parent_path();
    auto itPath = path.begin();
    for (const fs::path& part : root) {
        if (itPath == path.end() || *itPath != part)
            return false;
        ++itPath;
    }
    return true;
}
