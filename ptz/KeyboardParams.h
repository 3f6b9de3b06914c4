// The serial PTZ keyboard's settings and their one-line file
// KeyboardParams.txt in the program folder:
//   Switch=%d,COMPort=%d,BandRate=%d,DataBits=%d,StopBits=%d,Verify=%s,FlowControl=%s
// without a line terminator. The keyboard reads the seven fields by
// position, the settings page by key.
//
// The port number N names the device by one rule: $VQ_SERIAL_DIR/COM<N>
// when the environment variable VQ_SERIAL_DIR is set (a folder of links an
// administrator or a test makes, for example to a USB adapter or a
// pseudo-terminal), else /dev/ttyS<N-1> (COM1 is the first serial port).
//
// Pure functions and file access; any thread.
#pragma once

#include <string>
#include <vector>

struct SKeyboardParams {
    int nSwitch = 0;
    int nPort = 0;
    int nBaud = 0;
    int nDataBits = 0;
    int nStopBitsCode = 0; // 0 one, 1 one and a half, 2 two
    int nParityCode = 0; // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int nFlowControl = 0; // 0 none, 1 hardware (RTS/CTS), 2 software (XON/XOFF)
};

namespace kb {

// The longest first line the keyboard reads from the file.
constexpr size_t MAX_LINE = 1024;

// Cuts at every separator, keeping empty pieces; "" gives no piece.
std::vector<std::string> SplitString(const std::string& strText, char chSep);
// "15" 1, "20" 2, anything else 0.
int StopBitsCode(const std::string& strValue);
// "ODD" 1, "EVEN" 2, "MARK" 3, "SPACE" 4, anything else 0 (case counts).
int ParityCode(const std::string& strValue);
// "HARDWARE" 1, "SOFTWARE" 2, anything else 0.
int FlowControlCode(const std::string& strValue);
// Parses a line by position. False (p untouched) unless it has exactly
// seven fields, each with a '='; *pnFields gets the field count.
bool ParseLine(const std::string& strLine, SKeyboardParams& p, int* pnFields = nullptr);
// The line the settings page writes.
std::string FormatLine(int nSwitch, int nPort, int nBaud, int nDataBits, int nStopBits, const std::string& strVerify,
                       const std::string& strFlow);

std::string ParamsPath(); // GetModuleDir() + "KeyboardParams.txt"
std::string DevicePath(int nPort);
// The file's first line (up to a line end), at most MAX_LINE bytes; false
// when the file is missing, unreadable, empty or its first line longer.
bool ReadFirstLine(const std::string& strPath, std::string& strLine);
// Atomic save; false (and logged) when it failed, the old file then stays.
bool SaveLine(const std::string& strPath, const std::string& strLine);

} // namespace kb
