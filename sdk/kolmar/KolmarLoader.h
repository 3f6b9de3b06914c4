// Loads the PTZ-protocol library (Kolmar.so) and asks it for command texts.
//
// The library is loaded only by its absolute path in the program folder
// (GetModuleDir()), never by bare name through the search path, so no
// other folder can slip a library in. Both the load and the export are
// checked; a failure leaves nothing loaded and says why. Every text the
// library makes is bounded by the buffer it is given and must end with a
// zero inside it, or it is refused (empty text).
//
// UI thread only (the program's single protocol library).
#pragma once

#include <string>

class CKolmarLibrary {
public:
    // The library's file name in the program folder.
    static constexpr const char* FILE_NAME = "Kolmar.so";
    // The output buffer the callers pass (255 characters and the zero).
    static constexpr int OUT_SIZE = 256;

    CKolmarLibrary() = default;
    ~CKolmarLibrary() { Free(); }
    CKolmarLibrary(const CKolmarLibrary&) = delete;
    CKolmarLibrary& operator=(const CKolmarLibrary&) = delete;

    // Loads strDir + FILE_NAME (strDir must be absolute); a library already
    // loaded is freed first. False with pError filled on any failure.
    bool Load(const std::string& strDir, std::string* pError = nullptr);
    void Free();
    bool IsLoaded() const { return m_hLib != nullptr; }
    void* Handle() const { return m_hLib; }

    // The text for a word; "" when nothing is loaded, the word is unknown,
    // or the library's output is not a zero-ended text within OUT_SIZE.
    std::string Text(int nPtzAddr, const char* pszWord, int n1, int n2) const;

    // The export in the form the PTZ panel calls (its buffer of at least
    // OUT_SIZE bytes): forwards to the library loaded last by any
    // CKolmarLibrary; writes an empty text when none is.
    static int PanelExport(int nPtzAddr, const char* pszWord, int n1, int n2, char* pszBuffer);

private:
    using Fn = int (*)(int, const char*, int, int, char*, int);
    void* m_hLib = nullptr;
    Fn m_fn = nullptr;
};
