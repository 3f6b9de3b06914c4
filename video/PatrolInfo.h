// Video tours ("patrols") and their file Config/PatrolInfo.xml.
//
// A tour is a named, ordered list of points. A pane tour belongs to one
// pane of one screen and is named "Player-N" (main screen) or
// "PlayerEx1-N" to "PlayerEx3-N" (extension screens), N = 1..100; its points
// use the first device entry only. Any other name is a decoder's DevName:
// a decoder tour, whose points carry a layout code and up to sixteen
// entries, each with the stream word ":MainStream" or ":SubStream".
//
// A device entry names what a point shows: a device's DevName, a recorder
// channel as "IPAddr:DevName", a platform channel as "MAC:name" or
// "MAC:address:name".
//
// Layout of the file (a "gb2312" document, root PatrolList): one Patrol per
// tour holding DecodeName and one Point per point; a Point holds StayTime,
// DispMode and DevName1..DevName16, each entry without its stream word and
// with the attribute StreamType (0 main, 1 sub) when it is not empty.
//
// The list and the file are used on the UI thread only; the tour ticker of
// a video grid works on copies (CPatrolRunner).
#pragma once

#include <array>
#include <list>
#include <string>
#include <vector>

constexpr size_t PATROL_ENTRY_COUNT = 16;
constexpr size_t PATROL_NAME_WIDTH = 256; // names and entries (NUL included)
constexpr size_t PATROL_SHORT_WIDTH = 128; // layout codes and stay times

constexpr const char* PATROL_MAIN_STREAM = "MainStream";
constexpr const char* PATROL_SUB_STREAM = "SubStream";

struct _PATROL_POINT {
    std::string szDispMode; // decoder layout code "0", "1", "9", "16"; empty in pane tours
    std::string szStayTime; // seconds, decimal text
    std::array<std::string, PATROL_ENTRY_COUNT> szDevName; // entries 1..16; "" = not in use

    bool operator==(const _PATROL_POINT&) const = default;
};

struct _PATROL_INFO {
    std::string szDecodeName;
    std::list<_PATROL_POINT> lstPoint;

    bool operator==(const _PATROL_INFO&) const = default;
};

// Splits a device entry into its device part and stream type: "cam1:SubStream"
// gives "cam1" and 1, "10.0.0.5:CH02:MainStream" gives "10.0.0.5:CH02" and 0,
// "10.0.0.5:CH02" gives itself and 0, "cam1" gives itself and 1. Returns 0
// when the entry has a colon after its first character, -2 when not, -1
// when a pointer is null (nothing written). The name is cut to 255 bytes.
int ParsePatrolDevName(const char* pszEntry, std::string* pName, int* pStreamType);

// Whether a tour name is a pane's: "Player-N" or "PlayerEx1-N".."PlayerEx3-N"
// with a decimal N. A decoder whose name merely contains "Player" keeps its
// stream words.
bool IsPanePatrolName(const std::string& strName);

// Splits a pane tour's name into its prefix ("Player", "PlayerEx1", ...) and
// number; false for any other name.
bool SplitPanePatrolName(const std::string& strName, std::string* pPrefix, int* pNumber);

// GetModuleDir() + "Config/PatrolInfo.xml".
std::string GetPatrolInfoPath();
// The empty file as the program writes it.
const char* PatrolInfoTemplate();

// Empties lst and fills it from the file. 0 when the file was read (also
// when it has no root element); -1 when it could not be: a missing file is
// written anew from the template, a broken one is first kept aside as
// PatrolInfo.xml.bad (logged), and one that cannot be read is left alone.
int LoadPatrolInfoFile(std::list<_PATROL_INFO>& lst);

// Stores one tour: with no points the first tour of that name leaves the
// list, else the new tour replaces the first of that name and moves to the
// end. Then the whole list is written to the file (other children of the
// root stay as they are). A broken file is kept aside first, so a save is
// never dropped. 0 when written; -1 when the file could not be written
// ("Failed to load file, %s" or the write error logged); the list holds the
// change either way.
int SavePatrolTour(std::list<_PATROL_INFO>& lst, const std::string& strName, const std::vector<_PATROL_POINT>& vecPoints);

// Writes the whole list to the file (see SavePatrolTour).
int WritePatrolInfoFile(const std::list<_PATROL_INFO>& lst);

// The process-wide tour list (m_lstPatrolInfo of the tour page), loaded
// once from the file by the first user (the tour page or a grid's tour
// button). UI thread only.
std::list<_PATROL_INFO>& PatrolList();
// Loads the list from the file when nobody has yet.
void EnsurePatrolListLoaded();
// Marks the list as loaded (after a LoadPatrolInfoFile into PatrolList()).
void SetPatrolListLoaded(bool bLoaded);
