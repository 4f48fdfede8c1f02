#pragma once

#include <windows.h>

// Points one function that this executable imports at a replacement for the
// patch's lifetime: every call the program makes through its import table
// goes there. Tests make the system fail at one chosen call with it, with
// the program itself unchanged.
class CImportPatch
{
public:
    template <class PFN>
    CImportPatch(const char* pszModule, const char* pszFunction, PFN pfnReplacement)
    {
        Apply(pszModule, pszFunction, reinterpret_cast<void*>(pfnReplacement));
    }
    ~CImportPatch();
    CImportPatch(const CImportPatch&) = delete;
    CImportPatch& operator=(const CImportPatch&) = delete;

    // Whether the import was found and replaced.
    bool Applied() const { return m_ppSlot != nullptr; }

    // The function itself, as its module exports it, for a replacement to
    // pass calls on to. It does not depend on any patch: other threads call
    // through the slot while a patch is put in place or taken away.
    template <class PFN> static PFN Exported(const char* pszModule, const char* pszFunction)
    {
        return reinterpret_cast<PFN>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA(pszModule), pszFunction)));
    }

private:
    void Apply(const char* pszModule, const char* pszFunction, void* pReplacement);
    static void WriteSlot(void** ppSlot, void* pValue);

    void** m_ppSlot = nullptr;
    void* m_pOriginal = nullptr;
};
