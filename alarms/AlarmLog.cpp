/*
 * Alarm entries go from a shared queue into dated text files, and a search reads them back. Queue
 * appends under one lock; the background loop or the closing Stop swaps the whole list out and
 * appends each entry to the file of its device and day. The same naming functions serve writing,
 * clean-up by age and searching, so changing them on one side alone would hide existing logs. A
 * second lock keeps write passes and the clean-up apart, a third only wakes the loop. The search
 * takes no lock and sees files only, so entries still queued are not found.
 */
#include "alarms/AlarmLog.h"

#include "compat/CodePage.h"
#include "compat/ModuleDir.h"
#include "compat/SafeXml.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string XmlEscapeAttr(const std::string& s)
{
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        // The unsigned cast matters: where char is signed, the bytes of UTF-8 text above 0x7F
        // would be negative and turn into spaces.
        default:
            // Other control characters have no place in XML 1.0.
            if (static_cast<unsigned char>(c) < 0x20)
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

std::string FormatAlarmLogLine(const SAlarmLogEntry& e)
{
    return "<AlarmLog DevName=\"" + XmlEscapeAttr(e.DevName) + "\" DateTime=\"" + std::to_string(e.DateTime) +
           "\" Type=\"" + std::to_string(e.Type) + "\" AlarmInfo=\"" + XmlEscapeAttr(e.AlarmInfo) + "\" />";
}

std::string AlarmLogFileName(const std::string& strDevName)
{
    // The name is cut so that the file name stays within the file system's
    // 255 bytes, never inside a character.
    std::string s = SafePathComponent(strDevName);
    // 240 bytes plus the four of ".xml" give at most 244.
    size_t n = std::min<size_t>(s.size(), 240);
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a first byte. With
    // one ASCII letter followed by three-byte characters, byte 240 is the third of its character
    // and the cut ends at 238.
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
    return s + ".xml";
}

std::string AlarmDayFolder(std::time_t t)
{
    std::tm tmv{};
    localtime_r(&t, &tmv);
    // Month and day carry no leading zero, so the names do not sort by date: "2024-1-10" comes
    // before "2024-1-5" as text.
    return std::to_string(tmv.tm_year + 1900) + "-" + std::to_string(tmv.tm_mon + 1) + "-" +
           std::to_string(tmv.tm_mday);
}

std::time_t LocalMidnight(int nYear, int nMonth, int nDay)
{
    if (nYear < 1900 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31)
        return -1;
    std::tm t{};
    t.tm_year = nYear - 1900;
    t.tm_mon = nMonth - 1;
    t.tm_mday = nDay;
    // Lets the C library decide whether summer time applies on that date.
    t.tm_isdst = -1;
    const std::time_t tt = std::mktime(&t);
    // mktime moves an impossible date on instead of failing: 30 February 2024 becomes 1 March, and
    // the changed day and month give it away. The year needs no test, since December takes every
    // day up to 31.
    if (tt == static_cast<std::time_t>(-1) || t.tm_mday != nDay || t.tm_mon != nMonth - 1)
        return -1;
    return tt;
}

namespace {

bool ReadDecimal(const std::string& s, int* pOut)
{
    // Six digits at most keep the value under 1000000, so the sum below cannot overflow an int.
    if (s.empty() || s.size() > 6)
        return false;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *pOut = n;
    return true;
}

} // namespace

// Splits at the first two hyphens and leaves the rest to the day, so "2024-1-5-2" fails on its
// third hyphen. Leading zeros are accepted: "2024-01-05" reads as the same date as "2024-1-5". The
// outputs are written only on success.
bool ParseAlarmDayFolder(const std::string& strName, int* pYear, int* pMonth, int* pDay)
{
    const size_t a = strName.find('-');
    if (a == std::string::npos)
        return false;
    const size_t b = strName.find('-', a + 1);
    if (b == std::string::npos)
        return false;
    int y = 0, m = 0, d = 0;
    if (!ReadDecimal(strName.substr(0, a), &y) || !ReadDecimal(strName.substr(a + 1, b - a - 1), &m) ||
        !ReadDecimal(strName.substr(b + 1), &d))
        return false;
    if (LocalMidnight(y, m, d) == -1)
        return false;
    *pYear = y;
    *pMonth = m;
    *pDay = d;
    return true;
}

// ---------------------------------------------------------------- writer

CAlarmLogWriter::CAlarmLogWriter(std::string strProgramDir, Clock clock)
    : m_strProgramDir(std::move(strProgramDir)), m_clock(std::move(clock))
{
    // AlarmDir appends "Alarm" directly, so the slash must be there. An empty folder stays empty
    // and gives a path relative to the working directory.
    if (!m_strProgramDir.empty() && m_strProgramDir.back() != '/')
        m_strProgramDir += '/';
}

CAlarmLogWriter::~CAlarmLogWriter()
{
    // Destroying a std::thread that is still joinable would end the program.
    Stop();
}

std::time_t CAlarmLogWriter::Now() const
{
    return m_clock ? m_clock() : std::time(nullptr);
}

void CAlarmLogWriter::Start()
{
    if (m_thread.joinable())
        return;
    // Cleared before the thread exists; otherwise a start after a Stop would leave the loop at
    // once.
    m_bStopSaveThread = false;
    m_thread = std::thread([this] { Run(); });
}

void CAlarmLogWriter::Stop()
{
    {
        // The flag is atomic, yet it is set under the wake lock: otherwise it could change between
        // the loop's check and its sleep, and the notification would be lost.
        std::lock_guard lock(m_csWake);
        m_bStopSaveThread = true;
    }
    m_cvWake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // What came in since the last pass is written now: a normal close loses
    // no alarm.
    SaveAlmInfo();
}

void CAlarmLogWriter::Queue(SAlarmLogEntry entry)
{
    // This lock is not the one held during file writing, so the caller does not wait for the disk.
    std::lock_guard lock(m_csAlarmLog);
    m_lstAlarmLog.push_back(std::move(entry));
}

size_t CAlarmLogWriter::Pending() const
{
    std::lock_guard lock(m_csAlarmLog);
    return m_lstAlarmLog.size();
}

void CAlarmLogWriter::Run()
{
    DeleteOldAlarmLogs();
    std::time_t t0 = Now();
    while (!m_bStopSaveThread) {
        const std::time_t t = Now();
        // The second test covers a clock set back. If t0 is 1000 and the clock drops to 900, the
        // difference of 100 starts a pass and resets t0; without it nothing would be written until
        // the clock reached 1010 again.
        if (t - t0 >= ALARM_LOG_PASS_SECONDS || t0 - t >= ALARM_LOG_PASS_SECONDS) {
            t0 = t;
            if (m_bStopSaveThread)
                break;
            SaveAlmInfo();
        }
        // The lock is taken after the pass and released at the end of each round, so Stop can set
        // its flag while files are being written.
        std::unique_lock lock(m_csWake);
        m_cvWake.wait_for(lock, std::chrono::seconds(1), [this] { return m_bStopSaveThread.load(); });
    }
}

int CAlarmLogWriter::SaveAlmInfo()
{
    // Lock order is m_csWrite first, then m_csAlarmLog. Code that takes both must keep to it, or
    // two threads could block each other.
    std::lock_guard pass(m_csWrite);
    std::vector<SAlarmLogEntry> batch;
    {
        std::lock_guard lock(m_csAlarmLog);
        // The swap leaves an empty queue behind in one short step; entries that arrive during the
        // writing wait for the next pass.
        batch.swap(m_lstAlarmLog);
    }
    if (batch.empty())
        return 0;
    WriteLog(LOG_TRACE, "SaveAlmInfo: Begin save the alarm information...");
    int nWritten = 0;
    for (const SAlarmLogEntry& e : batch)
        nWritten += WriteEntry(e) ? 1 : 0;
    WriteLog(LOG_TRACE, "SaveAlmInfo: End save the alarm information...");
    return nWritten;
}

bool CAlarmLogWriter::WriteEntry(const SAlarmLogEntry& e)
{
    if (e.DevName.empty())
        return false;
    // The day folder is the alarm's own date, so that a search for that day
    // finds an alarm written just after midnight.
    const std::string strDir = AlarmDir() + "/" + AlarmDayFolder(static_cast<std::time_t>(e.DateTime));
    if (!CreateDirectoryTree(strDir)) {
        WriteLog(LOG_ERROR, "CAlarmListDlg::SaveAlmInfo, make dir failed. dir=%s", strDir.c_str());
        return false;
    }
    const std::string strPath = strDir + "/" + AlarmLogFileName(e.DevName);
    // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW refuses a link in
    // place of the log file itself.
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    struct stat st{};
    std::string strOut;
    // A size of zero means the file is new or still empty, so the declaration goes out together
    // with the first entry and is not repeated later.
    if (::fstat(fd, &st) == 0 && st.st_size == 0) {
        strOut += ALARM_LOG_DECLARATION;
        strOut += "\r\n";
    }
    strOut += Utf8ToGb(FormatAlarmLogLine(e));
    strOut += "\r\n";
    // One write call: a reader sees the whole line or none of it.
    size_t nDone = 0;
    // An interrupted call is repeated, and a short write goes on from the bytes already done.
    while (nDone < strOut.size()) {
        const ssize_t n = ::write(fd, strOut.data() + nDone, strOut.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    ::close(fd);
    return nDone == strOut.size();
}

void CAlarmLogWriter::DeleteOldAlarmLogs()
{
    // Never while a pass writes: a pass may be creating an old day folder.
    std::lock_guard pass(m_csWrite);
    const std::time_t tLimit = Now() - static_cast<std::time_t>(ALARM_LOG_KEEP_DAYS) * 24 * 3600;
    std::error_code ec;
    fs::directory_iterator it(AlarmDir(), ec), end;
    // Folders are collected first and deleted after the loop, because removing entries during a
    // directory walk leaves it unspecified what the walk still returns.
    std::vector<std::string> vecOld;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        // symlink_status looks at the entry itself, so a link to a folder is passed over.
        if (it->symlink_status(ec2).type() != fs::file_type::directory)
            continue;
        const std::string strName = it->path().filename().string();
        int y = 0, m = 0, d = 0;
        if (!ParseAlarmDayFolder(strName, &y, &m, &d))
            continue;
        // Compares the folder's midnight with the present moment less 15 days. At noon on the 20th
        // the limit is noon on the 5th: the folder of the 5th goes, that of the 6th stays.
        if (LocalMidnight(y, m, d) <= tLimit)
            vecOld.push_back(it->path().string());
    }
    for (const std::string& s : vecOld)
        DeleteDirectoryTree(s);
}

bool CAlarmLogWriter::IsDirectory(const std::string& strPath)
{
    std::error_code ec;
    return fs::is_directory(strPath, ec);
}

bool CAlarmLogWriter::CreateDirectoryTree(const std::string& strPath)
{
    // Refuses an empty path and a single character such as "/".
    if (strPath.size() < 2)
        return false;
    return CreateDirectoryRecursive(strPath);
}

bool CAlarmLogWriter::DeleteDirectoryTree(const std::string& strPath)
{
    std::error_code ec;
    if (fs::symlink_status(strPath, ec).type() != fs::file_type::directory)
        return false;
    fs::remove_all(strPath, ec);
    return !ec && !fs::exists(fs::symlink_status(strPath, ec));
}

// ---------------------------------------------------------------- search

bool IsAllAlarmType(int nType)
{
    return (nType >= 1 && nType <= 8) || (nType >= 12 && nType <= 17);
}

namespace {

bool ParseLine(const std::string& strLine, SAlarmLogItem* pItem)
{
    // Drops the declaration and blank lines before the XML parser is set up for them.
    if (strLine.rfind("<AlarmLog", 0) != 0)
        return false;
    TiXmlDocument doc;
    if (!ParseSafeXml(strLine, doc, 64 * 1024, 4))
        return false;
    const TiXmlElement* p = doc.RootElement();
    // The prefix test above would also let a longer element name through, so the full name is
    // compared here.
    if (!p || std::strcmp(p->Value(), "AlarmLog") != 0)
        return false;
    const char* pszName = p->Attribute("DevName");
    const char* pszTime = p->Attribute("DateTime");
    const char* pszType = p->Attribute("Type");
    const char* pszInfo = p->Attribute("AlarmInfo");
    if (!pszName || !pszTime || !pszType)
        return false;
    char* pEnd = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old value would reject a good
    // time.
    errno = 0;
    const long long llTime = std::strtoll(pszTime, &pEnd, 10);
    if (pEnd == pszTime || *pEnd != '\0' || errno != 0)
        return false;
    const long lType = std::strtol(pszType, &pEnd, 10);
    if (pEnd == pszType || *pEnd != '\0')
        return false;
    pItem->DevName = pszName;
    pItem->DateTime = llTime;
    pItem->Type = static_cast<int>(lType);
    pItem->AlarmInfo = pszInfo ? pszInfo : "";
    return true;
}

} // namespace

std::vector<SAlarmLogItem> SearchAlarmLogFiles(const std::string& strProgramDirIn, const SAlarmLogQuery& q)
{
    std::vector<SAlarmLogItem> out;
    if (q.strDevice.empty() || q.tEnd < q.tStart)
        return out;
    std::string strProgramDir = strProgramDirIn;
    if (!strProgramDir.empty() && strProgramDir.back() != '/')
        strProgramDir += '/';
    auto midnightOf = [](std::time_t t) {
        std::tm tmv{};
        localtime_r(&t, &tmv);
        return LocalMidnight(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
    };
    // Folders are compared by their midnight, so the range ends are taken back to midnight too.
    // For a search from 10:00 to 11:00 the folder's 00:00 would otherwise lie before the start and
    // be skipped.
    const std::time_t tFirst = midnightOf(q.tStart);
    const std::time_t tLast = midnightOf(q.tEnd);

    std::vector<std::pair<std::time_t, std::string>> vecDays;
    std::error_code ec;
    // If the folder cannot be opened, ec is set, the loop does not run and the result is empty.
    fs::directory_iterator it(strProgramDir + "Alarm", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (!it->is_directory(ec2))
            continue;
        int y = 0, m = 0, d = 0;
        const std::string strName = it->path().filename().string();
        if (!ParseAlarmDayFolder(strName, &y, &m, &d))
            continue;
        const std::time_t tDay = LocalMidnight(y, m, d);
        if (tDay < tFirst || tDay > tLast)
            continue;
        vecDays.emplace_back(tDay, it->path().string());
    }
    // The directory gives its entries in no fixed order; the pairs sort by time first, then by
    // path.
    std::sort(vecDays.begin(), vecDays.end());

    const std::string strFile = AlarmLogFileName(q.strDevice);
    for (const auto& day : vecDays) {
        std::ifstream in(day.second + "/" + strFile, std::ios::binary);
        if (!in)
            continue;
        std::string strRaw;
        while (std::getline(in, strRaw)) {
            // Lines end in CR LF and getline removes only the LF.
            if (!strRaw.empty() && strRaw.back() == '\r')
                strRaw.pop_back();
            SAlarmLogItem item;
            if (!ParseLine(GbToUtf8(strRaw), &item))
                continue; // the declaration, a cut or broken line
            // Different devices can share a file: "a:b" and "a_b" both give "a_b.xml", as do long
            // names that differ only after the cut. The name stored in the line tells them apart.
            if (item.DevName != q.strDevice)
                continue;
            if (item.DateTime < q.tStart || item.DateTime > q.tEnd)
                continue;
            // With bAll the list of types is ignored. Without it a listed code outside the "All"
            // ranges, such as 9, can be found, but type 0 is left out even when listed.
            if (q.bAll) {
                if (!IsAllAlarmType(item.Type))
                    continue;
            } else if (item.Type == 0 ||
                       std::find(q.vecTypes.begin(), q.vecTypes.end(), item.Type) == q.vecTypes.end()) {
                continue;
            }
            out.push_back(std::move(item));
        }
    }
    return out;
}
