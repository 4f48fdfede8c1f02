#pragma once

#include "Object.h"

class CCmdTarget;

// One message-map entry: the message (WM_COMMAND for commands and control
// notifications), the notification code and the id range it answers, and the
// call that cracks the message's arguments for the handler.
typedef LRESULT (*AFX_PMSGCALL)(CCmdTarget* pTarget, UINT nMessage, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY
{
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    AFX_PMSGCALL pfnCall;
};

struct AFX_MSGMAP
{
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP() \
protected: \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass) \
    const AFX_MSGMAP* theClass::GetMessageMap() const \
    { \
        return GetThisMessageMap(); \
    } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() \
    { \
        using ThisClass = theClass; \
        using TheBaseClass = baseClass; \
        static_assert(sizeof(ThisClass) > 0, ""); \
        static const AFX_MSGMAP_ENTRY s_entries[] = {

#define END_MESSAGE_MAP() \
            {0, 0, 0, 0, nullptr}}; \
        static const AFX_MSGMAP s_map = {&TheBaseClass::GetThisMessageMap, s_entries}; \
        return &s_map; \
    }

// Commands from menus, accelerators and BN_CLICKED share this code.
const UINT CN_COMMAND = 0;

class CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Runs the first entry of the map chain for WM_COMMAND with this id and
    // code; FALSE when no entry answers.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    // The first entry, walking from this class's map to its bases, that
    // answers the message; nullptr when none does.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
