#include "alarms/MapData.h"

#include "compat/AtomicFile.h"
#include "compat/CodePage.h"
#include "compat/ModuleDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// Renames a file over another and flushes the folder, so the new name
// survives a power cut.
bool RenameDurably(const std::string& strFrom, const std::string& strTo, const std::string& strDir,
                   std::string* pError)
{
    if (::rename(strFrom.c_str(), strTo.c_str()) != 0) {
        if (pError)
            *pError = "cannot rename " + strFrom + ": " + std::strerror(errno);
        return false;
    }
    const int fd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

void PutInt(std::string& buf, size_t nOffset, int nValue)
{
    const auto u = static_cast<uint32_t>(nValue);
    for (int i = 0; i < 4; ++i)
        buf[nOffset + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

int GetInt(std::string_view data, size_t nOffset)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(static_cast<unsigned char>(data[nOffset + i])) << (8 * i);
    return static_cast<int>(u);
}

// The text as GB18030, cut at a character boundary so that it fits the field
// with its terminator; the rest of the field stays zero.
bool IsAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

void PutText(std::string& buf, size_t nOffset, size_t nWidth, const std::string& strUtf8)
{
    // Plain ASCII is the same in both code pages.
    if (IsAscii(strUtf8)) {
        std::memcpy(buf.data() + nOffset, strUtf8.data(), std::min(strUtf8.size(), nWidth - 1));
        return;
    }
    const std::string gb = Utf8ToGb(CutToField(strUtf8, nWidth));
    std::memcpy(buf.data() + nOffset, gb.data(), std::min(gb.size(), nWidth - 1));
}

// The field's text up to its first NUL; the field's last byte counts as a
// NUL whatever it holds.
std::string GetText(std::string_view data, size_t nOffset, size_t nWidth)
{
    std::string_view field = data.substr(nOffset, nWidth - 1);
    const size_t nEnd = field.find('\0');
    if (nEnd != std::string_view::npos)
        field = field.substr(0, nEnd);
    if (IsAscii(field))
        return std::string(field);
    return GbToUtf8(field);
}

} // namespace

std::string PackMapInfo(const _MAP_INFO& m)
{
    std::string buf(MAP_INFO_SIZE, '\0');
    PutInt(buf, 0, m.nLevel);
    PutText(buf, 4, MAP_NAME_FIELD, m.szMapName);
    PutText(buf, 1028, MAP_NAME_FIELD, m.szPicPath);
    PutText(buf, 2052, MAP_NAME_FIELD, m.szParentName);
    PutInt(buf, 3076, m.nX);
    PutInt(buf, 3080, m.nY);
    return buf;
}

bool UnpackMapInfo(std::string_view data, _MAP_INFO& m)
{
    if (data.size() != MAP_INFO_SIZE)
        return false;
    m.nLevel = GetInt(data, 0);
    m.szMapName = GetText(data, 4, MAP_NAME_FIELD);
    m.szPicPath = GetText(data, 1028, MAP_NAME_FIELD);
    m.szParentName = GetText(data, 2052, MAP_NAME_FIELD);
    m.nX = GetInt(data, 3076);
    m.nY = GetInt(data, 3080);
    return true;
}

std::string PackMapDevInfo(const _MAP_DEV_INFO& d)
{
    std::string buf(MAP_DEV_INFO_SIZE, '\0');
    PutText(buf, 0, MAP_NAME_FIELD, d.szMapName);
    PutText(buf, 1024, MAP_DEVNAME_FIELD, d.szDevName);
    // The alarm icon is a state of the running program: it is not stored.
    PutInt(buf, 1280, 0);
    PutInt(buf, 1284, d.nX);
    PutInt(buf, 1288, d.nY);
    return buf;
}

bool UnpackMapDevInfo(std::string_view data, _MAP_DEV_INFO& d)
{
    if (data.size() != MAP_DEV_INFO_SIZE)
        return false;
    d.szMapName = GetText(data, 0, MAP_NAME_FIELD);
    d.szDevName = GetText(data, 1024, MAP_DEVNAME_FIELD);
    d.nAlarm = GetInt(data, 1280);
    d.nX = GetInt(data, 1284);
    d.nY = GetInt(data, 1288);
    return true;
}

CMapStore::CMapStore(std::string strDir) : m_strDir(std::move(strDir))
{
    if (!m_strDir.empty() && m_strDir.back() != '/')
        m_strDir += '/';
}

// The two files are saved as one: both new lists are first written whole
// beside them as NAME.next (the maps', then the devices'), then each takes
// its name (the maps' first). A kill leaves one of three states, and the
// next load settles each:
//   only the maps' .next  - the save had not finished its lists: dropped;
//   both .next            - the lists were whole: both take their names;
//   only the devices' .next - the maps' file took its name: so does this.
// Either way the two files hold the lists of one and the same save.
void CMapStore::FinishSave()
{
    const std::string strMapNext = MapFile() + NEXT, strDevNext = DevFile() + NEXT;
    const bool bMapNext = FileExists(strMapNext), bDevNext = FileExists(strDevNext);
    if (bMapNext && !bDevNext) {
        std::remove(strMapNext.c_str());
        return;
    }
    if (!bDevNext)
        return;
    if (bMapNext && !RenameDurably(strMapNext, MapFile(), m_strDir, nullptr))
        return;
    RenameDurably(strDevNext, DevFile(), m_strDir, nullptr);
}

void CMapStore::Load()
{
    FinishSave();
    std::string data;
    if (ReadWholeFile(MapFile(), data)) {
        for (size_t n = 0; n + MAP_INFO_SIZE <= data.size(); n += MAP_INFO_SIZE) {
            _MAP_INFO m;
            UnpackMapInfo(std::string_view(data).substr(n, MAP_INFO_SIZE), m);
            m_lstMap.push_back(std::move(m));
        }
    }
    data.clear();
    std::set<std::string> setMaps;
    for (const _MAP_INFO& m : m_lstMap)
        setMaps.insert(m.szMapName);
    if (ReadWholeFile(DevFile(), data)) {
        for (size_t n = 0; n + MAP_DEV_INFO_SIZE <= data.size(); n += MAP_DEV_INFO_SIZE) {
            _MAP_DEV_INFO d;
            UnpackMapDevInfo(std::string_view(data).substr(n, MAP_DEV_INFO_SIZE), d);
            // A device on a map that is not there (files that an older save
            // left apart) could never be shown or reached: it is let go.
            if (!setMaps.count(d.szMapName))
                continue;
            d.nAlarm = 0;
            m_lstDev.push_back(std::move(d));
        }
    }
}

bool CMapStore::Save(std::string* pError)
{
    if (!CreateDirectoryRecursive(m_strDir)) {
        if (pError)
            *pError = "cannot create " + m_strDir;
        return false;
    }
    std::string maps, devs;
    maps.reserve(m_lstMap.size() * MAP_INFO_SIZE);
    for (const _MAP_INFO& m : m_lstMap)
        maps += PackMapInfo(m);
    devs.reserve(m_lstDev.size() * MAP_DEV_INFO_SIZE);
    for (const _MAP_DEV_INFO& d : m_lstDev)
        devs += PackMapDevInfo(d);
    // A save that failed earlier may have left its lists: the devices' go
    // first, so that a kill here leaves a state that is dropped.
    const std::string strMapNext = MapFile() + NEXT, strDevNext = DevFile() + NEXT;
    std::remove(strDevNext.c_str());
    std::remove(strMapNext.c_str());
    std::string strError;
    bool bOk = WriteFileAtomic(strMapNext, maps, &strError) && WriteFileAtomic(strDevNext, devs, &strError) &&
               RenameDurably(strMapNext, MapFile(), m_strDir, &strError);
    if (!bOk) {
        std::remove(strDevNext.c_str());
        std::remove(strMapNext.c_str());
    } else {
        // From here on the save is made: a failure is finished by the next load.
        bOk = RenameDurably(strDevNext, DevFile(), m_strDir, &strError);
    }
    if (!bOk && pError)
        *pError = strError;
    return bOk;
}

_MAP_INFO* CMapStore::FindMap(const std::string& strName)
{
    for (_MAP_INFO& m : m_lstMap)
        if (m.szMapName == strName)
            return &m;
    return nullptr;
}

_MAP_DEV_INFO* CMapStore::FindDevice(const std::string& strDevName)
{
    for (_MAP_DEV_INFO& d : m_lstDev)
        if (d.szDevName == strDevName)
            return &d;
    return nullptr;
}

std::vector<std::string> CMapStore::MapTree(const std::string& strName) const
{
    std::vector<std::string> vec;
    if (std::none_of(m_lstMap.begin(), m_lstMap.end(), [&](const _MAP_INFO& m) { return m.szMapName == strName; }))
        return vec;
    vec.push_back(strName);
    // Breadth first; a name is taken once, so a loop of parents in a broken
    // file ends.
    for (size_t i = 0; i < vec.size(); ++i)
        for (const _MAP_INFO& m : m_lstMap)
            if (m.szParentName == vec[i] && std::find(vec.begin(), vec.end(), m.szMapName) == vec.end())
                vec.push_back(m.szMapName);
    return vec;
}

std::vector<std::string> CMapStore::EraseMapTree(const std::string& strName)
{
    std::vector<std::string> vec = MapTree(strName);
    auto isGone = [&](const std::string& s) { return std::find(vec.begin(), vec.end(), s) != vec.end(); };
    std::erase_if(m_lstDev, [&](const _MAP_DEV_INFO& d) { return isGone(d.szMapName); });
    std::erase_if(m_lstMap, [&](const _MAP_INFO& m) { return isGone(m.szMapName); });
    return vec;
}

bool CMapStore::EraseDevice(const std::string& strDevName)
{
    auto it = std::find_if(m_lstDev.begin(), m_lstDev.end(),
                           [&](const _MAP_DEV_INFO& d) { return d.szDevName == strDevName; });
    if (it == m_lstDev.end())
        return false;
    m_lstDev.erase(it);
    return true;
}

bool CMapStore::RenameDevice(const std::string& strOld, const std::string& strNew)
{
    _MAP_DEV_INFO* p = FindDevice(strOld);
    if (!p || strOld == strNew)
        return false;
    p->szDevName = strNew;
    return true;
}
