/*
 * Turns PTZ control ids and advanced-function indexes into XML command texts, and turns the
 * device's list answer and typed entries into checked values. A button press goes from
 * FindPtzButton to a table row, then PressText or ReleaseText picks a form by the row's eForm, and
 * Envelope assembles the text. Answers pass through ResponseItems, which splits and filters them,
 * before ParsePtzResponse sorts the items into lists. CheckPresetString compares a typed entry
 * with such items, using the same TimeSpan reader as IsPresetItem. The tables are constant and
 * nothing else is kept between calls, so no call order is needed.
 */
#include "ptz/PtzCommands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ptz {

namespace {

// Tabs come first, then blanks. Both counts must be non-negative, since a negative one would
// become a huge size_t length.
std::string Gap(int nTabs, int nSpaces) { return std::string(size_t(nTabs), '\t') + std::string(size_t(nSpaces), ' '); }

// "<xml>" then each element after a gap, then a gap and "</xml>".
std::string Envelope(const std::string& strGap, std::initializer_list<std::string> elements)
{
    std::string s = "<xml>";
    for (const std::string& e : elements)
        s += strGap + e;
    s += strGap + "</xml>";
    // A text of 255 characters passes and one of 256 gives "", so an oversized command is dropped
    // whole, not cut short in the middle of a tag.
    return s.size() < CMD_BUFFER ? s : std::string();
}

std::string Cmd(const std::string& strWord) { return "<cmd>" + strWord + "</cmd>"; }
std::string Pan(int n) { return "<panspeed>" + std::to_string(n) + "</panspeed>"; }
std::string Tilt(int n) { return "<tiltspeed>" + std::to_string(n) + "</tiltspeed>"; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Two digits at p, as a number; -1 when they are not two digits.
int TwoDigits(const std::string& s, size_t p)
{
    // The length test comes first, so the reads of s[p] and s[p + 1] stay inside the string.
    if (p + 2 > s.size() || !IsDigit(s[p]) || !IsDigit(s[p + 1]))
        return -1;
    return (s[p] - '0') * 10 + (s[p + 1] - '0');
}

// "hh:mm-hh:mm" at p, exactly to the end of s; false when malformed.
bool TimeSpan(const std::string& s, size_t p, int& nSh, int& nSm, int& nEh, int& nEm)
{
    // The exact length is tested before the separators, which keeps the fixed offsets in range.
    // "08:30-17:45" has 11 characters with separators at 2, 5 and 8; "8:30-17:45" has 10 and is
    // refused.
    if (s.size() != p + 11 || s[p + 2] != ':' || s[p + 5] != '-' || s[p + 8] != ':')
        return false;
    // The outputs may hold -1 after a failure here and are untouched after a failure above, so
    // they count only on true. Ranges are left to the caller: "99:99-00:00" passes.
    nSh = TwoDigits(s, p);
    nSm = TwoDigits(s, p + 3);
    nEh = TwoDigits(s, p + 6);
    nEm = TwoDigits(s, p + 9);
    return nSh >= 0 && nSm >= 0 && nEh >= 0 && nEm >= 0;
}

// The head of a timed entry: digits, or 's'/'o' and digits.
bool IsTaskHead(const std::string& strHead)
{
    // At most one letter is skipped: "s12" leaves "12" and passes, while "s" leaves an empty
    // string and "ss1" leaves "s1", which both fail.
    size_t n = !strHead.empty() && (strHead[0] == 's' || strHead[0] == 'o') ? 1 : 0;
    return IsDigitString(strHead.substr(n));
}

bool IsTaskKind(char c) { return c == 's' || c == 'o'; }

void CopyField(char (&dst)[64], const std::string& src)
{
    // Clearing first and copying at most 63 bytes keeps the field zero-terminated and leaves no
    // old bytes behind the text.
    std::memset(dst, 0, sizeof(dst));
    std::memcpy(dst, src.data(), std::min(src.size(), sizeof(dst) - 1));
}

} // namespace

// Differs from Form4 only in the gap, 8 tabs against 9, so the two can't be merged without
// changing the bytes sent.
std::string Form1(const std::string& strWord, int nPan, int nTilt)
{
    return Envelope(Gap(8, 3), {Cmd(strWord), Pan(nPan), Tilt(nTilt)});
}
// Form3("stop") would carry the same element but three blanks in each gap where this has two, so
// it is no substitute.
std::string Form2() { return Envelope(Gap(8, 2), {Cmd("stop")}); }
std::string Form3(const std::string& strWord) { return Envelope(Gap(8, 3), {Cmd(strWord)}); }
std::string Form4(const std::string& strWord, int nPan, int nTilt)
{
    return Envelope(Gap(9, 3), {Cmd(strWord), Pan(nPan), Tilt(nTilt)});
}
std::string Form5() { return Envelope(Gap(9, 2), {Cmd("stop")}); }
std::string Form6(const std::string& strWord) { return Envelope(Gap(7, 2), {Cmd(strWord)}); }
// The preset text is inserted unescaped, so it must already be free of markup characters. The
// fixed part takes 79 characters: a preset of 176 still fits, one of 177 gives "".
std::string Form7(const std::string& strPreset)
{
    return Envelope(Gap(7, 3), {Cmd("callpreset"), "<preset>" + strPreset + "</preset>"});
}
std::string Form8(const std::string& strWord) { return Envelope(Gap(6, 2), {Cmd(strWord)}); }
// The word is written out here and not read from advanced row 0, so editing that row leaves this
// text as it is.
std::string Form9() { return Envelope(Gap(3, 15), {Cmd("BLCOff")}); }

// Rows stand in hit-test order, not in id order (1042 comes before 1041), so don't sort them. The
// table is built on first use and lives until the program ends, which keeps pointers to its rows
// valid.
const std::array<SPtzButton, 15>& PtzButtonTable()
{
    using E = EPtzForm;
    static const std::array<SPtzButton, 15> s_table = {{
        {1034, "up", "up", E::Straight, 0, 1, "Action: PTZ up, ", "Action: PTZ up stop, "},
        {1035, "left", "left", E::Straight, 2, 3, "Action: PTZ left, ", "Action: PTZ left stop, "},
        {1036, "right", "right", E::Straight, 3, 4, "Action: PTZ right, ", "Action: PTZ right stop, "},
        {1037, "down", "down", E::Straight, 1, 2, "Action: PTZ down, ", "Action: PTZ down stop, "},
        {1038, "IrisOpenAutoOff", "Iris+", E::Lens, -1, 10, "Action: Iris+, cmd=", "Action: stop Iris+, cmd="},
        {1039, "IrisCloseAutoOff", "Iris-", E::Lens, -1, 11, "Action: Iris-, cmd=", "Action: stop Iris-, cmd="},
        {1040, "FocusFarAutoOff", "Focus+", E::Lens, -1, 12, "Action: Focus+, cmd=", "Action: stop Focus+, cmd="},
        {1042, "FocusNearAutoOff", "Focus-", E::Lens, -1, 13, "Action: Focus-, cmd=", "Action: stop Focus-, cmd="},
        // The protocol library's zoom words are the other way round from
        // the XML words; its protocol data is written for exactly that.
        {1041, "zoomtele", "Zoom-", E::Lens, 8, 14, "Action: Zoom+, cmd=", "Action: stop Zoom+, cmd="},
        {1043, "zoomwide", "Zoom+", E::Lens, 9, 15, "Action: Zoom-, cmd=", "Action: stop Zoom-, cmd="},
        {1060, "left_up", "left_up", E::Diagonal, 4, 5, "Action: PTZ left_up, ", "Action: PTZ left_up stop, "},
        {1061, "right_up", "right_up", E::Diagonal, 6, 7, "Action: PTZ right_up, ", "Action: PTZ right_up stop, "},
        {1062, "left_down", "left_down", E::Diagonal, 5, 6, "Action: PTZ left_down, ",
         "Action: PTZ left_down stop, "},
        {1063, "right_down", "right_down", E::Diagonal, 7, 8, "Action: PTZ right_down, ",
         "Action: PTZ right_down stop, "},
        {1424, "auto", "auto", E::Auto, ONVIF_AUTO_DIRECTION, PLATFORM_AUTO, "Action: PTZ auto, ", ""},
    }};
    return s_table;
}

// Searches by control id; an id without a row gives null, which must be tested before the row goes
// to PressText or ReleaseText.
const SPtzButton* FindPtzButton(int nId)
{
    for (const SPtzButton& b : PtzButtonTable())
        if (b.nId == nId)
            return &b;
    return nullptr;
}

std::string PressText(const SPtzButton& b, int nPan, int nTilt, bool bAutoRunning)
{
    // Lens buttons ignore both speeds. Auto is a toggle whose running state the caller keeps:
    // while it runs, the press sends "stop" in Form4, with speeds, and not the short Form5.
    switch (b.eForm) {
    case EPtzForm::Straight:
        return Form1(b.pszXmlWord, nPan, nTilt);
    case EPtzForm::Diagonal:
        return Form4(b.pszXmlWord, nPan, nTilt);
    case EPtzForm::Lens:
        return Form3(b.pszXmlWord);
    case EPtzForm::Auto:
        return Form4(bAutoRunning ? "stop" : "auto", nPan, nTilt);
    }
    // Reached only with a value outside the enum. Having no default case lets compilers warn when
    // a new form is not handled.
    return {};
}

std::string ReleaseText(const SPtzButton& b)
{
    // The stop text depends on the form alone, not on the button, because its gaps must match the
    // family of the press: 8 tabs for straight and lens, 9 for diagonal.
    switch (b.eForm) {
    case EPtzForm::Straight:
        return Form2();
    case EPtzForm::Diagonal:
        return Form5();
    case EPtzForm::Lens:
        return Form3("stop");
    case EPtzForm::Auto:
        return {};
    }
    return {};
}

// The row position is the key: AdvancedText and AdvancedLibWord test for 0, 27 and 28 by number.
// Inserting a row before "ScanOn" (27) or "ScanOff" (28) would shift those special cases onto
// other functions.
const std::array<SAdvanced, ADVANCED_ALL>& AdvancedTable()
{
    static const std::array<SAdvanced, ADVANCED_ALL> s_table = {{
        {360, "Black/White", "黑白模式", "BLCOff"},
        {361, "Color", "彩色模式", "BLCOn"},
        {362, "Mirror Off", "镜像关", "MirrorOff"},
        {363, "Mirror On", "镜像开", "MirrorOn"},
        {364, "Freeze Off", "图像冻结关", "FreezeOff"},
        {365, "Freeze On", "图像冻结开", "FreezeOn"},
        {366, "Digital zoom Off", "数字变倍关", "StepsZOff"},
        {367, "Digital zoom On", "数字变倍开", "StepsZOn"},
        {368, "OSD Off", "屏显关", "ScreenOff"},
        {369, "OSD On", "屏显开", "ScreenOn"},
        {370, "Lumen Off", "低照度关", "Min.SenOff"},
        {371, "Lumen On", "低照度开", "Min.SenOn"},
        {372, "ILL Off", "背光补偿关", "ILLOff"},
        {373, "ILL On", "背光补偿开", "ILLOn"},
        {374, "Camera Reset", "摄像机复位", "CamReset"},
        {375, "White Balance Auto", "白平衡自动", "AWBOn"},
        {376, "White Balance Manual", "白平衡手动", "AWBOff"},
        {377, "WB_R", "白平衡R", "RWB"},
        {378, "WB_B", "白平衡B", "BWB"},
        {379, "WB_M", "白平衡M", "MWB"},
        {380, "WB_G", "白平衡G", "GWB"},
        {381, "Initialize", "初始设置", "InitSet"},
        {382, "Menu", "控制菜单", "Menu"},
        {389, "Orbit", "巡视", "Orbit"},
        {390, "Orbit off", "巡视停止", "OrbitStop"},
        {391, "Scan begin", "线扫起点", "ScanBegin"},
        {392, "Scan end", "线扫终点", "ScanEnd"},
        {393, "Scan on", "线扫开", "ScanOn"},
        {394, "Scan off", "线扫关", "ScanOff"},
        {395, "TrackOn", "开启自动跟踪", "TrackOn"},
        {396, "TrackOff", "关闭自动跟踪", "TrackOff"},
        {397, "PathOn", "开启模式路径", "PathOn"},
        {398, "PathOff", "关闭模式路径", "PathOff"},
        {399, "Wiper1On", "雨刷1开", "Wiper1On"},
        {423, "Wiper1Off", "雨刷1关", "Wiper1Off"},
        {424, "Wiper2On", "雨刷2开", "Wiper2On"},
        {425, "Wiper2Off", "雨刷2关", "Wiper2Off"},
        {1409, "Black-and-white color automatically", "彩色黑白自动", "BLCAuto"},
        {1410, "Wide dynamic open", "宽动态开", "WDROn"},
        {1411, "Wide Dynamic Off", "宽动态关", "WDROff"},
        {0, "", "", "Open1"}, {0, "", "", "Close1"}, {0, "", "", "Open2"}, {0, "", "", "Close2"},
        {0, "", "", "Open3"}, {0, "", "", "Close3"}, {0, "", "", "Open4"}, {0, "", "", "Close4"},
        {0, "", "", "Open5"}, {0, "", "", "Close5"}, {0, "", "", "Open6"}, {0, "", "", "Close6"},
        {0, "", "", "Open7"}, {0, "", "", "Close7"}, {0, "", "", "Open8"}, {0, "", "", "Close8"},
        {0, "", "", "Open9"}, {0, "", "", "Close9"},
    }};
    return s_table;
}

std::string AdvancedText(int nIndex)
{
    if (nIndex < 0 || nIndex >= ADVANCED_STANDARD)
        return {};
    if (nIndex == 0)
        return Form9();
    // The scan pair needs 7 tabs where the other words have 6. Index 27 gives "ScanOn" in Form6,
    // while its neighbour 26 gives "ScanEnd" in Form8.
    if (nIndex == 27 || nIndex == 28)
        return Form6(AdvancedTable()[size_t(nIndex)].pszWord);
    return Form8(AdvancedTable()[size_t(nIndex)].pszWord);
}

std::string AdvancedLibWord(int nIndex)
{
    // The library's words for the scan pair differ from the XML words in the rows, so they are
    // given here before the table is consulted. Index 40 gives "Open1" and 57 gives "Close9".
    if (nIndex == 27)
        return "AutoScan";
    if (nIndex == 28)
        return "stop";
    if (nIndex >= ADVANCED_STANDARD && nIndex < ADVANCED_ALL)
        return AdvancedTable()[size_t(nIndex)].pszWord;
    return {};
}

bool IsDigitString(const std::string& strText)
{
    // Without this test an empty text would pass, as the loop would find no offending character.
    // Length is not limited, so a caller that converts the digits must guard against overflow
    // itself.
    if (strText.empty())
        return false;
    for (char c : strText)
        if (!IsDigit(c))
            return false;
    return true;
}

bool IsPresetItem(const std::string& strItem)
{
    if (strItem.empty() || strItem.size() >= ITEM_FIELD)
        return false;
    // Splits at the first '#': "s3#08:00-09:30" gives the head "s3" and a time span from position
    // 3. Only the shape is tested and the four numbers are dropped, so hour 99 would pass.
    const size_t nHash = strItem.find('#');
    if (nHash == std::string::npos)
        return IsDigitString(strItem);
    int a, b, c, d;
    return IsTaskHead(strItem.substr(0, nHash)) && TimeSpan(strItem, nHash + 1, a, b, c, d);
}

bool IsSafeItem(const std::string& strItem)
{
    // Stopping at 63 characters leaves room for the terminating zero in a 64-byte field, so
    // CopyField never shortens an accepted item.
    if (strItem.empty() || strItem.size() >= ITEM_FIELD)
        return false;
    // Items go back to the device inside an XML element: printable ASCII
    // without the markup characters.
    for (unsigned char c : strItem)
        if (c < 0x20 || c > 0x7e || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'' || c == '^')
            return false;
    return true;
}

void ParseTimeTask(const std::string& strText, _PTZ_TIME_TASK* pTask, char chEnd)
{
    // "3#08:30-17:45" gives 3, 8, 30, 17 and 45. Nothing is reported for malformed text: "3" alone
    // sets nNum to 3 and the other fields to 0. The text member is left to the caller.
    if (!pTask)
        return;
    std::string s = strText;
    // Each field is read like atoi and removed with the delimiter behind it.
    auto take = [&s](char chDelim) {
        // When the delimiter is missing, the field is all that remains and s becomes empty, so
        // each later read yields 0.
        const size_t n = s.find(chDelim);
        const std::string strField = s.substr(0, n);
        s = n == std::string::npos ? std::string() : s.substr(n + 1);
        return std::atoi(strField.c_str());
    };
    // The order of the reads is the grammar: each one consumes the front of s, so swapping two
    // would put values in the wrong fields.
    pTask->nNum = take(chEnd);
    pTask->nBeginHour = take(':');
    pTask->nBeginMin = take('-');
    pTask->nEndHour = take(':');
    pTask->nEndMin = std::atoi(s.c_str());
}

bool ResponseItems(const char* pszText, std::vector<std::string>& vecItems)
{
    if (!pszText)
        return false;
    std::string s = pszText;
    size_t nCaret = s.find('^');
    if (nCaret == std::string::npos)
        return false;
    // The count is an upper limit. Text that is not a number reads as 0 and gives an empty list
    // with a true result. The old list is cleared only once a '^' has been found.
    const long nCount = std::atol(s.substr(0, nCaret).c_str());
    s.erase(0, nCaret + 1);
    vecItems.clear();
    for (long i = 0; i < nCount; ++i) {
        nCaret = s.find('^');
        // An item counts only with its closing '^': "2^5^7" yields just "5". An empty item ends
        // the list early as well.
        if (nCaret == std::string::npos || nCaret == 0)
            break;
        std::string strItem = s.substr(0, nCaret);
        s.erase(0, nCaret + 1);
        // A rejected item still uses up one of the count, so the result can be shorter than the
        // answer announces.
        if (IsSafeItem(strItem))
            vecItems.push_back(std::move(strItem));
    }
    return true;
}

int ParsePtzResponse(const char* pszText, std::vector<std::string>& lstPreset,
                     std::vector<_PTZ_TIME_TASK>& lstHoming, std::vector<_PTZ_TIME_TASK>& lstOrbit,
                     std::vector<_PTZ_TIME_TASK>& lstScan)
{
    // Null is tested here because ResponseItems returns the same false for null and for a missing
    // '^', and the two need different codes.
    if (!pszText)
        return -1;
    std::vector<std::string> vecItems;
    if (!ResponseItems(pszText, vecItems))
        return -2;
    // Clearing waits until the answer has been split, so a failed parse keeps the previous lists.
    lstPreset.clear();
    lstHoming.clear();
    lstOrbit.clear();
    lstScan.clear();
    // A preset is listed once, even when a timed homing entry names it too.
    auto addPreset = [&lstPreset](std::string strText) {
        if (std::find(lstPreset.begin(), lstPreset.end(), strText) == lstPreset.end())
            lstPreset.push_back(std::move(strText));
    };
    for (const std::string& strItem : vecItems) {
        _PTZ_TIME_TASK task;
        // The letter is searched for in the whole item, and 's' is tested before 'o', so an item
        // holding both goes to the orbit list.
        const bool bOrbit = strItem.find('s') != std::string::npos;
        if (bOrbit || strItem.find('o') != std::string::npos) {
            CopyField(task.text, strItem);
            // Dropping the kind letter lets the number be read: "s2#08:00-09:30" is parsed as
            // "2#08:00-09:30", while task.text keeps the full item.
            ParseTimeTask(strItem.substr(1), &task);
            (bOrbit ? lstOrbit : lstScan).push_back(task);
        } else if (strItem.find('#') == std::string::npos || strItem[0] == '#') {
            addPreset(strItem);
        } else {
            CopyField(task.text, strItem);
            ParseTimeTask(strItem, &task);
            lstHoming.push_back(task);
            // Listing the parsed number drops leading zeros: "07#08:00-09:00" adds "7". The
            // duplicate test compares texts, so a plain "07" would remain a separate entry.
            addPreset(std::to_string(task.nNum));
        }
    }
    return 0;
}

int CheckPresetString(const std::string& strText, const std::vector<std::string>& lstDelete, bool bProtocolLoaded)
{
    // Tested before the grammar, so with a protocol loaded a text containing '@' gives 2 whatever
    // else it holds.
    if (bProtocolLoaded && strText.find('@') != std::string::npos)
        return 2;
    const size_t nHash = strText.find('#');
    if (nHash == std::string::npos)
        return IsDigitString(strText) ? 0 : -1;
    // A text without '-' is a format error, while one with '-' and a bad span is a time error:
    // "5#0800" gives -1, "5#8:00-9:00" gives -2.
    if (strText.find('-') == std::string::npos)
        return -1;
    const std::string strHead = strText.substr(0, nHash);
    if (!IsTaskHead(strHead))
        return -1;
    int nSh, nSm, nEh, nEm;
    if (!TimeSpan(strText, nHash + 1, nSh, nSm, nEh, nEm))
        return -2;
    if (nSh > 23 || nEh > 23 || nSm > 59 || nEm > 59)
        return -2;
    // Minutes of the day make the windows comparable. A window must end later the same day:
    // 22:00-06:00 becomes 1320 and 360 and is refused.
    const int nBegin = nSh * 60 + nSm, nEnd = nEh * 60 + nEm;
    if (nEnd <= nBegin)
        return -2;
    const bool bTask = IsTaskKind(strText[0]);
    for (const std::string& strListed : lstDelete) {
        const size_t nListedHash = strListed.find('#');
        if (nListedHash == std::string::npos)
            continue;
        int lSh, lSm, lEh, lEm;
        // A listed item whose span can't be read has no window to compare, so it doesn't block the
        // new entry.
        if (!TimeSpan(strListed, nListedHash + 1, lSh, lSm, lEh, lEm))
            continue;
        if (strListed.substr(0, nListedHash) == strHead)
            continue; // the task itself, being set again
        const int lBegin = lSh * 60 + lSm, lEnd = lEh * 60 + lEm;
        // Strict comparisons let windows touch: 480-540 against 540-600 fails at 540 < 540, so
        // there is no conflict.
        if (!(nBegin < lEnd && lBegin < nEnd))
            continue;
        const bool bListedTask = IsTaskKind(strListed[0]);
        // Orbit and scan exclude each other as well as themselves; homing
        // presets exclude other homing presets (the same one was skipped).
        if ((bTask && bListedTask) || (!bTask && !bListedTask))
            return -3;
    }
    return 1;
}

int PresetValue(const std::string& strText)
{
    // The length limit comes before atoi, so the conversion can't overflow. It also refuses
    // "0005", though its value would be in range.
    if (!IsDigitString(strText) || strText.size() > 3)
        return 0;
    const int n = std::atoi(strText.c_str());
    return n >= 1 && n <= 255 ? n : 0;
}

} // namespace ptz
