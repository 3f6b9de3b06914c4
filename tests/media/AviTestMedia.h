// Real media for the AVI tests: short clips made with the ffmpeg tool from
// its test sources, split into access units with libavformat, and checks of
// written files with ffprobe and ffmpeg.
#pragma once

#include "media/AviTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

struct CClip {
    AVI_VIDEO_INFO video;         // codec name, size, rate, configuration
    std::vector<Bytes> frames;    // access units in decoding order
    std::vector<bool> keys;
};

// 2 s at 25 fps, 352x288, a key frame every 25 frames, no B-frames.
// H.264: the configuration is the stream's SPS and PPS.
// MPEG-4: the configuration is the 29-byte camera form (VOS, VO, video
// object, VOL) and the frames start at their first VOP or GOV.
const CClip& H264Clip();
const CClip& Mpeg4Clip();
// 2 s of a 1 kHz tone, mu-law at 8 kHz, in 40 ms (320-byte) packets.
const std::vector<Bytes>& MulawPackets();

// Runs a program (no shell) and returns its exit status; its standard
// output and error go to *pOutput.
int RunTool(const std::vector<std::string>& args, std::string* pOutput = nullptr);
// ffprobe's "flat" output of a file, counting frames: keys such as
// "streams.stream.0.codec_name" with the quotes removed.
std::map<std::string, std::string> Probe(const std::string& strPath);
// Decodes the whole file with ffmpeg; returns its error text ("" when clean).
std::string DecodeErrors(const std::string& strPath);

Bytes ReadBytes(const std::string& strPath);
void WriteBytes(const std::string& strPath, const Bytes& data);
uint32_t U32At(const Bytes& b, size_t nOffset);
