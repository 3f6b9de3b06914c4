#include "sdk/fennick/CDisposer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
class CDisposer {
public:
    static CDisposer& Instance()
    {
        static CDisposer s_disposer;
        return s_disposer;
    }
    void Add(std::shared_ptr<void> p)
    {
        {
            std::lock_guard lock(m_mtx);
            m_queue.push_back(std::move(p));
        }
        m_cv.notify_one();
    }
    ~CDisposer()
    {
        {
            std::lock_guard lock(m_mtx);
            m_bEnd = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    CDisposer() : m_thread([this] { Run(); }) {}
    void Run()
    {
        std::unique_lock lock(m_mtx);
        for (;;) {
            m_cv.wait(lock, [this] { return m_bEnd || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            std::deque<std::shared_ptr<void>> batch;
            batch.swap(m_queue);
            lock.unlock();
            batch.clear(); // the frees happen here
            lock.lock();
        }
    }

    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<void>> m_queue;
    bool m_bEnd = false;
    std::thread m_thread; // last: starts once the rest is built
};
} // namespace

void DisposeLater(std::shared_ptr<void> pObject)
{
    if (pObject)
        CDisposer::Instance().Add(std::move(pObject));
}
