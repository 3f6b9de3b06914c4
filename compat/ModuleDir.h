// The program folder and the data root.
//
// GetModuleDir() is the folder of the running executable, always ending
// with '/', to which Config, Images, MapData and the other program folders
// are relative. The environment variable VQ_MODULE_DIR, when set and not
// empty, replaces it (tests point it at a temporary folder).
//
// GetDataRoot() is the folder that stands in for the Windows client's
// drive letters (the log folder, default record drives): $HOME/VQ, or
// VQ_DATA_ROOT when that is set. It also ends with '/'.
#pragma once

#include <string>

// Full path of the running executable ("" when it cannot be found).
std::string GetModuleFilePath();
std::string GetModuleDir();
std::string GetDataRoot();

// The per-user configuration folder of VQ ($XDG_CONFIG_HOME/VQ or
// $HOME/.config/VQ), ending with '/'. Holds the key file of protected
// passwords and the registry stand-in.
std::string GetUserConfigDir();

// Creates a folder and its missing parents. True when it exists afterwards.
bool CreateDirectoryRecursive(const std::string& strPath);

// Turns a name from outside (a device, channel, account or title text) into
// one safe path component: separators, control characters and leading dots
// are replaced, "." and ".." cannot result, and an empty result becomes "_".
std::string SafePathComponent(const std::string& strName);
