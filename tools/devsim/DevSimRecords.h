// What a simulated device keeps of its recordings: a camera's card and a
// recorder's channels, both read from real files in a folder of the host.
//
// Card: <folder>/<YYYYMMDD>/<HHMMSS...>.avi (or .jpg) is the card file
// "/mnt/sd1/record/<YYYYMMDD>/<name>". A card search (1021) lists the files
// whose date and time lie in StartTime..EndTime and whose size lies in
// MinSize..MaxSize (-1 no limit), AVI files for VIDEO and AUDIOVIDEO,
// pictures for PICTURE, sorted by path, 20 a page; FileCount counts all
// pages.
//
// Recorder: <folder>/<channel>/<YYYYMMDD>/<HHMMSS>.avi, each covering its
// AVI length from its start time. The day map (3001) marks every minute a
// recording covers 'A' ('B' for a name ending in "-B.avi"), the rest '0'.
//
// Pure functions over the file system; no sockets, no locks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace devsim {

constexpr const char* CARD_ROOT = "/mnt/sd1/record/";
constexpr int CARD_PAGE_FILES = 20;

// The answer body to a card search request's attributes.
std::string CardSearchAnswer(const std::string& strFolder, const std::map<std::string, std::string>& req);
// The host file behind a card path; "" when the path names nothing inside
// the folder (no "..", no link out of it).
std::string CardHostFile(const std::string& strFolder, const std::string& strCardPath);
// One recording of a recorder channel's day: its file, its first second
// of the day and its length; bAlarm for a name ending in "-B.avi".
struct SRecording {
    std::string strPath;
    int nStartSec = 0;
    int nSeconds = 0;
    bool bAlarm = false;
};
// The recordings of one channel and day ("YYYYMMDD"), by start time.
std::vector<SRecording> RecorderDayFiles(const std::string& strFolder, int nChannel, const std::string& strDay);
// The 1440-character minute map of one channel and day ("YYYYMMDD").
std::string RecorderDayMap(const std::string& strFolder, int nChannel, const std::string& strDay);

} // namespace devsim
