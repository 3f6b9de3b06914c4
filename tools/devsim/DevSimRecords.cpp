/*
 * Answers card searches and recorder day maps from the names, sizes and AVI indexes of files on
 * the host. The attributes of a card request become optional bounds that filter the files of the
 * day folders; the matches are sorted and cut to one page. For a recorder, a channel's day folder
 * is listed with each start taken from the file name and each length from the AVI index, and the
 * day map is painted from that list. Nothing is kept between calls, so each one reads the folders
 * anew.
 */
#include "tools/devsim/DevSimRecords.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace devsim {

namespace {

// A missing attribute reads like an empty one, which the callers turn into "no bound" or page 0.
std::string Value(const std::map<std::string, std::string>& req, const char* pszName)
{
    auto it = req.find(pszName);
    return it == req.end() ? std::string() : it->second;
}

// "YYYYMMDD HH:MM:SS" as a number YYYYMMDDHHMMSS; -1 when unreadable.
int64_t TimeKey(const std::string& s)
{
    int y, mo, d, h, mi, se;
    if (sscanf(s.c_str(), "%4d%2d%2d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6)
        return -1;
    // Each field gets two decimal places, so numeric order is time order: "20240131 08:05:09"
    // becomes 20240131080509, the same form CardSearchAnswer builds from folder and file names.
    return ((((static_cast<int64_t>(y) * 100 + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 + se;
}

int64_t SizeLimit(const std::string& s)
{
    if (s.empty())
        return -1;
    char* pEnd = nullptr;
    const long long n = strtoll(s.c_str(), &pEnd, 10);
    // Trailing text makes the whole value unusable, so "100k" means no limit rather than 100.
    return *pEnd ? -1 : n;
}

// Tests only the first n characters, so a name such as "080509-B.avi" passes with n = 6. Callers
// that need nothing but digits check the length as well.
bool AllDigits(const std::string& s, size_t n)
{
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

std::string XmlEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Copied with memcpy because p may point at any offset in a buffer, not just an aligned one.
uint32_t Le32(const char* p)
{
    uint32_t n = 0;
    memcpy(&n, p, 4);
    return n; // the host is little-endian, as the file
}

// The length of an AVI file in whole seconds: its video chunks in the
// index at the video stream's rate (25 a second when it gives none); 0
// when the file is no AVI with an index. The simulator reads only what the
// day map needs and links no media library.
int AviSeconds(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char head[12];
    if (!in.read(head, 12) || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "AVI ", 4) != 0)
        return 0;
    uint32_t nScale = 0, nRate = 0, nFrames = 0;
    char ch[8];
    while (in.read(ch, 8)) {
        const uint32_t nSize = Le32(ch + 4);
        // Chunks are padded to an even length, so a size of 5 moves on by 6 bytes. The position is
        // taken before the body is read, so the walk stays in step however much of the body is
        // used.
        const std::streamoff nNext = in.tellg() + static_cast<std::streamoff>(nSize + (nSize & 1));
        if (memcmp(ch, "LIST", 4) == 0) {
            char type[4];
            if (!in.read(type, 4))
                break;
            if (memcmp(type, "hdrl", 4) == 0 && nSize < (1u << 20)) {
                std::string hdrl(nSize - 4, '\0');
                if (!in.read(hdrl.data(), static_cast<std::streamsize>(hdrl.size())))
                    break;
                // The video stream header: "strh", its size, then "vids".
                for (size_t nAt = hdrl.find("strh"); nAt != std::string::npos; nAt = hdrl.find("strh", nAt + 4)) {
                    // The 8 bytes after the match are the chunk's name and size. The body needs 28
                    // bytes, since the scale lies at 20 and the rate at 24, four bytes each.
                    if (nAt + 8 + 28 <= hdrl.size() && memcmp(hdrl.data() + nAt + 8, "vids", 4) == 0) {
                        nScale = Le32(hdrl.data() + nAt + 8 + 20);
                        nRate = Le32(hdrl.data() + nAt + 8 + 24);
                        break;
                    }
                }
            }
        } else if (memcmp(ch, "idx1", 4) == 0) {
            std::string idx(nSize, '\0');
            if (!in.read(idx.data(), static_cast<std::streamsize>(idx.size())))
                break;
            // Index entries are 16 bytes long and start with the chunk name; "00dc" is compressed
            // video of stream 0, so sound entries are not counted.
            for (size_t i = 0; i + 16 <= idx.size(); i += 16)
                nFrames += memcmp(idx.data() + i, "00dc", 4) == 0;
        }
        in.clear();
        in.seekg(nNext);
    }
    if (nFrames == 0)
        return 0;
    // The rate is a fraction: 30000 over 1001 gives about 29.97 frames a second.
    const double fFps = nScale && nRate ? static_cast<double>(nRate) / nScale : 25.0;
    // A file with at least one frame counts as a full second: 10 frames at 25 a second would round
    // down to 0, which RecorderDayFiles drops as unreadable.
    return std::max(1, static_cast<int>(nFrames / fFps));
}

} // namespace

std::string CardSearchAnswer(const std::string& strFolder, const std::map<std::string, std::string>& req)
{
    struct SFile {
        std::string strPath;
        uintmax_t nSize;
    };
    const int64_t tStart = TimeKey(Value(req, "StartTime"));
    const int64_t tEnd = TimeKey(Value(req, "EndTime"));
    const int64_t nMin = SizeLimit(Value(req, "MinSize"));
    const int64_t nMax = SizeLimit(Value(req, "MaxSize"));
    const bool bPictures = Value(req, "MediaType") == "PICTURE";
    // Pages count from 0; missing, unreadable and negative numbers all give the first page.
    const int nPage = std::max(atoi(Value(req, "Page").c_str()), 0);
    std::vector<SFile> files;
    std::error_code ec;
    // The error-code forms keep a missing or unreadable folder from throwing; the search then
    // simply finds nothing there.
    for (fs::directory_iterator day(strFolder, ec), end; !ec && day != end; day.increment(ec)) {
        const std::string strDay = day->path().filename().string();
        if (!day->is_directory(ec) || strDay.size() != 8 || !AllDigits(strDay, 8))
            continue;
        // ec is shared with the outer loop, but day.increment sets it afresh, so one unreadable
        // day does not end the search.
        for (fs::directory_iterator f(day->path(), ec); !ec && f != end; f.increment(ec)) {
            const std::string strName = f->path().filename().string();
            const std::string strExt = f->path().extension().string();
            if (!f->is_regular_file(ec) || !AllDigits(strName, 6) || strExt != (bPictures ? ".jpg" : ".avi"))
                continue;
            const int64_t t = std::stoll(strDay) * 1000000 + std::stoll(strName.substr(0, 6));
            const auto nSize = static_cast<int64_t>(f->file_size(ec));
            // Both ends of each range are included, and a negative bound switches its test off.
            if ((tStart >= 0 && t < tStart) || (tEnd >= 0 && t > tEnd) || (nMin >= 0 && nSize < nMin) ||
                (nMax >= 0 && nSize > nMax))
                continue;
            files.push_back({std::string(CARD_ROOT) + strDay + "/" + strName, static_cast<uintmax_t>(nSize)});
        }
    }
    // Directory order is unspecified, so without the sort a file could appear on two pages or on
    // none. Date and time lead the path, which makes this time order too.
    std::sort(files.begin(), files.end(), [](const SFile& a, const SFile& b) { return a.strPath < b.strPath; });
    std::string s = "<RESPONSE_PARAM FileCount=\"" + std::to_string(files.size()) + "\">";
    // With 45 files, page 2 lists files 40 to 44, and page 3 lists none but still reports a
    // FileCount of 45.
    const size_t nFirst = static_cast<size_t>(nPage) * CARD_PAGE_FILES;
    for (size_t i = nFirst; i < files.size() && i < nFirst + CARD_PAGE_FILES; ++i)
        s += "<RECORD_FILE FilePath=\"" + XmlEscape(files[i].strPath) + "\" FileLength=\"" +
             std::to_string(files[i].nSize) + "\"/>";
    return s + "</RESPONSE_PARAM>";
}

// Resolves ".." and links first and compares afterwards, so the check sees where the path really
// leads.
std::string CardHostFile(const std::string& strFolder, const std::string& strCardPath)
{
    const std::string strRoot = CARD_ROOT;
    if (strFolder.empty() || strCardPath.compare(0, strRoot.size(), strRoot) != 0)
        return {};
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(strFolder, ec);
    if (ec)
        return {};
    // If the rest of the card path starts with "/", the join discards base; the prefix test below
    // then decides on the resulting path.
    const fs::path file = fs::weakly_canonical(base / strCardPath.substr(strRoot.size()), ec);
    if (ec || !fs::is_regular_file(file, ec))
        return {};
    // The closing slash keeps a folder "card" from matching a neighbour "card2".
    const std::string strBase = base.string() + "/";
    return file.string().compare(0, strBase.size(), strBase) == 0 ? file.string() : std::string();
}

std::vector<SRecording> RecorderDayFiles(const std::string& strFolder, int nChannel, const std::string& strDay)
{
    std::vector<SRecording> out;
    std::error_code ec;
    // The day becomes a path component, so anything but eight digits is refused before the file
    // system is touched.
    if (strDay.size() != 8 || !AllDigits(strDay, 8) || nChannel < 0)
        return out;
    const fs::path dir = fs::path(strFolder) / std::to_string(nChannel) / strDay;
    for (fs::directory_iterator f(dir, ec), end; !ec && f != end; f.increment(ec)) {
        const std::string strName = f->path().filename().string();
        if (!f->is_regular_file(ec) || !AllDigits(strName, 6) || f->path().extension() != ".avi")
            continue;
        // The name gives the start: "013000" is 1 * 3600 + 30 * 60 = 5400.
        const int nStart = std::stoi(strName.substr(0, 2)) * 3600 + std::stoi(strName.substr(2, 2)) * 60 +
                           std::stoi(strName.substr(4, 2));
        const int nSeconds = AviSeconds(f->path());
        if (nSeconds <= 0 || nStart >= 86400)
            continue;
        out.push_back({f->path().string(), nStart, nSeconds, strName.find("-B.avi") != std::string::npos});
    }
    // Equal starts are ordered by path, so the list does not depend on directory order.
    std::sort(out.begin(), out.end(), [](const SRecording& a, const SRecording& b) {
        return a.nStartSec != b.nStartSec ? a.nStartSec < b.nStartSec : a.strPath < b.strPath;
    });
    return out;
}

std::string RecorderDayMap(const std::string& strFolder, int nChannel, const std::string& strDay)
{
    std::string strMap(1440, '0');
    // The last covered second is start + length - 1: a start of 90 with 30 seconds ends at 119 and
    // marks minute 1 only. Where recordings overlap, the later one in the list wins, and what runs
    // past midnight is cut off.
    for (const SRecording& r : RecorderDayFiles(strFolder, nChannel, strDay))
        for (int m = r.nStartSec / 60; m <= (r.nStartSec + r.nSeconds - 1) / 60 && m < 1440; ++m)
            strMap[static_cast<size_t>(m)] = r.bAlarm ? 'B' : 'A';
    return strMap;
}

} // namespace devsim
