// exit() called while the session runs — the toolkit does so when the
// display connection is lost — would run the destructors of global objects
// while worker threads (recording, device connections) still use them.
// Between ArmAbruptExit and DisarmAbruptExit such an exit ends the process
// at once with its status, after the given last step; record files left
// open are taken back at the next start like those of a power cut.
#pragma once

using PfnAbruptExitStep = void (*)(int nStatus);

void ArmAbruptExit(PfnAbruptExitStep pfnLastStep);
void DisarmAbruptExit();
