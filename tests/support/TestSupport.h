// Helpers shared by the test programs.
#pragma once

#include <string>

// A fresh temporary folder, removed (with everything in it) when the object
// goes. Path() ends with '/'.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& strName) const { return m_strPath + strName; }

private:
    std::string m_strPath;
};

// Points the program folder (VQ_MODULE_DIR), the data root (VQ_DATA_ROOT)
// and the user configuration folder (XDG_CONFIG_HOME) at one temporary
// folder for the life of the object, and creates its Config folder.
class CTestProgramDir {
public:
    CTestProgramDir();
    ~CTestProgramDir();

    const std::string& Path() const { return m_dir.Path(); }
    std::string ConfigFile(const std::string& strName) const { return m_dir.Path() + "Config/" + strName; }
    // Copies the program's own skin pictures (resources/Images) into the
    // folder, as the build puts them beside the executable.
    void CopySkinPictures() const;

private:
    CTempDir m_dir;
};

std::string ReadFileText(const std::string& strPath);
void WriteFileText(const std::string& strPath, const std::string& strText);

// A TCP port on 127.0.0.1 that takes connections and never says a word: a
// peer that hangs. Close() resets the connections waiting in its queue, so
// a client waiting for an answer fails at once.
class CSilentListener {
public:
    CSilentListener();
    ~CSilentListener() { Close(); }
    CSilentListener(const CSilentListener&) = delete;
    CSilentListener& operator=(const CSilentListener&) = delete;

    int Port() const { return m_nPort; }
    void Close();

private:
    int m_fd = -1;
    int m_nPort = 0;
};
