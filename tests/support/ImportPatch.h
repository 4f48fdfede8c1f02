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

    // The imported function itself, for the replacement to call on.
    template <class PFN> PFN Original() const { return reinterpret_cast<PFN>(m_pOriginal); }

private:
    void Apply(const char* pszModule, const char* pszFunction, void* pReplacement);
    static void WriteSlot(void** ppSlot, void* pValue);

    void** m_ppSlot = nullptr;
    void* m_pOriginal = nullptr;
};
