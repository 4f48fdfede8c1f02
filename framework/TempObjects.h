#pragma once

#include <map>
#include <memory>
#include <typeinfo>
#include <utility>

// Wrapper objects handed out for handles the caller does not own (the result
// of GetDlgItem, of a DC selection, ...). They belong to the thread, stay valid
// until its message loop next goes idle and never destroy their handle.
class CTempObjects
{
public:
    template <class T, class H>
    static T* Get(H h, void (*pfnAttach)(T&, H), void (*pfnDetach)(T&))
    {
        if (!h)
            return nullptr;
        auto key = std::make_pair(&typeid(T), static_cast<const void*>(h));
        auto& objects = Objects();
        auto it = objects.find(key);
        if (it == objects.end())
        {
            auto holder = std::make_unique<CHolder<T>>(pfnDetach);
            pfnAttach(holder->m_object, h);
            it = objects.emplace(key, std::move(holder)).first;
        }
        return &static_cast<CHolder<T>*>(it->second.get())->m_object;
    }

    // Called when the thread's message loop runs out of messages.
    static void DeleteAll();

private:
    struct CHolderBase
    {
        virtual ~CHolderBase() = default;
    };
    template <class T>
    struct CHolder : CHolderBase
    {
        explicit CHolder(void (*pfnDetach)(T&)) : m_pfnDetach(pfnDetach) {}
        ~CHolder() override { m_pfnDetach(m_object); }
        T m_object;
        void (*m_pfnDetach)(T&);
    };
    using CKey = std::pair<const std::type_info*, const void*>;

    static std::map<CKey, std::unique_ptr<CHolderBase>>& Objects();
};
