// The RTSP pull client: opens streams by address, keeps them connected and
// hands their frames to readers.
//
// One client serves the whole program. Each stream has its own worker
// (CPullStream); its status and media events go to every advised sink
// (ISelvaneEvents) from that worker. Addresses are "rtsp://" over TCP or
// UDP, the maker's "gxl://", which is RTSP over TCP at the same host,
// port and path, and the cloud's "p2p://", whose device is looked up on its
// P2P server and played over RTSP (P2pLocate.h); NAT streams by serial
// number are not served here and report an offline status saying so.
//
// All calls are safe from any thread, and AddStream and DelStream never wait
// for a stream's worker: a keeper thread of the client starts the workers
// (creating a thread maps its stack, which waits for the process's memory
// map lock while decoders fault their buffers in) and joins them once
// DelStream asked them to end (a worker inside a connect or a read ends only
// at its next check), so a user-interface thread that opens or closes panes
// waits for neither. No event of a stream is raised once DelStream has
// returned. StopAll (and the destructor) waits for every worker, also those
// that DelStream let go. Neither may be called from an event handler.
#pragma once

#include "compat/JobThread.h"
#include "sdk/selvane/CPullStream.h"
#include "sdk/selvane/ISelvaneEvents.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Results of the client's calls besides the reader results of CPullStream.
enum SELVANE_RESULT : long {
    SELVANE_OK = 0,
    SELVANE_NO_STREAM = -5,
    SELVANE_NOT_SUPPORTED = -6,
};

class CSelvaneClient final : private IPullStreamOwner {
public:
    CSelvaneClient();
    ~CSelvaneClient() override; // StopAll, then the keeper ends
    CSelvaneClient(const CSelvaneClient&) = delete;
    CSelvaneClient& operator=(const CSelvaneClient&) = delete;

    // Opens a stream; user and password go into the address (escaped)
    // unless it carries its own. lRtpOverRtsp non-zero: RTP interleaved in
    // the RTSP connection (TCP); 0: RTP over UDP. Returns the StreamId (> 0).
    long AddStream(const std::string& strUrl, const std::string& strUser, const std::string& strPassword,
                   long lRtpOverRtsp);
    // Streams reached through the maker's relay by serial number: not served
    // here; the id reports an offline status.
    long AddNatStream(const std::string& strDevSN, uint16_t nVideoPort, const std::string& strStreamName,
                      const std::string& strUser, const std::string& strPassword, long lRtpOverRtsp);
    long DelStream(long lStreamId);
    long StopAll();

    // pSignal, when given, is raised each time a frame is queued for the
    // reader, so its thread can sleep until then (CFrameSignal).
    long RegisterReader(long lStreamId, long lReaderId, std::shared_ptr<CFrameSignal> pSignal = {});
    long UnregisterReader(long lStreamId, long lReaderId);
    // The oldest frame copied into the caller's buffer.
    long ReadVideoFrame(long lStreamId, long lReaderId, unsigned char* pBuffer, long* pLen, unsigned char* pHeader,
                        long* pHeaderLen);
    long ReadAudioFrame(long lStreamId, long lReaderId, unsigned char* pBuffer, long* pLen, unsigned char* pHeader,
                        long* pHeaderLen);
    // The oldest frame by reference, no copy (PullFrame.h); the results of
    // the reads, without PULL_READ_TOO_BIG.
    long TakeVideoFrame(long lStreamId, long lReaderId, PullFramePtr* pFrame);
    long TakeAudioFrame(long lStreamId, long lReaderId, PullFramePtr* pFrame);
    // Video frames a reader lost by not taking them in time (CPullStream).
    long ReaderDropped(long lStreamId, long lReaderId, uint64_t* pCount);

    // Device commands and talk travel over the maker's own stream sessions,
    // which RTSP streams are not: SELVANE_NOT_SUPPORTED for a known stream.
    long SendStreamCommand(long lStreamId, const std::string& strXml);
    long SetSpeak(long lStreamId, long lOn);

    void Advise(ISelvaneEvents* pSink);
    void Unadvise(ISelvaneEvents* pSink);

    // Applies to streams added afterwards.
    void SetTimeouts(const CPullTimeouts& timeouts);

    // The address with user and password put in, each percent-escaped.
    static std::string InsertCredentials(const std::string& strUrl, const std::string& strUser,
                                         const std::string& strPassword);

private:
    void FireStatus(long lStreamId, long lCode, const std::string& strText) override;
    void FireMedia(long lStreamId, const _MEDIA_INFO& info) override;
    struct CP2pStart {
        CP2pAddress addr;
        std::string strUser, strPassword;
    };
    long AddWorker(const std::string& strUrl, bool bTcp, const std::string& strFailure,
                   const CP2pStart* pP2p = nullptr);
    long AddP2pStream(const std::string& strUrl, const std::string& strUser, const std::string& strPassword);
    std::shared_ptr<CPullStream> Find(long lStreamId);
    // Waits until no event is being raised: one that starts afterwards finds
    // its stream gone and is dropped.
    void WaitForEvents();
    // Queues a start (bStart) or a join of a worker for the keeper thread.
    void Keep(std::shared_ptr<CPullStream> pStream, bool bStart);

    std::mutex m_mtxStreams;
    std::map<long, std::shared_ptr<CPullStream>> m_streams;
    long m_lNextId = 1;
    CPullTimeouts m_timeouts;

    // Held while an event is raised, so Unadvise waits for it. Taken before
    // m_mtxStreams when both are held.
    std::mutex m_mtxSinks;
    std::vector<ISelvaneEvents*> m_sinks;

    // Starts workers, and joins the workers DelStream let go, in the order
    // asked. Last member: it ends (running what is queued) before the rest.
    CJobThread m_keeper;
};
