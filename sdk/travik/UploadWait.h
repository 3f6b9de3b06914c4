// How long an upload waits for a device that has stopped taking bytes.
//
// After the last chunk the control waits for the device's answer as long as
// the device keeps reading the connection; this long without a byte taken
// (and without an answer) ends the upload as failed. 30 s unless set; tests
// shorten it. Any thread; a wait already running keeps the time it began
// with.
#pragma once

namespace travik {

void SetUploadAnswerTimeoutMs(int nMs);
int UploadAnswerTimeoutMs();

} // namespace travik
