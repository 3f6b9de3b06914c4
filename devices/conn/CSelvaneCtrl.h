// The wrapper of the RTSP pull-client control: opening and closing streams
// and reading their frames, each method under the control's dispatch
// identifier.
//
// Create, use and delete it on the user-interface thread; the reader calls
// (RegisterReader, UnregisterReader, ReadVideoFrame, ReadAudioFrame,
// TakeVideoFrame, TakeAudioFrame) are also made from the stream slots' poll
// threads. Events of the control
// arrive on its workers; the wrapper posts each to itself and calls the
// advised sinks on the user-interface thread. Deleting the wrapper stops
// every stream first; events still queued are dropped with their data.
#pragma once

#include "sdk/selvane/CFrameSignal.h"
#include "sdk/selvane/ISelvaneEvents.h"
#include "sdk/selvane/PullFrame.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSelvaneClient;

class CSelvaneCtrl : public QObject {
public:
    enum DISPID : int {
        DISPID_DelStream = 2,
        DISPID_AddStream = 3,
        DISPID_AddNatStream = 5,
        DISPID_StopAll = 6,
        DISPID_RegisterReader = 10,
        DISPID_UnregisterReader = 11,
        DISPID_ReadVideoFrame = 12,
        DISPID_ReadAudioFrame = 13,
        DISPID_SendStreamCommand = 15,
        DISPID_SetSpeak = 16,
    };

    explicit CSelvaneCtrl(QObject* pParent = nullptr);
    ~CSelvaneCtrl() override;

    // User-interface thread.
    void Advise(ISelvaneEvents* pSink);
    void Unadvise(ISelvaneEvents* pSink);

    // While Deliver hands one event to the sinks, a number of that delivery
    // (never 0), else 0. User-interface thread. Sinks that all look up the
    // same thing for an event (every stream slot of every device sees each
    // one) look it up once per delivery.
    static uint64_t DeliveryInProgress();

    // The control itself (time-outs for tests and settings).
    CSelvaneClient& Control() { return *m_pControl; }

    long DelStream(long lStreamId);
    // StreamId > 0; 0 or less is a failure.
    long AddStream(const std::string& strUrl, const std::string& strUser, const std::string& strPassword,
                   long lRtpOverRtsp);
    long AddNatStream(const std::string& strDevSN, unsigned short nVideoPort, const std::string& strStreamName,
                      const std::string& strUser, const std::string& strPassword, long lRtpOverRtsp);
    long StopAll();
    long RegisterReader(long lStreamId, long lReaderId);
    long UnregisterReader(long lStreamId, long lReaderId);
    // 0 and a length of at least 1: one frame and its 16-byte header.
    long ReadVideoFrame(long lStreamId, long lReaderId, unsigned char* pBuffer, long* pLength,
                        unsigned char* pHeader, long* pHeaderLength);
    long ReadAudioFrame(long lStreamId, long lReaderId, unsigned char* pBuffer, long* pLength,
                        unsigned char* pHeader, long* pHeaderLength);
    // Our own reader calls, with no dispatch id: a reader that sleeps until
    // a frame is queued for it (pSignal raised), and frames taken by
    // reference instead of copied (sdk/selvane/PullFrame.h).
    long RegisterReader(long lStreamId, long lReaderId, std::shared_ptr<CFrameSignal> pSignal);
    long TakeVideoFrame(long lStreamId, long lReaderId, PullFramePtr* pFrame);
    long TakeAudioFrame(long lStreamId, long lReaderId, PullFramePtr* pFrame);
    long ReaderDropped(long lStreamId, long lReaderId, uint64_t* pCount);
    long SendStreamCommand(long lStreamId, const std::string& strXml);
    long SetSpeak(long lStreamId, long lOn);

    // One event of the control on its way to the user-interface thread.
    struct SEvent {
        int nDispId = 0;
        long lStreamId = 0;
        long lArg = 0;
        std::string strText;
        _MEDIA_INFO media{};
    };

protected:
    bool event(QEvent* pEvent) override;

private:
    class CBridge;
    void Deliver(const SEvent& ev);

    std::unique_ptr<CBridge> m_pBridge;
    std::unique_ptr<CSelvaneClient> m_pControl;
    std::vector<ISelvaneEvents*> m_vecSinks; // user-interface thread only
    uint64_t m_nUnadvised = 0; // sinks removed so far, user-interface thread only
};
