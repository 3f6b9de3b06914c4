// The address the recording engine opens for a device's stream, by device
// kind and connection mode. Every field comes from the live list entry, so
// a changed address or password takes effect at once. Pure function.
#pragma once

#include "video/StreamAddress.h"

// Longest address the pull client takes, and longest NAT stream name.
constexpr size_t REC_MAX_URL = 255;
constexpr size_t REC_MAX_NAT_NAME = 23;

// False, with nothing built, for a device kind and mode that has no record
// address, for a field that is not safe in the address, or for a text that
// would be too long.
bool BuildRecordStreamAddress(const _DEV_INFO& dev, int nStreamType, SStreamAddress& out);
