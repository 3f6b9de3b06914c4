// The alarm log files: one file per device and day under the program
// folder's "Alarm" folder ("Alarm/2024-1-5/<device>.xml"), kept 15 days.
//
// A file is a declaration line followed by one AlarmLog element a line,
// each line ending in CR LF, text in the Chinese code page:
//   <?xml version="1.0" encoding="gb2312" />
//   <AlarmLog DevName="..." DateTime="..." Type="..." AlarmInfo="..." />
//
// CAlarmLogWriter owns the queue of lines waiting to be written and the
// writer thread that writes them every ten seconds. The UI thread only
// queues; the thread takes the whole queue under the lock and writes it
// outside, one write call a line, so a reader never meets half a line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One queued or found alarm line; texts in UTF-8.
struct SAlarmLogEntry {
    std::string DevName;
    int64_t DateTime = 0; // local time, seconds since 1970
    int Type = 0;
    std::string AlarmInfo;
};

inline constexpr const char* ALARM_LOG_DECLARATION = "<?xml version=\"1.0\" encoding=\"gb2312\" />";
inline constexpr int ALARM_LOG_KEEP_DAYS = 15;
inline constexpr int ALARM_LOG_PASS_SECONDS = 10;

// The line of an entry without its line end (UTF-8, attributes escaped).
std::string FormatAlarmLogLine(const SAlarmLogEntry& e);
// Text escaped for a double-quoted XML attribute; CR, LF and tab become
// character references, so an entry always stays on one line.
std::string XmlEscapeAttr(const std::string& s);
// The file name of a device's log (one path component, ':' becomes '_').
std::string AlarmLogFileName(const std::string& strDevName);
// The day folder name of a local time ("2024-1-5").
std::string AlarmDayFolder(std::time_t t);
// Reads a day folder name; false when it gives no valid date.
bool ParseAlarmDayFolder(const std::string& strName, int* pYear, int* pMonth, int* pDay);
// Local midnight of a date, -1 when the date is not valid.
std::time_t LocalMidnight(int nYear, int nMonth, int nDay);

class CAlarmLogWriter {
public:
    using Clock = std::function<std::time_t()>;

    // strProgramDir: the folder that holds "Alarm" (ends with '/'). The
    // clock gives the current time (the system's when empty).
    explicit CAlarmLogWriter(std::string strProgramDir, Clock clock = {});
    // Stops the thread (with its final pass) when it still runs.
    ~CAlarmLogWriter();
    CAlarmLogWriter(const CAlarmLogWriter&) = delete;
    CAlarmLogWriter& operator=(const CAlarmLogWriter&) = delete;

    // Starts the writer thread: it cleans old day folders once, then
    // writes the queue every ten seconds (or at once when the clock jumped
    // by ten seconds or more either way).
    void Start();
    bool IsRunning() const { return m_thread.joinable(); }
    // Asks the thread to stop, joins it and writes what is still queued.
    // Safe to call twice and without a thread.
    void Stop();

    // UI thread: queues one line. Holds the lock only for the append.
    void Queue(SAlarmLogEntry entry);
    size_t Pending() const;

    // One write pass: takes the queue under the lock and writes it outside.
    // The number of lines written.
    int SaveAlmInfo();
    // Removes the day folders 15 or more days old; names that give no date
    // stay.
    void DeleteOldAlarmLogs();

    std::string AlarmDir() const { return m_strProgramDir + "Alarm"; }

    static bool IsDirectory(const std::string& strPath);
    static bool CreateDirectoryTree(const std::string& strPath);
    // Removes a folder with all it holds (links are removed, not followed).
    static bool DeleteDirectoryTree(const std::string& strPath);

private:
    void Run();
    std::time_t Now() const;
    bool WriteEntry(const SAlarmLogEntry& e);

    std::string m_strProgramDir;
    Clock m_clock;
    mutable std::mutex m_csAlarmLog; // guards m_lstAlarmLog
    std::vector<SAlarmLogEntry> m_lstAlarmLog;
    std::mutex m_csWrite; // one pass at a time (thread and final flush)
    std::mutex m_csWake;
    std::condition_variable m_cvWake;
    std::atomic<bool> m_bStopSaveThread{false};
    std::thread m_thread;
};

// One found line of the search.
struct SAlarmLogItem {
    std::string DevName;
    int64_t DateTime = 0;
    int Type = 0;
    std::string AlarmInfo;
};

// What the search asks: the device text, the range (both ends included)
// and the codes wanted (bAll: 1 to 8 and 12 to 17).
struct SAlarmLogQuery {
    std::string strDevice;
    std::time_t tStart = 0;
    std::time_t tEnd = 0;
    bool bAll = false;
    std::vector<int> vecTypes;
};

// Reads the device's files of the day folders in the range, line by line
// (a line that does not parse is skipped, the rest of its file is still
// read). Day folders in date order, lines in file order.
std::vector<SAlarmLogItem> SearchAlarmLogFiles(const std::string& strProgramDir, const SAlarmLogQuery& q);
// Whether "All" takes a code.
bool IsAllAlarmType(int nType);
