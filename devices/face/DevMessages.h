// Messages that the device connections post to windows other than the main
// window (the main window's own numbers are in shell/Messages.h), and the
// payloads they carry. Numbers are WM_USER + n of the receiving window.
#pragma once

#include "compat/Post.h"
#include "foundation/Messages.h"

#include <string>

// ---- record search page
// wParam TravikId; payload std::string: the answer body.
constexpr unsigned WM_AUX_RECFILE_RESPONSE = WM_USER + 5100;
constexpr unsigned WM_AUX_NVRREC_RESPONSE = WM_USER + 5105;
// wParam TravikId; payload std::string: the download position answer.
constexpr unsigned WM_AUX_DOWNLOAD_POS = WM_USER + 5902;

// ---- maintenance page
// wParam 1002, 20001, 20002: lParam TravikId; 1012, 1014: payload CAuxAnswer.
constexpr unsigned WM_AUX_MAINT_RESPONSE = WM_USER + 5200;
// wParam result flag (0 success), lParam TravikId.
constexpr unsigned WM_AUX_FORMAT_RESPONSE = WM_USER + 5700;
constexpr unsigned WM_AUX_UNMOUNT_RESPONSE = WM_USER + 5800;
// wParam TravikId, lParam 15 upload failed, 16 download complete, 17
// download failed (also to the record search page for 16 and 17).
constexpr unsigned WM_AUX_FILE_STATUS = WM_USER + 5900;

// ---- PTZ panel
// Payload CPtzResponseMsg.
constexpr unsigned WM_PTZ_RESPONSE = WM_USER + 5500;

// WM_DEV_CHANNEL_STATE's lParam: which number space wParam is in, so a
// TravikId never meets a login StreamId of the same value.
enum CHANNEL_STATE_KEY : int {
    CHANNEL_KEY_TRAVIK = 0,
    CHANNEL_KEY_LOGIN_STREAM = 1,
};

// Answer codes of device messages as the maintenance page gets them.
constexpr int AUX_UPGRADE_OK = 20001;
constexpr int AUX_UPGRADE_FAILED = 20002;

// WM_AUX_MAINT_RESPONSE with 1012 or 1014: the whole answer.
struct CAuxAnswer {
    long lTravikId = 0;
    long lMsg = 0; // result flag in the top 8 bits, code in the low 24
    std::string strBody;
};

// WM_PTZ_RESPONSE: the answer and whose it is (a TravikId, or the DevId of a
// stream's device).
struct CPtzResponseMsg {
    long lTravikId = 0;
    std::string strDevId;
    std::string strText;
};

// The code and result flag packed in an answer's msg value.
inline long AuxMsgCode(long lMsg) { return lMsg & 0xFFFFFF; }
inline int AuxMsgFlag(long lMsg) { return static_cast<int8_t>(static_cast<uint32_t>(lMsg) >> 24); }

// A message of two numbers and no payload. (PostToWindow with two numbers
// of another type than intptr_t would take the first as a payload.)
inline bool PostNumbers(QObject* pTarget, unsigned nMsg, intptr_t wParam, intptr_t lParam)
{
    return PostRaw(pTarget, nMsg, wParam, lParam, nullptr);
}
