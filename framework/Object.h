#pragma once

#include <windows.h>

#include <new>

class CObject;

// Class record of the framework's run-time class support: the class name, its
// object size, its schema, its creation function (none here) and its base.
struct CRuntimeClass
{
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;

    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

#define DECLARE_DYNAMIC(class_name) \
public: \
    static const CRuntimeClass class##class_name; \
    CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    const CRuntimeClass class_name::class##class_name = { \
        #class_name, static_cast<int>(sizeof(class_name)), 0xFFFF, nullptr, RUNTIME_CLASS(base_class_name)}; \
    CRuntimeClass* class_name::GetRuntimeClass() const \
    { \
        return RUNTIME_CLASS(class_name); \
    }

class CObject
{
public:
    static const CRuntimeClass classCObject;

    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;

    BOOL IsKindOf(const CRuntimeClass* pClass) const;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// Exceptions are thrown as heap pointers and freed by the catcher with Delete().
class CException : public CObject
{
    DECLARE_DYNAMIC(CException)
public:
    void Delete();
};

class CMemoryException : public CException
{
    DECLARE_DYNAMIC(CMemoryException)
};

class CResourceException : public CException
{
    DECLARE_DYNAMIC(CResourceException)
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowResourceException();

// Runs f where the system's frames lie just above, which nothing thrown may
// cross: every exception stops here. A standard out-of-memory becomes the
// framework's CMemoryException on the way and, like every CException, is
// deleted. FALSE when f threw.
template <class F>
BOOL AfxCallStoppingExceptions(F&& f) noexcept
{
    try
    {
        try
        {
            f();
        }
        catch (const std::bad_alloc&)
        {
            AfxThrowMemoryException();
        }
    }
    catch (CException* pException)
    {
        pException->Delete();
        return FALSE;
    }
    catch (...)
    {
        return FALSE;
    }
    return TRUE;
}
