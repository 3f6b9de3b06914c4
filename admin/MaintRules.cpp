/*
 * Formats request bodies, reads numbers out of answer texts and builds file names, keeping no
 * state of its own between calls. The storage button rules all read their texts through AnswerInt.
 * ConfigFileName builds on SafeFileComponent, and the names already used live in the caller's set.
 */
#include "admin/MaintRules.h"

#include <cstdio>
#include <cstdlib>

namespace maint {

namespace {

// Cuts a UTF-8 text to at most nMax bytes without splitting a character.
std::string CutUtf8(const std::string& s, size_t nMax)
{
    if (s.size() <= nMax)
        return s;
    // s[n] is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut lies
    // inside a character, so it moves back: a two-byte character at 126 and 127 with a limit of
    // 127 is dropped whole, leaving 126 bytes.
    size_t n = nMax;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

} // namespace

long TimeZoneValue()
{
    // tzset must come first because it sets timezone from TZ. UTC+8 gives -28800 seconds, so -480
    // minutes and a result of 1200.
    tzset();
    // timezone: seconds west of UTC of the standard time.
    return 720 - static_cast<long>(timezone / 60);
}

std::string SetTimeBody(const std::tm& t, long nTimeZone)
{
    char sz[160];
    snprintf(sz, sizeof(sz), "<REQUEST_PARAM  Time=\"%04d%02d%02d %02d:%02d:%02d\"  TimeZone=\"%ld\" />",
             t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, nTimeZone);
    return sz;
}

std::string StorageCommandBody(const char* pszDevName)
{
    return std::string("<REQUEST_PARAM DevName = \"") + pszDevName + "\" />";
}

bool IsFileSysV4(const std::string& strVersion)
{
    return strVersion.size() >= 2 && (strVersion[0] == 'V' || strVersion[0] == 'v') && strVersion[1] == '4';
}

long AnswerInt(const std::string& s)
{
    return strtol(s.c_str(), nullptr, 10);
}

std::string BoundedValue(const std::string& s)
{
    return CutUtf8(s, 127);
}

bool SStorageBox::IsUnmounted() const
{
    return AnswerInt(strMounted) == 0;
}

bool SStorageBox::FormatEnabled() const
{
    return AnswerInt(strMounted) >= 1 || AnswerInt(strTotal) != 0;
}

bool SStorageBox::UnmountEnabled() const
{
    return AnswerInt(strMounted) >= 1;
}

std::string SafeFileComponent(const std::string& strName)
{
    std::string out;
    out.reserve(strName.size());
    for (char c : strName) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            out += '_';
        else
            out += c;
    }
    // Blanks and dots at the ends make names that other systems mangle.
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    while (!out.empty() && out.front() == ' ')
        out.erase(0, 1);
    // A name such as ".." has been trimmed to nothing by now and becomes "device".
    if (out.empty() || out.find_first_not_of('.') == std::string::npos)
        out = "device" + out;
    return CutUtf8(out, 200);
}

std::string ConfigFileName(const std::string& strDevName, std::set<std::string>& taken)
{
    const std::string strBase = SafeFileComponent(strDevName);
    std::string strName = strBase + ".xml";
    // "cam/1" and "cam:1" both turn into "cam_1", so the second one gets "cam_1 (2).xml".
    for (int n = 2; taken.count(strName); ++n)
        strName = strBase + " (" + std::to_string(n) + ").xml";
    taken.insert(strName);
    return strName;
}

} // namespace maint
