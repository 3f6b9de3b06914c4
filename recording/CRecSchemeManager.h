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
// The bar of a file system: 5 GiB, or a tenth of a smaller one (a volume
// of a few GiB could otherwise never record under the stop-when-full
// policy, nor ever leave the low-space state).
uint64_t LowSpaceBar(const SDiskSpace& space);
// After record files could not be written to a path, a new start there
// waits at least this long, and until the path has room again.
constexpr int REC_FULL_RETRY_SECONDS = 5;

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
    // A device's storage state (below): logged once when it begins and once
    // when it ends. True when the state changed.
    enum class EStore { Ok, NoPath, Low, Unknown };
    bool SetStoreState(const _DEV_INFO& dev, EStore e);
    // Record files could not be written to a path: the devices recording
    // there stop, and starts there wait until the path has room.
    void OnWriteFailed(_DEV_INFO& dev, const std::string& strPath, const SPass& pass);
    // False while starts on the path wait for room; ends that wait (logged)
    // once the path has room again.
    bool MayStartOn(const std::string& strPath, const SPass& pass);
    // Stop-when-full schemes the engine stopped come back once the paths
    // their devices record to have room again.
    void ResumeStoppedFull(const SPass& pass);
    bool HasRoom(const std::string& strPath, const SPass& pass) const;

    CRecContext& m_ctx;
    IRecEnv& m_env;
    std::map<std::string, std::string> m_mapLastWait; // engine thread
    std::map<std::string, EStore> m_mapStore; // device key -> its storage state (engine thread)
    // Storage paths that record files could not be written to (engine
    // thread): starts there wait until nRetryAt and until the path has
    // room; a record that then runs REC_FULL_RETRY_SECONDS ends the state.
    struct SFull {
        int64_t nRetryAt = 0;
        int64_t nStartedAt = 0; // a start was let through (0: none yet)
    };
    std::map<std::string, SFull> m_mapFull;
};

// Whether a segment is active at a time (strictly between its start and
// end, on its weekday or every day), and its whole length in seconds.
bool IsSegmentActive(const _REC_TIME_INFO& seg, const SLocalTime& now);
int SegmentSeconds(const _REC_TIME_INFO& seg);
// The storage path of a scheme by number (1..3); "" for another number.
const std::string& SchemeStoragePath(const _REC_SCHEME_INFO& scheme, int nPath);
