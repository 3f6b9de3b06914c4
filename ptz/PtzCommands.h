// The PTZ vocabulary: the XML command texts the panel sends through a
// pane's auxiliary channel, the words of the custom protocol library, the
// ONVIF and platform codes of the 15 PTZ buttons, the advanced functions,
// the device's preset-list answer ("count^item^item^...") and the entry
// check of preset and timed-task texts. Pure functions; any thread.
#pragma once

#include <array>
#include <string>
#include <vector>

// One timed task of a preset-list answer: a timed homing preset ("N#..."),
// a timed orbit ("sN#...") or a timed line scan ("oN#...").
struct _PTZ_TIME_TASK {
    int nNum = 0;
    int nBeginHour = 0;
    int nBeginMin = 0;
    int nEndHour = 0;
    int nEndMin = 0;
    char text[64] = {};
};

namespace ptz {

// Preset and item texts are kept in 64-byte fields.
constexpr size_t ITEM_FIELD = 64;
// Command texts are formatted into 256 bytes (255 characters and the zero).
constexpr size_t CMD_BUFFER = 256;

// ---- the stored forms (tabs + spaces of each gap are part of the device
// protocol; the devices in the field compare them byte for byte)
// Form 1: up/down/left/right press with both speeds.
std::string Form1(const std::string& strWord, int nPan, int nTilt);
// Form 2: release of up/down/left/right.
std::string Form2();
// Form 3: lens and zoom press, and "stop" for their release.
std::string Form3(const std::string& strWord);
// Form 4: diagonal and auto press with both speeds.
std::string Form4(const std::string& strWord, int nPan, int nTilt);
// Form 5: release of a diagonal.
std::string Form5();
// Form 6: the stop of StopMousePTZ; "ScanOn"/"ScanOff" of advanced 27/28.
std::string Form6(const std::string& strWord = "stop");
// Form 7: call a preset. "" when the preset text would not fit the buffer.
std::string Form7(const std::string& strPreset);
// Form 8: an advanced function's word.
std::string Form8(const std::string& strWord);
// Form 9: advanced entry 0.
std::string Form9();

// ---- the 15 PTZ buttons
enum class EPtzForm { Straight, Diagonal, Lens, Auto };

struct SPtzButton {
    int nId; // control id
    const char* pszXmlWord; // press word of the XML text
    const char* pszLibWord; // press word of the protocol library
    EPtzForm eForm;
    int nOnvif; // ONVIF direction (0..7) or zoom (8, 9) code; -1 none
    int nPlatform; // platform code of the press
    const char* pszPressLog; // log formats (see the button's row)
    const char* pszReleaseLog;
};

// In hit-test order: 1034, 1035, 1036, 1037, 1038, 1039, 1040, 1042, 1041,
// 1043, 1060, 1061, 1062, 1063, 1424.
const std::array<SPtzButton, 15>& PtzButtonTable();
const SPtzButton* FindPtzButton(int nId);

constexpr int PLATFORM_STOP = 9;
constexpr int PLATFORM_AUTO = 16;
constexpr int ONVIF_AUTO_DIRECTION = 2;
constexpr int PLATFORM_PRESET_CALL = 3;

// The XML text of a button's press (bAutoRunning: the auto toggle stops)
// and of its release ("" for auto, whose release does nothing).
std::string PressText(const SPtzButton& b, int nPan, int nTilt, bool bAutoRunning = false);
std::string ReleaseText(const SPtzButton& b);

// ---- advanced functions
struct SAdvanced {
    unsigned nStringId; // 0 for the protocol outputs
    const char* pszEnglish;
    const char* pszChinese;
    const char* pszWord; // XML word; for 40..57 the library word
};
constexpr int ADVANCED_STANDARD = 40;
constexpr int ADVANCED_ALL = 58;
const std::array<SAdvanced, ADVANCED_ALL>& AdvancedTable();
// The XML text of a standard entry (0..39); "" for any other index.
std::string AdvancedText(int nIndex);
// The library word of entries 27, 28 and 40..57; "" for the others.
std::string AdvancedLibWord(int nIndex);

// ---- preset-list answer
// 0; -1 no text (null); -2 no "^". On -1/-2 the lists are untouched.
// An item holding an 's' is an orbit task, else one holding an 'o' a scan
// task, else one with a '#' after its first character a timed homing preset
// (its number is listed as a preset too), else a preset text. Items that are
// not safe to send back (IsSafeItem) are skipped; a preset is listed once.
int ParsePtzResponse(const char* pszText, std::vector<std::string>& lstPreset,
                     std::vector<_PTZ_TIME_TASK>& lstHoming, std::vector<_PTZ_TIME_TASK>& lstOrbit,
                     std::vector<_PTZ_TIME_TASK>& lstScan);
// The items of an answer, in order, as the parse keeps them (at most count,
// safe to send back): the panel's call and delete lists. False as the parse's
// -1/-2.
bool ResponseItems(const char* pszText, std::vector<std::string>& vecItems);
// Fills the five numbers from "N#hh:mm-hh:mm" (without a leading letter).
void ParseTimeTask(const std::string& strText, _PTZ_TIME_TASK* pTask, char chEnd = '#');
// An item of the answer's grammar.
bool IsPresetItem(const std::string& strItem);
// An item that may go back to the device inside a command: 1 to 63
// printable ASCII characters without XML markup characters or '^'.
bool IsSafeItem(const std::string& strItem);

// ---- entry check
bool IsDigitString(const std::string& strText);
// 2, 0, 1, -1, -2, -3 (see the preset call). lstDelete: the delete list
// (every item of the last answer). A listed task with the same head (kind
// and number) is the task itself and is skipped; every other listed task
// is checked.
int CheckPresetString(const std::string& strText, const std::vector<std::string>& lstDelete, bool bProtocolLoaded);

// The preset value 1..255 of a digit text, or 0.
int PresetValue(const std::string& strText);

} // namespace ptz
