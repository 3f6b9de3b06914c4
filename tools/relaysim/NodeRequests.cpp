/*
 * Builds request frames from a verb and named fields and hands them back unsent, so the caller
 * decides when they go out and to whom. Requests that name a device start from Keyed, which lays
 * down the fields they share, and the builder then adds its own. Values go into the frame as
 * given, without a check, and nothing is kept between calls. TakeAll works in the other direction
 * and empties the simulator's record of one verb.
 */
#include "tools/relaysim/NodeRequests.h"

#include "tools/relaysim/CRelaySim.h"

namespace relaynode {

namespace {

// Callers that work by file path pass stream 1 and channel 0, those that work by channel and date
// pass stream 0, and Search passes the caller's stream with channel 0.
wz::CFrame Keyed(const char* pszVerb, const std::string& strKey, int nStream, int nChannel, int nSid)
{
    wz::CFrame f(pszVerb);
    f.Set("key", strKey).Set("stream", nStream).Set("ch", nChannel).Set("sid", nSid);
    return f;
}

} // namespace

wz::CFrame Search(const std::string& strKey, int nStream, int nMedia, int nKind, int nFlag, const std::string& strStart,
                  const std::string& strEnd, int64_t nMin, int64_t nMax, int nSid, int nRequester, int nPage)
{
    wz::CFrame f = Keyed("SEARCH", strKey, nStream, 0, nSid);
    f.Set("media", nMedia)
        .Set("kind", nKind)
        .Set("flag", nFlag)
        .Set("page", nPage)
        .Set("start", strStart)
        .Set("end", strEnd)
        .Set("min", nMin)
        .Set("max", nMax)
        .Set("requester", nRequester);
    return f;
}

wz::CFrame SearchDay(const std::string& strKey, int nChannel, int nYear, int nMonth, int nDay, int nSid, int nRequester)
{
    wz::CFrame f = Keyed("SEARCH_DAY", strKey, 0, nChannel, nSid);
    f.Set("year", nYear).Set("month", nMonth).Set("day", nDay).Set("requester", nRequester);
    return f;
}

wz::CFrame ReplayStart(const std::string& strKey, const std::string& strPath, int nSid, int nRequester)
{
    wz::CFrame f = Keyed("REPLAY_START", strKey, 1, 0, nSid);
    f.Set("path", strPath).Set("requester", nRequester).Set("flag", 1);
    return f;
}

wz::CFrame DownloadStart(const std::string& strKey, const std::string& strPath, int nSid, int nRequester)
{
    wz::CFrame f = Keyed("DLOAD_START", strKey, 1, 0, nSid);
    f.Set("path", strPath).Set("requester", nRequester).Set("flag", 1);
    return f;
}

wz::CFrame DownloadStop(const std::string& strPath, int nSid)
{
    // Built without Keyed: a stop carries no key, stream or channel, so path and sid are the
    // fields that tie it to its DownloadStart.
    wz::CFrame f("DLOAD_STOP");
    f.Set("path", strPath).Set("sid", nSid);
    return f;
}

wz::CFrame ReplayControl(const std::string& strOp, int nValue, const std::string& strPath, int nSid)
{
    wz::CFrame f("REPLAY_CTRL");
    f.Set("op", strOp).Set("value", nValue).Set("path", strPath).Set("sid", nSid);
    return f;
}

wz::CFrame DayReplayStart(const std::string& strKey, int nChannel, int nYear, int nMonth, int nDay, int nSecond,
                          int nSid, int nRequester)
{
    wz::CFrame f = Keyed("BYDATE_START", strKey, 0, nChannel, nSid);
    f.Set("year", nYear).Set("month", nMonth).Set("day", nDay).Set("second", nSecond).Set("requester", nRequester);
    return f;
}

wz::CFrame DayReplayControl(const std::string& strKey, int nChannel, const std::string& strOp, int nValue, int nSid)
{
    wz::CFrame f = Keyed("BYDATE_CTRL", strKey, 0, nChannel, nSid);
    f.Set("op", strOp).Set("value", nValue);
    return f;
}

std::vector<wz::CFrame> TakeAll(CRelaySim& sim, const std::string& strVerb)
{
    std::vector<wz::CFrame> vec;
    wz::CFrame f;
    // Ends at the first call that finds no frame. The loop relies on WaitFor taking the frame out
    // of the record; f is reused for the next one, and the vector holds copies.
    while (sim.WaitFor(strVerb, &f, 0))
        vec.push_back(f);
    return vec;
}

} // namespace relaynode
