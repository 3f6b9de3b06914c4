// The platform accounts waiting for a new login (g_lstVssRelogin). Two
// accounts are the same when IPAddr and nPort are equal. Any thread.
#pragma once

#include "devices/settings/VssInfoFile.h"

#include <list>
#include <mutex>
#include <vector>

class CReloginQueue {
public:
    // 0, or -1 for null. A copy is queued unless the account is queued.
    int Add(const _VSS_INFO* p)
    {
        if (!p)
            return -1;
        std::lock_guard lock(m_mtx);
        for (const _VSS_INFO& v : m_lst)
            if (v.IPAddr == p->IPAddr && v.nPort == p->nPort)
                return 0;
        _VSS_INFO c = *p;
        c.pDevList = nullptr;
        c.nLoginId = 0;
        m_lst.push_back(std::move(c));
        return 0;
    }
    // 0 removed, -2 not queued, -1 for null.
    int Remove(const _VSS_INFO* p)
    {
        if (!p)
            return -1;
        std::lock_guard lock(m_mtx);
        for (auto it = m_lst.begin(); it != m_lst.end(); ++it)
            if (it->IPAddr == p->IPAddr && it->nPort == p->nPort) {
                m_lst.erase(it);
                return 0;
            }
        return -2;
    }
    std::vector<_VSS_INFO> Copy() const
    {
        std::lock_guard lock(m_mtx);
        return {m_lst.begin(), m_lst.end()};
    }
    size_t Size() const
    {
        std::lock_guard lock(m_mtx);
        return m_lst.size();
    }
    void Clear()
    {
        std::lock_guard lock(m_mtx);
        m_lst.clear();
    }

private:
    mutable std::mutex m_mtx;
    std::list<_VSS_INFO> m_lst;
};
