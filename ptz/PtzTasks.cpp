/*
 * Composes the preset and timed-task commands, picks free numbers and finds colliding time
 * windows. SetText serves the commands that create entries, and PresetForm those that call, clear
 * or delete them. A new task would typically take its number from NewTaskNumber and its window
 * past FindOverlap before a text is built, since the text functions check no values.
 */
#include "ptz/PtzTasks.h"

#include <cstdio>
#include <cstdlib>

namespace ptz {

namespace {

std::string Gap(int nTabs, int nSpaces) { return std::string(size_t(nTabs), '\t') + std::string(size_t(nSpaces), ' '); }

std::string Span(int nBh, int nBm, int nEh, int nEm)
{
    char sz[64];
    // Two-digit padding keeps the width fixed: 8, 5, 17, 30 gives 08:05 and 17:30.
    std::snprintf(sz, sizeof sz, "<r><b>%02d:%02d</b><e>%02d:%02d</e></r>", nBh, nBm, nEh, nEm);
    return sz;
}

// The "set" form of presets and timed tasks: five tabs and two blanks
// before each element and before the closing tag.
std::string SetText(const std::string& strWord, int nNum, const std::string& strSpan)
{
    const std::string g = Gap(5, 2);
    std::string s = "<xml>" + g + "<cmd>" + strWord + "</cmd>" + g + "<preset>" + std::to_string(nNum) + "</preset>" +
                    g + "<flag>1</flag>" + g;
    // The span brings its own gap, so a plain preset doesn't end up with two gaps in a row.
    if (!strSpan.empty())
        s += strSpan + g;
    return s + "</xml>";
}

// The call, clear and delete forms: a command and a preset element.
std::string PresetForm(const std::string& g, const std::string& strWord, const std::string& strPreset)
{
    return "<xml>" + g + "<cmd>" + strWord + "</cmd>" + g + "<preset>" + strPreset + "</preset>" + g + "</xml>";
}

} // namespace

std::string CallPresetText(const std::string& strPreset) { return PresetForm(Gap(5, 3), "callpreset", strPreset); }
std::string SetPresetText(int nPreset) { return SetText("setpreset", nPreset, {}); }
std::string ClearPresetText(const std::string& strPreset) { return PresetForm(Gap(5, 3), "clearpreset", strPreset); }
std::string SetHomingText(int nNum, int nBh, int nBm, int nEh, int nEm)
{
    // Shares the word "setpreset" with SetPresetText; only the time span makes it a homing entry.
    return SetText("setpreset", nNum, Span(nBh, nBm, nEh, nEm));
}
std::string SetOrbitText(int nNum, int nBh, int nBm, int nEh, int nEm)
{
    return SetText("SetOrbit", nNum, Span(nBh, nBm, nEh, nEm));
}
std::string DelOrbitText(int nNum) { return PresetForm(Gap(5, 3), "DelOrbit", std::to_string(nNum)); }
std::string SetScanText(int nNum, int nBh, int nBm, int nEh, int nEm)
{
    return SetText("SetScan", nNum, Span(nBh, nBm, nEh, nEm));
}
// Has four tabs where DelOrbitText has five; don't align them.
std::string DelScanText(int nNum) { return PresetForm(Gap(4, 3), "DelScan", std::to_string(nNum)); }
std::string ShortText(const std::string& strWord) { return "<xml><cmd>" + strWord + "</cmd></xml>"; }

int IsTimeOverlap(int a, int b, int c, int d)
{
    auto inside = [](int x, int lo, int hi) { return x > lo && x < hi; };
    // Equal ends are tested separately because the strict test misses identical windows: for
    // 480-540 twice, no end point lies inside the other.
    return a == c || b == d || inside(a, c, d) || inside(b, c, d) || inside(c, a, b) || inside(d, a, b) ? 1 : 0;
}

int NewPresetNumber(const std::vector<std::string>& lstPreset)
{
    // The extra slot lets a number index the vector directly; slot 0 stays unused.
    std::vector<bool> vecUsed(MAX_PRESETS + 1, false);
    for (const std::string& s : lstPreset) {
        const int n = std::atoi(s.c_str());
        if (n >= 1 && n <= MAX_PRESETS)
            vecUsed[size_t(n)] = true;
    }
    for (int n = 1; n <= MAX_PRESETS; ++n)
        if (!vecUsed[size_t(n)])
            return n;
    return 0;
}

int NewTaskNumber(const std::vector<_PTZ_TIME_TASK>& lstTasks)
{
    for (int n = 1; n <= MAX_TIME_TASKS; ++n) {
        bool bUsed = false;
        for (const _PTZ_TIME_TASK& t : lstTasks)
            bUsed = bUsed || t.nNum == n;
        if (!bUsed)
            return n;
    }
    return 0;
}

// The pointer refers into lstTasks, so it is valid only until that vector changes.
const _PTZ_TIME_TASK* FindOverlap(const std::vector<_PTZ_TIME_TASK>& lstTasks, int nStart, int nEnd)
{
    for (const _PTZ_TIME_TASK& t : lstTasks)
        if (IsTimeOverlap(nStart, nEnd, t.nBeginHour * 60 + t.nBeginMin, t.nEndHour * 60 + t.nEndMin))
            return &t;
    return nullptr;
}

} // namespace ptz
