/*
 * Redirects one function imported by the running executable by overwriting its entry in the
 * executable's import address table, and writes the saved address back when the patch is
 * destroyed. FindImportSlot walks the executable's own PE headers to the entry; Apply saves the
 * entry's current value before writing the replacement; WriteSlot lifts page protection around
 * each write.
 */
#include "ImportPatch.h"

#include <cstring>

namespace
{
// The import table's slot through which this executable calls the function.
void** FindImportSlot(const char* pszModule, const char* pszFunction)
{
    BYTE* const pBase = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // An executable without an import directory has nothing to patch; Apply then leaves m_ppSlot
    // null, Applied() reports false and the destructor writes nothing.
    if (!dir.VirtualAddress)
        return nullptr;
    for (auto* pDesc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pBase + dir.VirtualAddress); pDesc->Name;
         ++pDesc)
    {
        // Module names are compared without regard to case, function names with it.
        if (_stricmp(reinterpret_cast<const char*>(pBase + pDesc->Name), pszModule) != 0)
            continue;
        // The names come from the lookup table; the bound addresses sit in the
        // address table at the same index.
        const DWORD dwNames = pDesc->OriginalFirstThunk ? pDesc->OriginalFirstThunk : pDesc->FirstThunk;
        auto* pName = reinterpret_cast<const IMAGE_THUNK_DATA*>(pBase + dwNames);
        auto* pSlot = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pDesc->FirstThunk);
        for (; pName->u1.AddressOfData; ++pName, ++pSlot)
        {
            // Imports by ordinal carry no name and are skipped, so a function imported that way is
            // never found.
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
                continue;
            const auto* pByName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pBase + pName->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(pByName->Name), pszFunction) == 0)
                return reinterpret_cast<void**>(&pSlot->u1.Function);
        }
    }
    return nullptr;
}
} // namespace

void CImportPatch::Apply(const char* pszModule, const char* pszFunction, void* pReplacement)
{
    void** ppSlot = FindImportSlot(pszModule, pszFunction);
    if (!ppSlot)
        return;
    m_pOriginal = *ppSlot;
    WriteSlot(ppSlot, pReplacement);
    // Set only once the entry holds the replacement; the destructor takes a non-null m_ppSlot as
    // the sign that the original must go back.
    m_ppSlot = ppSlot;
}

CImportPatch::~CImportPatch()
{
    if (m_ppSlot)
        WriteSlot(m_ppSlot, m_pOriginal);
}

// The import table may sit in read-only pages.
void CImportPatch::WriteSlot(void** ppSlot, void* pValue)
{
    // The old protection comes back from the first call and is restored by the second, so a
    // read-only table returns to read-only.
    DWORD dwOld = 0;
    ::VirtualProtect(ppSlot, sizeof(void*), PAGE_READWRITE, &dwOld);
    *ppSlot = pValue;
    ::VirtualProtect(ppSlot, sizeof(void*), dwOld, &dwOld);
}
