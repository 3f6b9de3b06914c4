/*
 * Turns typed recording calls into dispatch calls on the control that the wrapper owns. Each
 * method packs its arguments, in the order the control expects, and passes them with a dispatch id
 * to one helper. That helper also covers a missing control, so the methods need no check of their
 * own.
 */
#include "devices/conn/CBrennicCtrl.h"

#include "sdk/brennic/BrennicControl.h"

#include <initializer_list>
#include <new>
#include <vector>

namespace {

// Negative, so it also meets BeginRecordFile's rule that 0 or less means failure.
constexpr long kNoControl = -1001;

long Invoke(CBrennicControl* pControl, long nDispId, std::initializer_list<CDispArg> args)
{
    if (!pControl)
        return kNoControl;
    // The copy gives the control a plain array and a count; it lives until Invoke returns.
    const std::vector<CDispArg> v(args);
    return pControl->Invoke(nDispId, v.data(), v.size());
}

using A = CDispArg;

} // namespace

// With nothrow, a failed allocation leaves m_pControl null instead of throwing, and each later
// call returns kNoControl.
CBrennicCtrl::CBrennicCtrl() : m_pControl(new (std::nothrow) CBrennicControl) {}

// Defined here because unique_ptr needs the complete CBrennicControl to delete it, and the header
// only declares that class.
CBrennicCtrl::~CBrennicCtrl() = default;

long CBrennicCtrl::BeginStream(long StreamId)
{
    return Invoke(m_pControl.get(), BRENNIC_DISPID_BEGIN_STREAM, {A::FromLong(StreamId)});
}

long CBrennicCtrl::EndStream(long StreamId)
{
    return Invoke(m_pControl.get(), BRENNIC_DISPID_END_STREAM, {A::FromLong(StreamId)});
}

long CBrennicCtrl::SetVideoParam(long StreamId, const unsigned char* pParam, long nLen)
{
    return Invoke(m_pControl.get(), BRENNIC_DISPID_SET_VIDEO_PARAM,
                  {A::FromLong(StreamId), A::FromBytes(pParam), A::FromLong(nLen)});
}

long CBrennicCtrl::SetAudioParam(long StreamId, const unsigned char* pParam, long nLen)
{
    return Invoke(m_pControl.get(), BRENNIC_DISPID_SET_AUDIO_PARAM,
                  {A::FromLong(StreamId), A::FromBytes(pParam), A::FromLong(nLen)});
}

long CBrennicCtrl::WriteVideo(long StreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHead,
                              long nHeadLen)
{
    // Each buffer is followed by its own length: frame, nLen, head, nHeadLen. Swapping a pair
    // would still compile, so keep this order.
    return Invoke(m_pControl.get(), BRENNIC_DISPID_WRITE_VIDEO,
                  {A::FromLong(StreamId), A::FromBytes(pFrame), A::FromLong(nLen), A::FromBytes(pHead),
                   A::FromLong(nHeadLen)});
}

long CBrennicCtrl::WriteAudio(long StreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHead,
                              long nHeadLen)
{
    return Invoke(m_pControl.get(), BRENNIC_DISPID_WRITE_AUDIO,
                  {A::FromLong(StreamId), A::FromBytes(pFrame), A::FromLong(nLen), A::FromBytes(pHead),
                   A::FromLong(nHeadLen)});
}

long CBrennicCtrl::SetPreRecBuffer(long StreamId, const char* pszText, long nSeconds, long nArg4, long nArg5)
{
    // A null text is sent as an empty one, so the control gets a valid string pointer.
    return Invoke(m_pControl.get(), BRENNIC_DISPID_SET_PREREC_BUFFER,
                  {A::FromLong(StreamId), A::FromText(pszText ? pszText : ""), A::FromLong(nSeconds),
                   A::FromLong(nArg4), A::FromLong(nArg5)});
}

long CBrennicCtrl::CloseFile(long FileId)
{
    return Invoke(m_pControl.get(), BRENNIC_DISPID_CLOSE_FILE, {A::FromLong(FileId)});
}

long CBrennicCtrl::CloseFileForNext(long FileId)
{
    return Invoke(m_pControl.get(), BRENNIC_DISPID_CLOSE_FILE_FOR_NEXT, {A::FromLong(FileId)});
}

long CBrennicCtrl::BeginRecordFile(long StreamId, const char* pszPathOrDir, long nPreRecSeconds, long nTotalSeconds,
                                   long nSecondsPerFile, long nStreamDigit)
{
    // The result is the FileId that CloseFile and CloseFileForNext take, so callers must keep it
    // when it is above 0.
    return Invoke(m_pControl.get(), BRENNIC_DISPID_BEGIN_RECORD_FILE,
                  {A::FromLong(StreamId), A::FromText(pszPathOrDir), A::FromLong(nPreRecSeconds),
                   A::FromLong(nTotalSeconds), A::FromLong(nSecondsPerFile), A::FromLong(nStreamDigit)});
}
