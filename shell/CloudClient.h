// The cloud service as the login dialog and the device page reach it: the
// client of the cloud service belongs to the platform subsystem and is
// reached through ShellCloud() (shell/Faces.h); without it a cloud login
// reports that the service cannot be reached.
#pragma once

constexpr int CLOUD_NOT_AVAILABLE = 1000;
