// Config/DevInfo.xml: the devices, the device groups and the alarm-sound
// switch.
//
// Layout: a root (named DevInfo in the template) holding DevList (one Dev per
// device record, its stored members as child elements, then AlarmLink0 ..
// AlarmLink8), GroupList (Group > GroupName with the attribute nType) and
// AlarmAudio (attribute AudioInfo). Device passwords are written in the
// protected form of foundation/Secret.h.
#pragma once

#include "foundation/DevInfo.h"

#include <tinyxml.h>

#include <list>
#include <memory>
#include <string>

#include <tinyxml.h>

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

// What the file holds, read but not yet in the program's lists.
struct SDevInfoContent {
    bool bHasDevList = false; // the lists are replaced only when the file has them
    std::list<_DEV_INFO> lstDevices;
    bool bHasGroupList = false;
    std::list<_DEV_GROUP_INFO> lstGroups;
    bool bHasAlarmAudio = false;
    int nAlarmAudio = 0;
    bool bPlainPassword = false; // a device password was stored in the clear
    // The bytes parsed and the document without its devices, kept for the
    // next save; empty when the content came from the settings loader.
    std::string strBytes;
    std::unique_ptr<TiXmlDocument> pRest;
};

// Parses the bytes of the file into content, writing nothing and touching
// no shared list (any thread). nThreads threads share the devices of a
// large file. False when the bytes are not a document with a root.
bool ParseDevInfo(std::string strBytes, SDevInfoContent& content, unsigned nThreads);
// Puts what ParseDevInfo read into g_lstDevInfo, g_lstDevGroupInfo and
// g_nAlarmAudioInfo (g_csDevInfo taken) as LoadDevInfo does.
void InstallDevInfo(SDevInfoContent&& content);

// The steps of save on one element each; g_csDevInfo is taken inside.
// The Dev elements of g_lstDevInfo as the printer lays them out inside
// DevList (nDepth: DevList's depth + 1), appended to strOut as UTF-8 text
// (bCodePage: in the Windows client's code page, as the file holds it).
// Written as text rather than element nodes: a save of thousands of devices
// is dominated by building, printing and freeing their nodes otherwise.
bool SaveDevList(std::string& strOut, int nDepth, std::string* pError, bool bCodePage = false);
void SaveDevGroupList(TiXmlElement* pGroupList);
