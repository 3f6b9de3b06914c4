// CRecSchemeManager: the recording engine's scheme thread. Every 200 ms it
// takes g_csDevInfo and, for every enabled record scheme, every time
// segment active now and every device of the scheme, decides where the
// device records today, on which storage path and from which stream slot,
// and starts, moves or stops the record. The stream slots write the files.
// Motion and alarm-input schemes start a record after the device's alarm
// and stop it DetRecTime seconds later.
//
// The free space of the storage paths is read before the lock is taken.
// The thread touches no window: streams are opened and closed on the UI
// thread through IRecEnv::RequestStream/ReleaseStream, and the main window
// learns of changes by WM_DEVLIST_REFRESH. It stops when asked (between
// passes) and is joined.
//
// The operations below other than Start/Stop/Run take g_csDevInfo
// themselves (it is re-entrant); RunPass is public for tests.
#pragma once

#include "foundation/Thread.h"
#include "recording/CRecContext.h"

#include <map>
#include <string>

struct _DEV_INFO;
struct _REC_SCHEME_INFO;
struct _REC_TIME_INFO;

// Below this many free bytes a storage path counts as full.
constexpr uint64_t REC_MIN_FREE_BYTES = 5ULL * 1024 * 1024 * 1024;

class CRecSchemeManager : public CThread {
public:
    explicit CRecSchemeManager(CRecContext& ctx);
    ~CRecSchemeManager() override;

    BOOL Start() override;
    DWORD Run() override;

    // One pass of the engine.
    void RunPass();
    // The ".mp4.tmp" files a killed run left under the storage paths are
    // finished (the thread does this first).
    void RecoverLeftFiles();

    // Stops the records that run under the scheme (and, for nTimeDuration
    // above 0, under that segment).
    void OnStopRecord(_REC_SCHEME_INFO& scheme, const std::string& strName, int nTimeDuration);
    // Every enabled scheme's records (the main window's last exit step).
    void StopAllSchemeRecords();
    // Stops the record of one device: its files close, its streams that no
    // pane renders are released, and it is reported stopped.
    void StopDeviceRecord(_DEV_INFO& dev);
    void StartAlarmRec(_DEV_INFO& dev, const SLocalTime& now);
    void OnStopAlmRecord(_DEV_INFO& dev, int nStartType);
    void ReportRecState(_DEV_INFO& dev, int nState);

    // Relay channel of a device: the number after the last '-' of DevName
    // for video servers and recorder channels, else 0.
    static int RelayChannel(const _DEV_INFO& dev);

private:
    enum class EPathChoice { Go, Skip };
    struct SPass {
        SLocalTime now;
        std::map<std::string, SDiskSpace> mapSpace; // storage path -> space (queried ones only)
    };

    void ProcessDevice(_REC_SCHEME_INFO& scheme, _DEV_INFO& entry, _DEV_INFO& dev, const _REC_TIME_INFO& seg,
                       int nSegSeconds, const SPass& pass);
    EPathChoice ChooseStoragePath(_REC_SCHEME_INFO& scheme, _DEV_INFO& dev, int nSegSeconds,
                                  const char* pszTrigger, const SPass& pass);
    void ResetRecord(_REC_SCHEME_INFO& scheme, _DEV_INFO& dev, int nSegSeconds, const std::string& strFolder,
                     bool bPathSwitch);
    void StartBranch(_REC_SCHEME_INFO& scheme, _DEV_INFO& entry, _DEV_INFO& dev, const _REC_TIME_INFO& seg,
                     int nSegSeconds, const std::string& strFolder);
    void PrepareAlarmStream(_REC_SCHEME_INFO& scheme, _DEV_INFO& dev);
    // Records whose scheme, segment or device entry no longer covers them.
    void StopUncovered(const SLocalTime& now);
    bool IsCovered(const _DEV_INFO& dev, const SLocalTime& now) const;

    // The waiting line of a device, once per reason (format as given, one
    // %s for DevName).
    void LogWait(const _DEV_INFO& dev, int nLevel, const char* pszFormat);

    CRecContext& m_ctx;
    IRecEnv& m_env;
    std::map<std::string, std::string> m_mapLastWait; // engine thread
};

// Whether a segment is active at a time (strictly between its start and
// end, on its weekday or every day), and its whole length in seconds.
bool IsSegmentActive(const _REC_TIME_INFO& seg, const SLocalTime& now);
int SegmentSeconds(const _REC_TIME_INFO& seg);
// The storage path of a scheme by number (1..3); "" for another number.
const std::string& SchemeStoragePath(const _REC_SCHEME_INFO& scheme, int nPath);
