/*
 * Builds the request texts for card and recorder searches, reads the answers, and derives local
 * names for remote files. Nothing is sent here and no state is kept between calls: the caller
 * sends a body and passes the answer text to the matching parser. The search parsers return false
 * for text they cannot use, but true with bResponse unset for another root element, so both must
 * be checked. For a download, a name from CardFileBaseName() or PlatformFileTargetName() fits
 * UniqueDownloadTarget(), which finds a free path for it.
 */
#include "playback/RemoteRecSearch.h"

#include "compat/SafeXml.h"
#include "foundation/DevInfo.h"

#include <QByteArray>
#include <QDate>

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>

namespace {

// The longest path and length texts a result may hold; entries beyond either are left out.
constexpr size_t PATH_FIELD = 1023;
constexpr size_t LENGTH_FIELD = 259;
constexpr int MAX_CARD_FILES = 1000000;

// A whole decimal number of at most 19 digits, nothing else.
bool ReadWhole(const char* psz, int64_t* pOut)
{
    // Testing the first character rules out the blanks and signs strtoll would accept, so " 5" and
    // "-1" fail. Null fails too, which lets callers pass a missing attribute directly.
    if (!psz || *psz < '0' || *psz > '9')
        return false;
    // strtoll reports an overflow through errno but never clears it, so an old value would look
    // like a failure.
    errno = 0;
    char* pEnd = nullptr;
    const long long n = strtoll(psz, &pEnd, 10);
    if (errno != 0 || *pEnd != '\0')
        return false;
    *pOut = n;
    return true;
}

bool HasControlChar(const std::string& s)
{
    // Unsigned, because the bytes of a UTF-8 name above 0x7F could be negative as plain char and
    // fall below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

std::string BuildCardSearchBody(const CCardQuery& q)
{
    static const char* const kMode[] = {"", "RecordMode=\"SCHEDULE\"", "RecordMode=\"ALARM\"", "RecordMode=\"MOTION\""};
    static const char* const kMedia[] = {"MediaType=\"VIDEO\"", "MediaType=\"AUDIOVIDEO\"", "MediaType=\"PICTURE\""};
    static const char* const kStream[] = {"", "StreamIndex=\"1\"", "StreamIndex=\"2\"", "StreamIndex=\"3\"",
                                          "StreamIndex=\"4\""};
    // An unknown type or stream leaves its attribute out, while an unknown medium falls back to
    // video.
    const char* pszMode = q.nRecType >= 0 && q.nRecType < 4 ? kMode[q.nRecType] : "";
    const char* pszMedia = q.nMedia >= 0 && q.nMedia < 3 ? kMedia[q.nMedia] : kMedia[0];
    const char* pszStream = q.nStream >= 0 && q.nStream < 5 ? kStream[q.nStream] : "";
    const std::string strMin = std::to_string(q.nMinSize < -1 ? -1 : q.nMinSize);
    const std::string strMax = std::to_string(q.nMaxSize < -1 ? -1 : q.nMaxSize);
    char sz[1024];
    snprintf(sz, sizeof sz,
             "<REQUEST_PARAM\t\t\t\t     %s\t\t\t\t\t StartTime=\"%s\"\t\t\t\t\t EndTime=\"%s\"\t\t\t\t\t %s\t\t\t\t\t "
             "%s\t\t\t\t\t MinSize=\"%s\"\t\t\t\t\t MaxSize=\"%s\"\t\t\t\t\t Page=\"%d\"\t\t            />",
             pszMode, q.strStart.c_str(), q.strEnd.c_str(), pszMedia, pszStream, strMin.c_str(), strMax.c_str(),
             q.nPage);
    return sz;
}

std::string BuildNvrDayBody(int nChannel, int nYear, int nMonth, int nDay)
{
    char sz[256];
    // Month and day are padded to two digits: 5 March 2024 becomes "20240305".
    snprintf(sz, sizeof sz,
             "<REQUEST_PARAM\t\t\t\t\t  ChannelId=\"%d\"\t\t\t\t\t  Time=\"%04d%02d%02d\"\t\t\t\t\t  />", nChannel,
             nYear, nMonth, nDay);
    return sz;
}

bool ParseCardAnswer(const std::string& strText, CCardAnswer* pOut)
{
    *pOut = CCardAnswer();
    TiXmlDocument doc;
    if (!ParseSafeXml(strText, doc))
        return false;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return false;
    if (std::string(pRoot->Value()) != "RESPONSE_PARAM")
        return true;
    pOut->bResponse = true;
    int64_t n = 0;
    // A count that is missing, malformed or above the limit leaves the default; it is not compared
    // with the entries listed.
    if (ReadWhole(pRoot->Attribute("FileCount"), &n) && n <= MAX_CARD_FILES)
        pOut->nFileCount = static_cast<int>(n);
    for (const TiXmlElement* p = pRoot->FirstChildElement("RECORD_FILE"); p; p = p->NextSiblingElement("RECORD_FILE")) {
        _REC_FILE_INFO f;
        const char* pszPath = p->Attribute("FilePath");
        const char* pszLen = p->Attribute("FileLength");
        f.FilePath = pszPath ? pszPath : "";
        f.FileLength = pszLen ? pszLen : "";
        int64_t nLen = 0;
        // An empty length is accepted, but one that is not a whole number drops the entry. nLen
        // only serves this test; the text itself is kept.
        if (f.FilePath.size() > PATH_FIELD || f.FileLength.size() > LENGTH_FIELD ||
            (!f.FileLength.empty() && !ReadWhole(f.FileLength.c_str(), &nLen)))
            continue;
        // Only an equal path and length make a duplicate; the same path with another length is
        // listed again.
        bool bSeen = false;
        for (const _REC_FILE_INFO& e : pOut->files)
            bSeen = bSeen || (e.FilePath == f.FilePath && e.FileLength == f.FileLength);
        if (!bSeen)
            pOut->files.push_back(std::move(f));
    }
    return true;
}

bool ParseNvrDayAnswer(const std::string& strText, CNvrDayAnswer* pOut)
{
    *pOut = CNvrDayAnswer();
    TiXmlDocument doc;
    if (!ParseSafeXml(strText, doc))
        return false;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return false;
    if (std::string(pRoot->Value()) != "RESPONSE_PARAM")
        return true;
    int64_t n = 0;
    if (const char* p = pRoot->Attribute("ChannelId"); p && ReadWhole(p, &n) && n <= 4096)
        pOut->nChannel = static_cast<int>(n);
    if (const char* p = pRoot->Attribute("Stream")) {
        pOut->strMap = p;
        // More than one character per minute of a day rejects the answer. bResponse is still false
        // then, although the channel and map are already filled; a shorter map passes unchanged.
        if (pOut->strMap.size() > 1440)
            return false;
    }
    pOut->bResponse = true;
    return true;
}

bool PackRecFileList(const std::vector<_REC_FILE_INFO>& files, std::string* pOut)
{
    pOut->clear();
    for (const _REC_FILE_INFO& f : files) {
        // The format has no escape for its two separators, so one such field fails the whole list,
        // and *pOut keeps the entries packed before it. A path "/a/1.avi" of 500 bytes becomes
        // "/a/1.avi?500|".
        if (f.FilePath.find_first_of("?|") != std::string::npos || f.FileLength.find_first_of("?|") != std::string::npos)
            return false;
        *pOut += f.FilePath;
        *pOut += '?';
        *pOut += f.FileLength;
        *pOut += '|';
    }
    return true;
}

std::vector<_REC_FILE_INFO> ParseRecFileList(const char* pszText)
{
    std::vector<_REC_FILE_INFO> out;
    if (!pszText)
        return out;
    _REC_FILE_INFO cur;
    std::string field;
    for (const char* p = pszText; *p; ++p) {
        // Only '|' completes an entry, so text after the last one is dropped. With two '?' in an
        // entry the later path wins: "a?b?5|" gives "b" and 5.
        if (*p == '?') {
            cur.FilePath = field;
            field.clear();
        } else if (*p == '|') {
            cur.FileLength = field;
            field.clear();
            // A field too long for the result record is left out.
            if (cur.FilePath.size() <= PATH_FIELD && cur.FileLength.size() <= LENGTH_FIELD)
                out.push_back(cur);
            // Cleared so that an entry without '?' does not inherit the previous path.
            cur = _REC_FILE_INFO();
        } else {
            field += *p;
        }
    }
    return out;
}

std::string CardFileBaseName(const std::string& strRemote)
{
    if (strRemote.empty() || strRemote[0] != '/' || strRemote.find('\\') != std::string::npos ||
        HasControlChar(strRemote))
        return {};
    // No "." or ".." part anywhere: a path that climbs is not a card file.
    size_t nStart = 1;
    // "/sd/../x" is refused at its second part. Equality with the size is allowed so that a
    // trailing '/' yields a last empty part; that passes here and fails below as an empty name.
    while (nStart <= strRemote.size()) {
        size_t nEnd = strRemote.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = strRemote.size();
        const std::string strPart = strRemote.substr(nStart, nEnd - nStart);
        if (strPart == "." || strPart == "..")
            return {};
        nStart = nEnd + 1;
    }
    std::string strName = strRemote.substr(strRemote.rfind('/') + 1);
    if (strName.empty() || strName == "." || strName == ".." || strName.find(':') != std::string::npos)
        return {};
    return strName;
}

std::string UniqueDownloadTarget(const std::string& strDir, const std::string& strName)
{
    namespace fs = std::filesystem;
    if (strDir.empty() || strName.empty() || strName == "." || strName == ".." ||
        strName.find_first_of("/\\") != std::string::npos || HasControlChar(strName))
        return {};
    std::error_code ec;
    // Links in the folder path are resolved once, for comparison with each candidate's resolved
    // parent.
    const fs::path dir = fs::weakly_canonical(fs::path(strDir), ec);
    if (ec)
        return {};
    // A dot at the very start belongs to the stem: "rec.avi" becomes "rec (1).avi", but ".cfg"
    // becomes ".cfg (1)".
    const size_t nDot = strName.rfind('.');
    const std::string strStem = nDot == std::string::npos || nDot == 0 ? strName : strName.substr(0, nDot);
    const std::string strExt = nDot == std::string::npos || nDot == 0 ? std::string() : strName.substr(nDot);
    for (int n = 0; n < 10000; ++n) {
        const std::string strTry = n == 0 ? strName : strStem + " (" + std::to_string(n) + ")" + strExt;
        const std::string strPath = (strDir.back() == '/' ? strDir : strDir + "/") + strTry;
        // A candidate that is itself a link to another folder resolves to a different parent and
        // ends the search with an empty result.
        if (fs::weakly_canonical(fs::path(strPath), ec).parent_path() != dir || ec)
            return {};
        bool bTaken = false;
        // Temporary names count as taken too, since CPlatformDloadWriter::Begin() fails on an
        // existing ".tmp". symlink_status does not follow links, so a dangling one also blocks its
        // name.
        for (const char* pszSuffix : {"", ".part", ".tmp"})
            bTaken = bTaken || fs::exists(fs::symlink_status(strPath + pszSuffix, ec));
        if (!bTaken)
            return strPath;
    }
    return {};
}

bool ParseDownloadProgress(const std::string& strText, int* pPercent)
{
    *pPercent = 0;
    TiXmlDocument doc;
    if (!ParseSafeXml(strText, doc) || !doc.RootElement())
        return false;
    const TiXmlElement* pRoot = doc.RootElement();
    if (std::string(pRoot->Value()) != "RESPONSE_PARAM")
        return true;
    int64_t nStart = 0, nTotal = 0;
    if (!ReadWhole(pRoot->Attribute("start"), &nStart))
        nStart = 0;
    if (!ReadWhole(pRoot->Attribute("filesize"), &nTotal))
        nTotal = 0;
    // Without a usable total the result stays 0. Working in double avoids overflowing start times
    // 100; 300 of 1200 gives 25, and a start at or past the total gives 100.
    if (nTotal > 0)
        *pPercent = nStart >= nTotal ? 100
                                     : static_cast<int>(static_cast<double>(nStart) * 100.0 / static_cast<double>(nTotal));
    return true;
}

void RecorderFrameBlock(int64_t nFrameMs, int64_t* pPosMs, int* pBlockStart)
{
    // Splits a time into ten-minute blocks: 754321 ms gives position 154321 ms in the block that
    // starts at second 600. Negative times count as 0.
    const int64_t t = std::max<int64_t>(nFrameMs, 0);
    *pPosMs = t % 600000;
    *pBlockStart = static_cast<int>(t / 1000 - *pPosMs / 1000);
}

std::string DaySecondText(int nYear, int nMonth, int nDay, int nSecond)
{
    // Clamping keeps the text within the given day: 86400 gives 235959, and 3725 gives 010205.
    const int s = std::clamp(nSecond, 0, 86399);
    char sz[32];
    snprintf(sz, sizeof sz, "%04d%02d%02d%02d%02d%02d", nYear, nMonth, nDay, s / 3600, (s % 3600) / 60, s % 60);
    return sz;
}

int PlatformSpeedLevel(int nCommand, int nValue)
{
    if (nCommand == 12)
        return 0;
    // The values 2 to 32 give steps 0 to 4, which command 4 maps to levels 2 to 6 and command 8 to
    // 7 to 11. Command 8 with value 16 is thus 7 + 3 = 10; any other value gives 1.
    int nStep = 0;
    switch (nValue) {
    case 2: nStep = 0; break;
    case 4: nStep = 1; break;
    case 8: nStep = 2; break;
    case 16: nStep = 3; break;
    case 32: nStep = 4; break;
    default: return 1;
    }
    if (nCommand == 4)
        return 2 + nStep;
    if (nCommand == 8)
        return 7 + nStep;
    return 1;
}

bool IsParamBlockText(const std::string& strBase64, size_t nBytes)
{
    // Strict decoding matters because Qt otherwise skips invalid characters, and a damaged text
    // could still come out at the expected size.
    const auto r = QByteArray::fromBase64Encoding(QByteArray::fromStdString(strBase64),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return r && static_cast<size_t>(r.decoded.size()) == nBytes;
}

std::string PltEntryKey(const _WZ_DEVICE_ITEM& e)
{
    // The array sizes bound the reads, as a full field may have no terminator.
    return std::string(e.szMac, strnlen(e.szMac, sizeof e.szMac)) + ":" +
           std::string(e.szAddress, strnlen(e.szAddress, sizeof e.szAddress));
}

int PltEntryChannel(const _WZ_DEVICE_ITEM& e)
{
    return e.nType == 0 ? ChannelFromName(std::string(e.szName, strnlen(e.szName, sizeof e.szName))) : 0;
}

std::string PlatformFileTargetName(const std::string& strRemote)
{
    // Either kind of slash ends the folder part, so "D:\rec\a.mp4" and "/rec/a.mp4" both give
    // "a.avi".
    const size_t nSlash = strRemote.find_last_of("/\\");
    std::string strBase = nSlash == std::string::npos ? strRemote : strRemote.substr(nSlash + 1);
    if (const size_t nDot = strBase.rfind('.'); nDot != std::string::npos && nDot > 0)
        strBase.erase(nDot);
    if (strBase.empty() || strBase == "." || strBase == ".." || HasControlChar(strBase))
        return {};
    return strBase + ".avi";
}

double RelayDayValue(int nYear, int nMonth, int nDay)
{
    // Counts days from 30 December 1899, the zero of OLE automation dates, so 1 January 1900 is 2.
    // An invalid date gives 0.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(nYear, nMonth, nDay)));
}
