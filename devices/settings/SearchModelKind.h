// The kind of a device found by the LAN search, read from the model text it
// reported. The maker's model names are settings (under REG_KEY_SETTINGS)
// with the defaults below, which the device simulator announces.
#pragma once

#include <string>

enum class ESearchKind { VideoServer, Decoder, MultiDecoder, Recorder, GxlRecorder, Camera, H265Camera };

struct SSearchModelTexts {
    std::string strVideoServer = "DVS"; // SearchModelVideoServer
    std::string strDecoder = "DECODER"; // SearchModelDecoder
    std::string strMultiDecoder = "MDECODER"; // SearchModelMultiDecoder
    std::string strRecorder = "NVR"; // SearchModelRecorder
    std::string strRecorderPrefix = "NVR-"; // SearchModelRecorderPrefix
    std::string strH265Mark = "H265"; // SearchModelH265Mark
};

// The settings' texts; an empty or missing value keeps the default.
SSearchModelTexts LoadSearchModelTexts();

// In this order: equal to the video-server, decoder, multi-decoder or
// recorder model; containing the recorder prefix; else a camera, an H.265
// camera when the model contains the H.265 mark. Empty marks never match.
ESearchKind ClassifySearchModel(const std::string& strModel, const SSearchModelTexts& texts);
