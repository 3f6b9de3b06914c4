// Config/DevInfo.xml: the devices, the device groups and the alarm-sound
// switch.
//
// Layout: a root (named DevInfo in the template) holding DevList (one Dev per
// device record, its stored members as child elements, then AlarmLink0 ..
// AlarmLink8), GroupList (Group > GroupName with the attribute nType) and
// AlarmAudio (attribute AudioInfo). Device passwords are written in the
// protected form of foundation/Secret.h.
#pragma once

#include <string>

class TiXmlElement;

// Full path of the file: GetModuleDir() + "Config/DevInfo.xml".
std::string GetDevInfoPath();

// 0 when the file was read into g_lstDevInfo and g_lstDevGroupInfo, -1
// otherwise. A missing file is replaced by the built-in template and a broken
// one is first kept as DevInfo.xml.bad; the caller then calls again to read
// the template.
int LoadDevInfo();

// Writes the device list, the group list and the alarm-sound switch into the
// file, keeping every other part of the document. Does nothing during a
// cloud session (g_nLoginType not 0), whose device list is not the local one.
// False (and logged) when the file could not be written; the old file is
// then untouched.
bool SaveDevInfo();

// Right after a load at start-up: when the last LoadDevInfo read a device
// password stored in the clear (a file of an older version or of the
// Windows client), saves the file at once, the passwords protected and the
// file mode 0600, instead of leaving them until the next save. True when
// there was nothing to do or the save succeeded.
bool ProtectPlainDevPasswords();

// The built-in template text.
const char* DevInfoTemplate();

// The steps of load and save on one element each; g_csDevInfo is taken
// inside.
void LoadDevList(const TiXmlElement* pDevList);
void LoadDevGroupList(const TiXmlElement* pGroupList);
// The Dev elements of g_lstDevInfo as the printer lays them out inside
// DevList (nDepth: DevList's depth + 1), appended to strOut as UTF-8 text.
// Written as text rather than element nodes: a save of thousands of devices
// is dominated by building, printing and freeing their nodes otherwise.
bool SaveDevList(std::string& strOut, int nDepth, std::string* pError);
void SaveDevGroupList(TiXmlElement* pGroupList);
