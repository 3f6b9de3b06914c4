// Editing the record schemes: what the record settings page's Add, Modify
// and Delete Strategy buttons do to g_lstRecSchemeInfo, the time conflict
// rule between schemes, and the built-in default scheme.
//
// The page turns its form into an SRecSchemeForm; the functions here check
// it in a fixed order and stop at the first failed check with the message
// the operator sees (string id and text of the active language). A change
// is made under g_csDevInfo (the engine's threads walk the same lists) and
// saved to RecInfo.xml at once.
//
// Devices are named by their (DevName, DevId) key, never by a pointer into
// g_lstDevInfo: a device deleted while the page is open is simply not found.
// UI thread only.
#pragma once

#include "foundation/RecInfo.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class IRecEnv;
struct CRecContext;

// Texts of this module (the active string table).
enum : unsigned {
    IDS_REC_TIME_SPAN = 750,
    IDS_REC_DEFAULT_STRATEGY = 775,
    IDS_REC_NO_SCHEME_TO_MODIFY = 778,
    IDS_REC_NAME_TO_MODIFY = 779,
    IDS_REC_NAME_EXISTS_MODIFY = 780,
    IDS_REC_NO_PATH_MODIFY = 781,
    IDS_REC_DET_RANGE_MODIFY = 782,
    IDS_REC_WRONG_TIME = 783,
    IDS_REC_TIME_CONFLICT = 784,
    IDS_REC_MODIFY_OK = 785,
    IDS_REC_MODIFY_MISSING = 786,
    IDS_REC_NAME_TO_ADD = 787,
    IDS_REC_NAME_EXISTS_ADD = 788,
    IDS_REC_NO_PATH_ADD = 789,
    IDS_REC_DET_RANGE_ADD = 790,
    IDS_REC_ADD_OK = 791,
    IDS_REC_NO_SCHEME_TO_DEL = 792,
    IDS_REC_DEL_OK = 793,
    IDS_REC_NO_TIME = 795,
    IDS_REC_RENAME_DEFAULT = 797,
    // Our own.
    IDS_REC_DEL_MISSING = 1710,
    IDS_REC_DEL_DEFAULT = 1711,
    IDS_REC_NO_RIGHT = 1712,
    IDS_REC_SAVE_FAILED = 1713,
};

// Detection time limits (seconds) of motion and alarm-input schemes.
constexpr int REC_DET_MIN = 10;
constexpr int REC_DET_MAX = 600;
// A storage folder needs this many free bytes (5 GiB).
constexpr unsigned long long REC_PATH_MIN_FREE = 5ULL * 1024 * 1024 * 1024;

struct SRecDevKey {
    std::string DevName;
    std::string DevId;
    bool operator==(const SRecDevKey&) const = default;
};

// One of the seven time spans of the form.
struct SRecSpanForm {
    bool bChecked = false;
    int nDayIndex = 0; // 0 Sunday .. 6 Saturday, 7 every day
    int nStart = 0; // seconds of the day
    int nEnd = 86399;
};

// What the page's form holds.
struct SRecSchemeForm {
    std::string strName;
    std::array<std::string, 3> aPaths;
    int nStorageScheme = 1;
    int nStartType = REC_START_SCHEDULE;
    int nOnOff = 0;
    int nRecStreamType = 0;
    int nRecAudio = 0;
    std::string strFileMinutes = "30";
    // A stored file length (seconds) that none of the choices holds, kept
    // as it is while the operator leaves it; 0 when strFileMinutes counts.
    int nFileSeconds = 0;
    std::string strPreRec = "5";
    std::string strDetRecTime = "60";
    int nReccordType = REC_FILE_AVI;
    std::array<SRecSpanForm, 7> aSpans;
    std::vector<SRecDevKey> vecDevs; // in the scheme tree's order
};

struct SRecEditResult {
    bool bOk = false;
    unsigned nMsgId = 0; // 0 for a text made of several strings
    std::string strText;
};

// -1 when a span of the new scheme meets a span of the existing one (same
// weekday or either every day, bounds inclusive), else 0.
int IsTimeConflict(const _REC_SCHEME_INFO& existing, const _REC_SCHEME_INFO& added);

// The leading decimal digits of a text as a number (0 when none).
int LeadingInt(const std::string& strText);

// What becomes of a failed save of RecInfo.xml after an edit. Empty: the
// file is written before the edit returns, and a failure is the result's
// message (IDS_REC_SAVE_FAILED). Set: the write is queued for the writer
// thread (SaveRecInfoLater) so that the caller does not wait for the disk;
// the result tells of the edit, and the function runs on the writer thread
// if the write then fails.
using FnRecSaveFailed = std::function<void()>;

// The checks and changes of the three buttons. strCurrent is the name of
// the scheme the page shows ("" for none). nLoginType non-zero (a cloud
// login) stores the sub stream.
SRecEditResult AddScheme(const SRecSchemeForm& form, int nLoginType, FnRecSaveFailed fnSaveFailed = {});
SRecEditResult ModifyScheme(CRecContext& ctx, const std::string& strCurrent, const SRecSchemeForm& form,
                            int nLoginType, FnRecSaveFailed fnSaveFailed = {});
SRecEditResult DeleteScheme(CRecContext& ctx, const std::string& strCurrent, FnRecSaveFailed fnSaveFailed = {});

// The folders that stand for the drives of another system, in the order
// they are tried: the data folder first, then the mount points of the local
// disk file systems of a mounts table (/proc/self/mounts form), leaving out
// read-only ones and the system's own folders.
std::vector<std::string> DefaultStorageRoots(const std::string& strMounts);
// True when the folder exists and its file system has at least 5 GiB free.
bool HasEnoughSpace(IRecEnv& env, const std::string& strRoot);

enum class EDefaultScheme { NoDevices, Exists, AlreadyMade, Created };
// Makes the default scheme when there are devices and none of its name
// (and bMadeBefore is false), saves it. Its storage paths are the first
// three folders of DefaultStorageRoots (pMounts, or the system's mounts
// when null) that have 5 GiB free, that this user may write to, each on a
// file system of its own.
EDefaultScheme CreateDefaultScheme(IRecEnv& env, bool bMadeBefore, int nLoginType,
                                   const std::string* pMounts = nullptr);
// Appends the device to the default scheme unless a device of its DevName
// is in it; the list is saved at once. True when it was appended.
bool AddDevToDefaultScheme(const _DEV_INFO& dev);

// Whether a device record can be recorded (not a decoder, not a recorder's
// own record).
bool IsRecordableDevice(const _DEV_INFO& dev);
