#pragma once

#include <windows.h>

// While it lives, dialogs of this process are built from the program's own
// resources (or the given module's): common controls ready, the resource
// module set.
class CProgramResources
{
public:
    CProgramResources();
    explicit CProgramResources(HINSTANCE hModule);
    ~CProgramResources();
    CProgramResources(const CProgramResources&) = delete;
    CProgramResources& operator=(const CProgramResources&) = delete;

    HINSTANCE Module() const { return m_hModule; }

private:
    HINSTANCE m_hModule = nullptr;
    bool m_bOwned = false;
};
