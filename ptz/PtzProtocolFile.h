// Config/PtzProtocol.xml: whether the custom PTZ protocol is on, and the
// protocol chosen. Root element PtzProtocol; protocol on when the root's
// first child element is a PtzProtocol with the attribute SelIndex (the
// chosen entry), off otherwise. UI thread only.
#pragma once

#include <string>

namespace ptzproto {

std::string FilePath(); // GetModuleDir() + "Config/PtzProtocol.xml"
// The template written when no readable file exists (its text alone).
const char* Template();

// Reads the stored choice: the SelIndex value, -1 when the protocol is off.
// A missing file is replaced by the template, a broken one is first kept as
// PtzProtocol.xml.bad (both logged); either reads as off.
int LoadChoice();
// Stores the choice (nSelIndex >= 0: on with that entry; -1: off). False
// (and logged) when the file could not be written; the old one then stays.
bool SaveChoice(int nSelIndex, std::string* pError = nullptr);

} // namespace ptzproto
