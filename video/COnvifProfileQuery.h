// The ONVIF information a video pane needs before it can open an ONVIF
// device's stream: service addresses and media profiles with their stream
// addresses, fetched on a worker thread. Each query is several SOAP calls
// that may each wait seconds for a device that does not answer, so the UI
// thread never makes them: the answer is posted to the asking window.
//
// One object per window that asks. Ask and the destructor run on that
// window's thread; the destructor cuts the queries still running short and
// waits for their threads.
#pragma once

#include "foundation/DevInfo.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>

// The payload of the posted answer.
struct SOnvifProfileAnswer {
    uint64_t nTicket = 0;   // as Ask returned it
    std::string strAddr;    // the service address asked
    int nResult = -1;       // OVF_OK or the library's failure code
    _OVF_DEV_INFO info;     // filled when nResult is OVF_OK
};

class COnvifProfileQuery {
public:
    COnvifProfileQuery() = default;
    ~COnvifProfileQuery();
    COnvifProfileQuery(const COnvifProfileQuery&) = delete;
    COnvifProfileQuery& operator=(const COnvifProfileQuery&) = delete;

    // Starts a query; its answer goes to pTarget (registered for posts) as
    // nMsg with an SOnvifProfileAnswer. Returns the answer's ticket, unique
    // in the process, so a window can tell the answer to its latest
    // question from older ones.
    uint64_t Ask(QObject* pTarget, unsigned nMsg, const std::string& strAddr, const std::string& strUser,
                 const std::string& strPassword);
    // Queries not answered yet.
    int Running() const;

private:
    struct CQuery {
        std::thread thread;
        std::atomic<bool> bDone{false};
    };
    void JoinFinished();

    std::list<std::unique_ptr<CQuery>> m_queries;
    std::atomic<bool> m_bStop{false}; // set once the object goes
};
