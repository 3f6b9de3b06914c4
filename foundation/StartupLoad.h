// The start-up read of Config/DevInfo.xml and Config/RecInfo.xml on a
// thread of its own: the files are read and parsed while the start goes
// on (language, splash, login), and their content is put in the program's
// lists where the devices are first needed.
//
// The thread only reads. Everything that writes (the template for a
// missing or broken file, the file kept as .bad, the save that protects
// passwords stored in the clear) happens in FinishStartupLoad, on the
// ordinary load path, exactly as a load without the thread.
#pragma once

// Starts the read. One still pending from an earlier start is dropped.
void BeginStartupLoad();

// Waits for the read and fills g_lstDevInfo, g_lstDevGroupInfo,
// g_nAlarmAudioInfo and g_lstRecSchemeInfo as LoadDevInfo (called again
// once it gave the template), ProtectPlainDevPasswords and LoadRecInfo do.
// Returns at once when no read is pending. Any thread; the first call
// does the work and the others wait for it.
void FinishStartupLoad();
