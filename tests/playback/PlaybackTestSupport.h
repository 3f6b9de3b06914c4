// Record trees for the playback tests: a temporary storage path, record
// schemes that hold devices, and record files of a known length.
#pragma once

#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"

#include <QTemporaryDir>

#include <functional>

#include <string>

// A device record as the tree and the schemes carry it.
_DEV_INFO MakeDev(const std::string& strName, const std::string& strIp, int nType = DEV_TYPE_CAMERA,
                  const std::string& strId = "", int nChannel = 0);

// Puts a scheme with these storage paths and devices into
// g_lstRecSchemeInfo (under the lock).
void AddScheme(const std::string& strPath1, std::initializer_list<_DEV_INFO> devs, const std::string& strPath2 = "");
void ClearSchemes();

// A file of nBytes bytes (folders made as needed).
void WriteSizedFile(const std::string& strPath, size_t nBytes);
// An AVI record file of the client's layout that the reader measures at
// nSeconds (one tiny frame a second).
void WriteAviOfSeconds(const std::string& strPath, int nSeconds);
// An MP4 file of nSeconds made by the ffmpeg tool (fragmented like the
// stream slots' files when bFragmented).
class CCadmorPlayer;

// A replay in the pane from its start to fnEnded: its progress bar was set
// for a file of nLength seconds, started at its beginning and moved with the
// frames (checked with EXPECTs). False when fnEnded never held.
bool ProgressFollowsReplay(const CCadmorPlayer& pane, int nLength, const std::function<bool()>& fnEnded);

bool WriteMp4OfSeconds(const std::string& strPath, int nSeconds, bool bFragmented, int nFps = 5);
// A playable AVI file of real H.264 frames, nSeconds long.
void WriteH264Avi(const std::string& strPath, int nSeconds);

// A temporary storage path with the schemes emptied around the test.
class CRecTreeFixture {
public:
    CRecTreeFixture();
    ~CRecTreeFixture();
    std::string Root() const { return m_dir.path().toStdString(); }
    // <root>/Record/<device>/Local/<trigger>/<y>/<m>/<d>/<name>
    std::string DayFile(const std::string& strDev, const char* pszTrigger, int y, int m, int d,
                        const std::string& strName) const;

private:
    QTemporaryDir m_dir;
};
