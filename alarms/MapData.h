// The electronic map's two lists and their files.
//
// MapData/MapInfo.dll holds one 3,084-byte record per map and
// MapData/MapDevInfo.dll one 1,292-byte record per placed device, one after
// the other with no header, little-endian, texts as NUL-terminated GB18030
// (the Windows client's files read back unchanged). In memory the texts are
// UTF-8.
//
// CMapStore keeps the lists and reads and writes the files; it knows nothing
// about windows. UI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One map.
struct _MAP_INFO {
    int nLevel = 0; // 0 top map, 1 sub-map
    std::string szMapName; // unique among all maps
    std::string szPicPath; // full path of the picture
    std::string szParentName; // the holder of a sub-map, "" for a top map
    int nX = 0; // a sub-map's point on its parent, canvas pixels
    int nY = 0;
};

// One device placed on one map.
struct _MAP_DEV_INFO {
    std::string szMapName;
    std::string szDevName; // the device's DevName
    int nAlarm = 0; // run-time alarm icon flag; never stored
    int nX = 0;
    int nY = 0;
};

inline constexpr size_t MAP_INFO_SIZE = 3084;
inline constexpr size_t MAP_DEV_INFO_SIZE = 1292;
inline constexpr size_t MAP_NAME_FIELD = 1024;
inline constexpr size_t MAP_DEVNAME_FIELD = 256;

// Byte layouts. Pack gives exactly the record size; Unpack takes exactly
// that many bytes (false otherwise) and ends every text at the last byte of
// its field at the latest.
std::string PackMapInfo(const _MAP_INFO& m);
bool UnpackMapInfo(std::string_view data, _MAP_INFO& m);
std::string PackMapDevInfo(const _MAP_DEV_INFO& d);
bool UnpackMapDevInfo(std::string_view data, _MAP_DEV_INFO& d);

class CMapStore {
public:
    // strDir: the MapData folder (with or without the final '/').
    explicit CMapStore(std::string strDir);

    const std::string& Dir() const { return m_strDir; }
    std::string MapFile() const { return m_strDir + "MapInfo.dll"; }
    std::string DevFile() const { return m_strDir + "MapDevInfo.dll"; }

    // Appends the whole records of both files (a trailing part is ignored;
    // a missing file adds nothing; a device on a map that is not there is
    // left out). A save that a kill broke off is finished or dropped first,
    // so the two lists always come from one save. Alarm flags start cleared.
    void Load();
    // Writes both files as one, creating the folder: after a kill at any
    // moment the next Load finds both old lists or both new ones. False
    // with the reason when the new lists could not be written; both files
    // then keep their old contents.
    bool Save(std::string* pError = nullptr);

    _MAP_INFO* FindMap(const std::string& strName);
    _MAP_DEV_INFO* FindDevice(const std::string& strDevName);
    // The map and all its sub-maps at every depth, the map first.
    std::vector<std::string> MapTree(const std::string& strName) const;
    // Erases the map, its sub-maps at every depth and the devices placed on
    // any of them; the names of the erased maps (empty when none).
    std::vector<std::string> EraseMapTree(const std::string& strName);
    // Erases the device's record; false when it had none.
    bool EraseDevice(const std::string& strDevName);
    // Gives a placed device its new name; false when it had no record.
    bool RenameDevice(const std::string& strOld, const std::string& strNew);

    std::vector<_MAP_INFO> m_lstMap;
    std::vector<_MAP_DEV_INFO> m_lstDev;

private:
    static constexpr const char* NEXT = ".next"; // a save's new list beside its file
    // Settles what a kill in the middle of a save left (see Save).
    void FinishSave();

    std::string m_strDir;
};
