// The one object a decoding thread and a painting widget share: the newest
// picture. Live view keeps one; a picture that was never shown is released
// when the next one arrives.
#pragma once

#include "media/AvPtr.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A converted picture: the frame owns the pixels, the image views them (no
// copy) for as long as the picture lives.
struct CPicture {
    AVFramePtr pFrame;
    QImage image;
};
using PicturePtr = std::shared_ptr<const CPicture>;

class CFrameMailbox {
public:
    // Any thread.
    void Put(PicturePtr pPicture)
    {
        std::lock_guard lock(m_mtx);
        m_pPicture = std::move(pPicture);
        m_nSerial.fetch_add(1);
    }
    void Clear() { Put(nullptr); }
    PicturePtr Get() const
    {
        std::lock_guard lock(m_mtx);
        return m_pPicture;
    }
    uint64_t Serial() const { return m_nSerial.load(); }

private:
    mutable std::mutex m_mtx;
    PicturePtr m_pPicture;
    std::atomic<uint64_t> m_nSerial{0};
};
