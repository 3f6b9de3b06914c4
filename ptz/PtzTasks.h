// The task pages' vocabulary: the command texts that create, delete, run
// and stop presets and timed tasks, the numbering of new entries and the
// overlap test of timed windows. Pure functions; any thread.
//
// The runs of tabs and blanks inside the texts are part of the device
// protocol (devices compare the texts byte for byte).
#pragma once

#include "ptz/PtzCommands.h"

#include <string>
#include <vector>

namespace ptz {

constexpr int MAX_PRESETS = 255;
constexpr int MAX_TIME_TASKS = 8;

// Kinds of the relay platform's preset operation used by the pages.
constexpr int PLATFORM_TASK_SET = 1;
constexpr int PLATFORM_TASK_CALL_OR_CLEAR = 2;

std::string CallPresetText(const std::string& strPreset);
std::string SetPresetText(int nPreset);
std::string ClearPresetText(const std::string& strPreset);
std::string SetHomingText(int nNum, int nBh, int nBm, int nEh, int nEm);
std::string SetOrbitText(int nNum, int nBh, int nBm, int nEh, int nEm);
std::string DelOrbitText(int nNum);
std::string SetScanText(int nNum, int nBh, int nBm, int nEh, int nEm);
std::string DelScanText(int nNum);
// "<xml><cmd>WORD</cmd></xml>": Orbit, OrbitStop, ScanBegin, ScanEnd,
// ScanOn, ScanOff.
std::string ShortText(const std::string& strWord);

// 1 when the windows [a, b] and [c, d] (minutes of the day) overlap:
// equal starts or equal ends, or an end point of one strictly inside the
// other. Windows that only touch do not overlap.
int IsTimeOverlap(int a, int b, int c, int d);

// The smallest number 1..255 that no preset text has as its leading
// decimal number; 0 when all are taken.
int NewPresetNumber(const std::vector<std::string>& lstPreset);
// The smallest number 1..8 that no task of the list has; 0 when all are.
int NewTaskNumber(const std::vector<_PTZ_TIME_TASK>& lstTasks);

// The first task of the list whose window overlaps [nStart, nEnd], or null.
const _PTZ_TIME_TASK* FindOverlap(const std::vector<_PTZ_TIME_TASK>& lstTasks, int nStart, int nEnd);

} // namespace ptz
