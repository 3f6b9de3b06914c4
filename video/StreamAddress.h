// The live stream address of a device record, by connection mode and
// device kind, and the stream kind a request really opens.
//
// Pure functions; the pane calls them on the UI thread.
#pragma once

#include "foundation/DevInfo.h"

#include <string>

struct SStreamAddress {
    std::string strUrl; // for every mode but NAT
    std::string strStreamName; // NAT mode: the stream name given with DevSN
};

// True when a text may stand in an address's host part (letters, digits,
// '.', '-', ':' for a port-less IPv6 form, '_'), so it cannot add a user
// ('@'), a path ('/'), a fragment ('#') or a line break.
bool IsSafeHostText(const std::string& strText);
// True when a stream-choice text may be appended to a path (letters and
// digits only).
bool IsSafeResolutionText(const std::string& strText);

// Builds the address. nVisitMod and nDevType come from the list record, the
// other fields from the passed record; R is the passed Resolution. False,
// with nothing built, when a field is not safe for the address syntax or the
// mode is none of the four.
bool BuildStreamAddress(int nVisitMod, int nDevType, const _DEV_INFO& passed, SStreamAddress& out);

// The stream kind a request opens: STREAM_SUB for the "cif" text, else
// STREAM_MAIN; a peer-to-peer device always gets its sub stream, so the
// kind recorded for it is the sub stream too.
int WantedStreamKind(int nVisitMod, const std::string& strResolution);
