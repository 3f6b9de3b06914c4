// One frame as the pull client hands it to its readers: the packet read
// from the stream, shared by reference between every reader and every
// consumer of a reader (decoder, recorder, relay), never copied on the way.
// The packet's pts is the header's time stamp in whole milliseconds (time
// base 1/1000); its data is padded as FFmpeg wants it for decoding.
#pragma once

#include "media/AvPtr.h"
#include "media/MediaParam.h"

#include <memory>

struct CPullFrame {
    AVPacketPtr pPacket;
    _FRAME_HEADER header{};

    const unsigned char* Data() const { return pPacket->data; }
    long Size() const { return pPacket->size; }
    bool IsKey() const { return (header.nFlag & FRAME_FLAG_KEY) != 0; }
};

// Immutable once shared: a consumer that needs a changed packet makes its
// own.
using PullFramePtr = std::shared_ptr<const CPullFrame>;
