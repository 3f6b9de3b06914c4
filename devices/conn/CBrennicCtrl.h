// CBrennicCtrl: the dispatch wrapper of the AVI recording control, one per
// stream slot. Every method invokes the control by its dispatch id; record
// files are addressed by the FileId that BeginRecordFile returns.
//
// Created and deleted on the UI thread; the slot's frame poll thread calls
// WriteVideo/WriteAudio through the same wrapper (the control locks).
#pragma once

#include <memory>

class CBrennicControl;

class CBrennicCtrl {
public:
    CBrennicCtrl();    // creates the control
    ~CBrennicCtrl();   // releases it, which finishes its open files
    CBrennicCtrl(const CBrennicCtrl&) = delete;
    CBrennicCtrl& operator=(const CBrennicCtrl&) = delete;

    long BeginStream(long StreamId);
    long EndStream(long StreamId);
    long SetVideoParam(long StreamId, const unsigned char* pParam, long nLen);
    long SetAudioParam(long StreamId, const unsigned char* pParam, long nLen);
    long WriteVideo(long StreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHead, long nHeadLen);
    long WriteAudio(long StreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHead, long nHeadLen);
    long SetPreRecBuffer(long StreamId, const char* pszText, long nSeconds, long nArg4, long nArg5);
    long CloseFile(long FileId);
    // A file that the stream's next BeginRecordFile follows at once: the
    // frames since the last key frame start that next file.
    long CloseFileForNext(long FileId);
    // FileId above 0, or 0 or less on failure (also when the control is
    // missing or refuses the call).
    long BeginRecordFile(long StreamId, const char* pszPathOrDir, long nPreRecSeconds, long nTotalSeconds,
                         long nSecondsPerFile, long nStreamDigit);

    CBrennicControl* GetControl() const { return m_pControl.get(); }

private:
    std::unique_ptr<CBrennicControl> m_pControl;
};

// The control's event sink: its three events are accepted and ignored.
class CBrennicEvents {
public:
    long OnEvent1() { return 0; }
    long OnEvent2() { return 0; }
    long OnEvent3() { return 0; }
};
