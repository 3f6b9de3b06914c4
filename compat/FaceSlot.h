// One installed implementation of an interface, with the interface's own
// do-nothing defaults in its place while none is installed.
//
// A subsystem that is reached through an interface ("face") keeps one slot;
// the module that provides the interface installs its object with Set()
// and removes it (Set(nullptr)) before the object goes. Get() never
// returns null. Installing and reading happen on the UI thread.
#pragma once

template <class Face>
class CFaceSlot {
public:
    Face& Get() { return *m_pFace; }
    void Set(Face* pFace) { m_pFace = pFace ? pFace : &m_default; }
    bool IsInstalled() const { return m_pFace != &m_default; }

private:
    Face m_default;
    Face* m_pFace = &m_default;
};

// Declares Name() and SetName() for a face: FACE_ACCESSORS(CShellVideoFace,
// ShellVideo) in a header, FACE_SLOT(CShellVideoFace, ShellVideo) in one
// source file.
#define FACE_ACCESSORS(Face, Name) \
    Face& Name();                  \
    void Set##Name(Face* pFace);

#define FACE_SLOT(Face, Name)            \
    namespace {                          \
    CFaceSlot<Face>& Name##Slot()        \
    {                                    \
        static CFaceSlot<Face> s_slot;   \
        return s_slot;                   \
    }                                    \
    }                                    \
    Face& Name()                         \
    {                                    \
        return Name##Slot().Get();       \
    }                                    \
    void Set##Name(Face* pFace)          \
    {                                    \
        Name##Slot().Set(pFace);         \
    }
