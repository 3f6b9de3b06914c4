/*
 * Turns the serial keyboard's settings into one text line and back, and finds, reads and saves the
 * file that holds it. ReadFirstLine supplies the kind of line that ParseLine takes: it splits at
 * commas, takes what follows each '=' and converts it by position without looking at the key.
 * Missing numbers become 0 and unknown words get code 0, so a well-formed line with odd values
 * still parses.
 */
#include "ptz/KeyboardParams.h"

#include "compat/AtomicFile.h"
#include "compat/ModuleDir.h"
#include "foundation/Log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kb {

namespace {

// Reads optional blanks, a sign and digits, and stops at the first other character: " -12x" gives
// -12, and text without digits gives 0.
int LeadingNumber(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool bNeg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        bNeg = s[i++] == '-';
    long long n = 0;
    // Further digits are dropped once n reaches 100000000, so the result fits an int: 1234567890
    // gives 123456789.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (n < 100000000)
            n = n * 10 + (s[i] - '0');
    return int(bNeg ? -n : n);
}

} // namespace

std::vector<std::string> SplitString(const std::string& strText, char chSep)
{
    std::vector<std::string> v;
    if (strText.empty())
        return v;
    // A separator at the end yields a last empty piece: "a,,b," gives a, empty, b, empty.
    size_t nStart = 0;
    for (;;) {
        const size_t n = strText.find(chSep, nStart);
        v.push_back(strText.substr(nStart, n == std::string::npos ? std::string::npos : n - nStart));
        if (n == std::string::npos)
            break;
        nStart = n + 1;
    }
    return v;
}

int StopBitsCode(const std::string& s) { return s == "15" ? 1 : s == "20" ? 2 : 0; }

int ParityCode(const std::string& s)
{
    return s == "ODD" ? 1 : s == "EVEN" ? 2 : s == "MARK" ? 3 : s == "SPACE" ? 4 : 0;
}

int FlowControlCode(const std::string& s) { return s == "HARDWARE" ? 1 : s == "SOFTWARE" ? 2 : 0; }

bool ParseLine(const std::string& strLine, SKeyboardParams& p, int* pnFields)
{
    const std::vector<std::string> vecFields = SplitString(strLine, ',');
    if (pnFields)
        *pnFields = int(vecFields.size());
    if (vecFields.size() != 7)
        return false;
    std::vector<std::string> vecValues;
    for (const std::string& f : vecFields) {
        const size_t n = f.find('=');
        if (n == std::string::npos)
            return false;
        // The value ends at a second '=', so A=1=2 gives 1.
        const size_t nEnd = f.find('=', n + 1);
        vecValues.push_back(f.substr(n + 1, nEnd == std::string::npos ? std::string::npos : nEnd - n - 1));
    }
    SKeyboardParams q;
    q.nSwitch = LeadingNumber(vecValues[0]);
    q.nPort = LeadingNumber(vecValues[1]);
    q.nBaud = LeadingNumber(vecValues[2]);
    q.nDataBits = LeadingNumber(vecValues[3]);
    q.nStopBitsCode = StopBitsCode(vecValues[4]);
    q.nParityCode = ParityCode(vecValues[5]);
    q.nFlowControl = FlowControlCode(vecValues[6]);
    p = q;
    return true;
}

std::string FormatLine(int nSwitch, int nPort, int nBaud, int nDataBits, int nStopBits, const std::string& strVerify,
                       const std::string& strFlow)
{
    char sz[512];
    // StopBits is written as given, and StopBitsCode knows just 15 and 20, so pass those values,
    // not the codes: 2 would be read back as code 0. Text beyond 511 bytes is cut.
    std::snprintf(sz, sizeof sz, "Switch=%d,COMPort=%d,BandRate=%d,DataBits=%d,StopBits=%d,Verify=%s,FlowControl=%s",
                  nSwitch, nPort, nBaud, nDataBits, nStopBits, strVerify.c_str(), strFlow.c_str());
    return sz;
}

std::string ParamsPath() { return GetModuleDir() + "KeyboardParams.txt"; }

std::string DevicePath(int nPort)
{
    const char* pszDir = std::getenv("VQ_SERIAL_DIR");
    // An empty variable counts as unset; otherwise a missing slash is added, so /tmp/x with port 3
    // gives /tmp/x/COM3.
    if (pszDir && *pszDir) {
        std::string s = pszDir;
        if (s.back() != '/')
            s += '/';
        return s + "COM" + std::to_string(nPort);
    }
    return "/dev/ttyS" + std::to_string(nPort - 1);
}

bool ReadFirstLine(const std::string& strPath, std::string& strLine)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return false;
    std::string s;
    char c;
    while (in.get(c)) {
        if (c == '\n')
            break;
        if (s.size() >= MAX_LINE) {
            WriteLog(LOG_ERROR, "KeyboardParams.txt: the first line is longer than %zu bytes, ignored.", MAX_LINE);
            return false;
        }
        s += c;
    }
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
    // An empty first line fails even when more lines follow, and strLine keeps its old value.
    if (s.empty())
        return false;
    strLine = s;
    return true;
}

bool SaveLine(const std::string& strPath, const std::string& strLine)
{
    std::string strError;
    if (!WriteFileAtomic(strPath, strLine, &strError)) {
        WriteLog(LOG_ERROR, "KeyboardParams.txt cannot be saved: %s", strError.c_str());
        return false;
    }
    return true;
}

} // namespace kb
