// The client's log: one call, WriteLog, from every thread.
//
// Each line "[VQ2]:Tue Dec 05 09:03:07  text" goes to clientlog.txt in the
// log folder, which is rotated at 10 MiB, and the same line is sent as one
// UDP datagram to 127.0.0.1 port 3000. A line repeated many times a second
// is folded into one line with a count, and old rotated files are deleted
// so that the log folder never holds more than LOG_TOTAL_LIMIT bytes. Nothing is written or sent while the
// log is closed. Passwords and the credentials of stream addresses are
// masked before a line leaves the process.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The levels the calls pass. Every level is written while the log is open;
// only a level whose low byte is 0 writes nothing. The numbers are those of
// the Windows client's calls.
enum LOG_LEVEL : int {
    LOG_ALWAYS = -2,  // saves that failed, start and end of the program
    LOG_WARNING = 2,
    LOG_ERROR = 3,
    LOG_FATAL = 5,
    LOG_TRACE = 6,    // the ordinary progress lines
};

constexpr int64_t LOG_ROTATE_SIZE = 0xA00000; // 10 MiB
constexpr int LOG_UDP_PORT = 3000;

// Serialises writing, rotation and sending.
extern std::mutex g_mtxLog;

// The user name of the logged-in user (empty before a login); the rotation
// banner shows it. Set through SetCurUser so the log reads it safely.
extern std::string g_szCurUser;
void SetCurUser(const std::string& strUser);
std::string GetCurUser();

// 0 opened; -1 already open; -2 the file cannot be opened; -4 its size
// cannot be read.
int OpenLogFile(const std::string& strPath);
// 0 closed; -3 the log was not open.
int CloseLogFile();
bool IsLogOpen();

// "[VQ2]:Tue Dec 05 09:03:07  text" to the file and as a datagram; a line
// that fills the file to 10 MiB is followed by the user banner and the file
// is rotated.
void WriteLog(int nLevel, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
// "23-12-05 09:03:07 text" (at most 512 bytes) to the file only; a full file
// is rotated before the line, without a banner.
void WriteLogPlain(int nLevel, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

// The folder of the log: <data root>/<title>-Log/, the title made a single
// safe path component.
std::string GetLogFolder();

// Replaces secrets in a text: the user and password of "scheme://user:pw@",
// and the values of name=value pairs whose name says password.
std::string MaskSecrets(const std::string& strText);

// For tests: the UDP port the copy is sent to (3000 unless changed).
void SetLogUdpPort(int nPort);

// Repeated lines. The first three lines of a text within LOG_FOLD_FIRST_MS
// are written; the same text again within that time is not written but
// counted, and once that time is over one line "<text> [repeated N more
// times in S s]" stands for them.
// A text that keeps coming is then summed up once every LOG_FOLD_LATER_MS;
// once a period passes without it, its next line is written again as it
// comes. The datagram copy follows the file.
constexpr int64_t LOG_FOLD_FIRST_MS = 1000;
constexpr int64_t LOG_FOLD_LATER_MS = 60000;
// The log folder's clientlog files together (the rotated ones and the one
// written now) stay within this many bytes: at a rotation and at the open,
// the oldest rotated files are deleted until they fit.
constexpr int64_t LOG_TOTAL_LIMIT = 20 * LOG_ROTATE_SIZE;
// For tests: the clock the folding reads (steady milliseconds; null for
// the real one) and the total limit.
void SetLogClock(int64_t (*pfnNowMs)());
void SetLogTotalLimit(int64_t nBytes);
