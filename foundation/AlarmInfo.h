// The alarm records that device events carry to the main window, and the
// alarm codes of their type field.
//
// Both records keep the byte layout of the controls that deliver them whole
// (168 and 136 bytes), so a sink can copy the control's record as it is.
// Texts are NUL-terminated; SetAlarmText cuts at a character boundary.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// The type field of _ALARM_INFO. Cameras and recorders use the same numbers
// with different meanings; the names are those of the camera codes, and
// the recorder meanings are noted where the client acts on them.
enum ALARM_TYPE : int {
    ALARM_NONE = 0,
    ALARM_DEV_DISCONNECTED = 1, // recorder: disk full
    ALARM_DEV_CONNECTED = 2, // recorder: disk error
    ALARM_VIDEO_LOST = 12,
    ALARM_VIDEO_BLOCK = 13,
    ALARM_MOTION = 14, // recorder: video block
    ALARM_INPUT_HIGH_TO_LOW = 15,
    ALARM_INPUT_LOW_TO_HIGH = 16,
    ALARM_IP_CONFLICT = 25,
};

struct _ALARM_INFO {
    int year = 0;
    int month = 0;
    int day = 0;
    int weekday = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int type = 0; // ALARM_TYPE
    int value = 0;
    int reserved = 0; // 1 when the alarm came from ONVIF
    char info[128] = {}; // a text of the source
};
static_assert(sizeof(_ALARM_INFO) == 168);

// Where an alarm came from; only the fields of its kind are set.
enum ALARM_SOURCE_KIND : int {
    ALARM_SOURCE_TRAVIK = 0, // the auxiliary control: TravikId
    ALARM_SOURCE_STREAM = 1, // a stream: DevId of its device
    ALARM_SOURCE_ONVIF = 2, // the ONVIF alarm callback: host address
};

struct _ALARM_SOURCE {
    int kind = 0;
    int32_t TravikId = 0;
    char DevId[64] = {};
    char address[64] = {};
};
static_assert(sizeof(_ALARM_SOURCE) == 136);

// Copies a UTF-8 text into a fixed field, cut at a character boundary so
// that the field always holds a terminated, whole text.
template <size_t N>
void SetAlarmText(char (&field)[N], const std::string& strText)
{
    size_t n = strText.size() < N - 1 ? strText.size() : N - 1;
    while (n > 0 && n < strText.size() && (static_cast<unsigned char>(strText[n]) & 0xC0) == 0x80)
        --n; // do not split a multi-byte character
    std::memcpy(field, strText.data(), n);
    field[n] = '\0';
}
