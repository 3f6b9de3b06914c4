// How the relay library's replay and download data reach the record search
// page. The library calls its callbacks on threads of its own; each callback
// here copies what it was given and hands it over: replay frames are posted
// to the page (which feeds its panes on the UI thread), download pieces go
// into the one download writer, which has a lock of its own and refuses
// pieces once the file's end was reported, and the page learns of the
// progress by a posted event. A callback while the program closes, or
// without a page, takes nothing (returns 0).
#pragma once

#include "compat/Post.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct _WZ_REPLAY_FRAME_INFO;

// Posted to the page: one frame of a platform file replay / day replay
// (payload CPltFrame), the percentage of the running download (wParam).
constexpr unsigned WM_PLT_REPLAY_DATA = WM_USER + 5021;
constexpr unsigned WM_PLT_BYDATE_DATA = WM_USER + 5022;
constexpr unsigned WM_PLT_DLOAD_PROGRESS = WM_USER + 5023;

struct CPltFrame {
    int nKind = 0; // 0 video, 1 audio
    std::vector<uint8_t> data;
    uint8_t header[16] = {}; // 32-bit flag at 0, frame time (ms, 64-bit float) at 8
    std::string strPath; // file replay: the file
    // day replay
    std::string strKey;
    int nChannel = 0;
    bool bParam = false;
    std::vector<uint8_t> video; // 536 bytes when bParam
    std::vector<uint8_t> audio; // 276 bytes when bParam
    int nTotalSeconds = 0;
    int nStartSecond = 0;
};

// One platform file copied home at a time. The file is written as
// "<final>.tmp" and takes its final name (one that did not exist) only when
// every announced byte arrived in order; anything else removes it. Any
// thread.
class CPlatformDloadWriter {
public:
    enum class EEnd { NotMine, Complete, Failed };

    ~CPlatformDloadWriter() { Abort(); }
    // Expects strRemote, to land as strFinal (a free name in its folder).
    // False when the temporary file cannot be made (nothing is expected then).
    bool Begin(const std::string& strRemote, const std::string& strFinal);
    // A piece of strRemote at nOffset of nTotal bytes. False when refused:
    // another file, none expected, after its end, or not the next bytes.
    bool Write(const std::string& strRemote, const uint8_t* pData, size_t nLen, int64_t nOffset, int64_t nTotal);
    // The end report of strRemote: lands or removes the file; *pFinal the
    // name it landed under.
    EEnd Finish(const std::string& strRemote, std::string* pFinal = nullptr);
    // Removes the partial file; nothing more is taken.
    void Abort();
    bool Expecting(const std::string& strRemote) const;
    // Bytes written and the announced total of the running file.
    void Progress(int64_t* pDone, int64_t* pTotal) const;

private:
    void CloseLocked(bool bRemove);

    mutable std::mutex m_mtx;
    std::string m_strRemote;
    std::string m_strFinal;
    std::string m_strTmp;
    FILE* m_fp = nullptr;
    int64_t m_nDone = 0;
    int64_t m_nTotal = -1;
    bool m_bBroken = false; // a piece was refused or could not be written
};

class CRelayHandOver {
public:
    static CRelayHandOver& Instance();

    // UI thread: the page that takes the data (null: none); closing drops
    // everything from now on.
    void SetPage(QObject* pPage);
    void SetClosing(bool bClosing);
    CPlatformDloadWriter& Writer() { return m_writer; }

    // The library's callbacks (pUser: this object).
    static int OnReplayData(int nReplayId, const char* pszKey, int nStream, int nChannel, int nKind,
                            const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo,
                            const char* pszPath, void* pUser);
    static int OnByDateData(int nLoginId, const char* pszKey, int nValue, int nChannel, int nKind,
                            const unsigned char* pData, int nLen, const _WZ_REPLAY_FRAME_INFO* pInfo,
                            const unsigned char* pVideo, const unsigned char* pAudio, int nParamFlag,
                            int nTotalSeconds, int nStartSecond, void* pUser);
    static int OnDownloadData(int nLoginId, const char* pszKey, int nStream, int nChannel, int nFlag,
                              const unsigned char* pData, int nLen, int64_t nOffset, int64_t nTotal,
                              const char* pszPath, void* pUser);

private:
    std::mutex m_mtx;
    QObject* m_pPage = nullptr;
    bool m_bClosing = false;
    int64_t m_tLastProgress = 0;
    CPlatformDloadWriter m_writer;
};
