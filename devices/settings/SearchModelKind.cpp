/*
 * Sorts a device into a kind by the model text it reported. The texts to compare with are loaded
 * from the registry over built-in defaults and then passed to the classifier, which keeps no state
 * of its own.
 */
#include "devices/settings/SearchModelKind.h"

#include "foundation/Registry.h"

SSearchModelTexts LoadSearchModelTexts()
{
    SSearchModelTexts t;
    CRegistry reg(HKEY_LOCAL_MACHINE);
    // When the key cannot be opened, all the defaults stand.
    if (!reg.OpenForRead(HKEY_LOCAL_MACHINE, REG_KEY_SETTINGS))
        return t;
    const std::pair<const char*, std::string*> values[] = {
        {"SearchModelVideoServer", &t.strVideoServer},       {"SearchModelDecoder", &t.strDecoder},
        {"SearchModelMultiDecoder", &t.strMultiDecoder},     {"SearchModelRecorder", &t.strRecorder},
        {"SearchModelRecorderPrefix", &t.strRecorderPrefix}, {"SearchModelH265Mark", &t.strH265Mark},
    };
    for (const auto& [pszName, pValue] : values) {
        std::string s;
        if (reg.Read(pszName, s) && !s.empty())
            *pValue = s;
    }
    return t;
}

ESearchKind ClassifySearchModel(const std::string& strModel, const SSearchModelTexts& t)
{
    if (strModel == t.strVideoServer)
        return ESearchKind::VideoServer;
    if (strModel == t.strDecoder)
        return ESearchKind::Decoder;
    if (strModel == t.strMultiDecoder)
        return ESearchKind::MultiDecoder;
    if (strModel == t.strRecorder)
        return ESearchKind::Recorder;
    // The recorder text is tested before the H.265 mark, so with the defaults "NVR-H265" is a
    // GxlRecorder. Despite its name, the prefix matches anywhere in the model.
    if (!t.strRecorderPrefix.empty() && strModel.find(t.strRecorderPrefix) != std::string::npos)
        return ESearchKind::GxlRecorder;
    if (!t.strH265Mark.empty() && strModel.find(t.strH265Mark) != std::string::npos)
        return ESearchKind::H265Camera;
    return ESearchKind::Camera;
}
