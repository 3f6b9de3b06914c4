// Owners for FFmpeg handles: every context, packet and frame sits in a
// unique_ptr whose deleter is the matching FFmpeg free call.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// The FFmpeg free calls take the pointer's address and null it; here that is only the parameter.
// This one suits contexts opened with avformat_open_input, not output contexts.
struct AvFormatCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct AvCodecCloser {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvFrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct SwsFree {
    // Unlike its neighbours, this call takes the pointer itself.
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct AvBufferPoolFree {
    // The pool's memory goes only once the last buffer taken from it has been returned.
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};

using AVFormatContextPtr = std::unique_ptr<AVFormatContext, AvFormatCloser>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecCloser>;
using AVPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AVFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsFree>;
using AVBufferPoolPtr = std::unique_ptr<AVBufferPool, AvBufferPoolFree>;

// Holds null when the allocation fails, so the result needs a check before use.
inline AVPacketPtr MakePacket() { return AVPacketPtr(av_packet_alloc()); }
inline AVFramePtr MakeFrame() { return AVFramePtr(av_frame_alloc()); }
