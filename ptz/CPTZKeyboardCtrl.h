// The serial PTZ keyboard (joystick): reads whatever bytes the keyboard
// sends on its serial port, cuts them into chunks of at most 16 bytes and
// hands each chunk, as the hex text of a "trans" PTZ command, to the sink
// (the program posts it to the UI thread, which gives it to the selected
// pane's device or to every watching pane's device). The bytes are passed
// on unchanged; their meaning is the device's business.
//
// The port is opened raw (no echo, no line editing, no byte replaced or
// dropped); flow control is what the settings' FlowControl says (NONE, RTS/
// CTS, or XON/XOFF). The reader thread KCHandleProc waits in poll() on the
// port and on a self-pipe, so an idle keyboard costs nothing and a stop
// wakes it at once; the stop then joins it. No thread is ever killed.
//
// Threads: Start/Stop/SetKeyboardControlParams/GetKeyboardControlParams on
// one owner thread (the UI thread); the reader thread owns the port, the
// queue and the pending count while it runs; m_nRunning is shared under
// the CRWLock. The sink is called on the reader thread.
#pragma once

#include "ptz/CRWLock.h"
#include "ptz/KeyboardParams.h"

#include <deque>
#include <functional>
#include <string>
#include <thread>

struct _KB_TRANS_MSG {
    int nLen = 0; // data bytes in the chunk, 1..16
    unsigned char byData[16] = {};
    char szXml[128] = {}; // the command text
};

class CPTZKeyboardCtrl {
public:
    using Sink = std::function<void(const std::string& strCmd)>;

    explicit CPTZKeyboardCtrl(Sink fnSink = {});
    ~CPTZKeyboardCtrl();
    CPTZKeyboardCtrl(const CPTZKeyboardCtrl&) = delete;
    CPTZKeyboardCtrl& operator=(const CPTZKeyboardCtrl&) = delete;

    // 0 started; 1 already running or the settings cannot be loaded; -1 the
    // thread cannot be created.
    int StartHandleKCMsg();
    // Wakes and joins the reader; always 0.
    int StopHandleKBMsg();
    // Stops, applies and saves the line when it is accepted, starts again;
    // 0 accepted, -1 rejected (-2: accepted but the file could not be saved).
    int SetKeyboardControlParams(std::string strParams);
    int GetKeyboardControlParams(std::string& strParams) const;

    int SetRunning(int nState);
    int GetRunning();

    int InitComParams();
    int LoadParams();
    // 0 saved, -1 not (logged; the line stays in memory).
    int SaveParams();
    int SetKeyboardParams(const std::string& strParams);
    // 1 open, 0 failed.
    int OpenCom();
    int CloseCom();
    // One read of at most nMax bytes: the first byte is waited for without
    // limit (a stop wakes the wait: 0), then the read ends when 10 ms pass
    // without a further byte or nMax is reached. -1 on a port error.
    int ReadCom(unsigned char* pBuf, int nMax);
    // Cuts the bytes into chunks (the first carries count % 16, or 16) and
    // queues one message per chunk; *pnCount ends at 0. Always 0.
    int QueueTransData(const unsigned char* pBuf, int* pnCount);
    int PopTransMsg(_KB_TRANS_MSG& msg);

    // For tests: the settings in use, whether the reader runs, the port.
    const SKeyboardParams& Params() const { return m_params; }
    bool HasThread() const { return m_thread.joinable(); }
    bool IsPortOpen() const { return m_bPortOpen; }
    size_t QueuedCount() const { return m_queue.size(); }

    // The text of one chunk.
    static std::string TransText(const unsigned char* pData, int nLen);

private:
    static void KCHandleProc(CPTZKeyboardCtrl* pThis);
    // Sleeps up to nMs, returning early (true) when a stop was asked.
    bool WaitStop(int nMs);
    void DrainWake();

    Sink m_fnSink;
    std::thread m_thread;
    int m_nRunning = 0; // 1 run, 0 pause, -1 end; under m_lock
    CRWLock m_lock{1000};
    int m_fd = -1;
    bool m_bPortOpen = false;
    bool m_bLoaded = false;
    SKeyboardParams m_params;
    std::string m_strParams;
    std::deque<_KB_TRANS_MSG> m_queue;
    unsigned char m_byRecv[1024] = {};
    int m_nPending = 0;
    int m_aWake[2] = {-1, -1}; // self-pipe: a stop writes, the reader wakes
};
