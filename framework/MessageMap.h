/*
 * Builds message-map entries that pair a message with a cracker template instantiated on a
 * handler's member-function pointer. Each cracker casts the target to the handler's class, unpacks
 * wParam and lParam into the handler's parameters, calls it and turns its result into the LRESULT.
 * The macros need ThisClass to name the class whose map is being built.
 */
#pragma once

// Message-map entry macros and the calls that crack each message's arguments
// into the handler's own form.

#include "Gdi.h"
#include "Wnd.h"


template <class F>
struct CHandlerClass;
// Only non-const member functions match this form, so a const handler fails to compile.
template <class T, class R, class... A>
struct CHandlerClass<R (T::*)(A...)>
{
    using Type = T;
};

template <auto Pfn>
auto* AfxHandlerTarget(CCmdTarget* pTarget)
{
    // The downcast is unchecked, so the target must really be of the handler's class.
    return static_cast<typename CHandlerClass<decltype(Pfn)>::Type*>(pTarget);
}

// A DC handed in by the system: wrapped for the call, never deleted.
class CBorrowedDC : public CDC
{
public:
    explicit CBorrowedDC(WPARAM wParam) { m_hDC = reinterpret_cast<HDC>(wParam); }
    // Detach empties the wrapper, so ~CDC's DeleteDC frees nothing and the system keeps its DC.
    ~CBorrowedDC() override { Detach(); }
};

template <auto Pfn>
LRESULT AfxCallVoid(CCmdTarget* pTarget, UINT, WPARAM, LPARAM)
{
    (AfxHandlerTarget<Pfn>(pTarget)->*Pfn)();
    return 0;
}

template <auto Pfn>
LRESULT AfxCallSysCommand(CCmdTarget* pTarget, UINT, WPARAM wParam, LPARAM lParam)
{
    (AfxHandlerTarget<Pfn>(pTarget)->*Pfn)(static_cast<UINT>(wParam), lParam);
    return 0;
}

template <auto Pfn>
LRESULT AfxCallTimer(CCmdTarget* pTarget, UINT, WPARAM wParam, LPARAM)
{
    (AfxHandlerTarget<Pfn>(pTarget)->*Pfn)(static_cast<UINT_PTR>(wParam));
    return 0;
}

template <auto Pfn>
LRESULT AfxCallEraseBkgnd(CCmdTarget* pTarget, UINT, WPARAM wParam, LPARAM)
{
    CBorrowedDC dc(wParam);
    // A nonzero result tells the system that the background has been erased.
    return (AfxHandlerTarget<Pfn>(pTarget)->*Pfn)(&dc);
}

template <auto Pfn>
LRESULT AfxCallQueryDragIcon(CCmdTarget* pTarget, UINT, WPARAM, LPARAM)
{
    // The icon handle that the handler returns is carried back in the LRESULT.
    return reinterpret_cast<LRESULT>((AfxHandlerTarget<Pfn>(pTarget)->*Pfn)());
}

template <auto Pfn>
LRESULT AfxCallDrawItem(CCmdTarget* pTarget, UINT, WPARAM wParam, LPARAM lParam)
{
    (AfxHandlerTarget<Pfn>(pTarget)->*Pfn)(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    // TRUE reports that the item was drawn.
    return TRUE;
}

template <auto Pfn>
LRESULT AfxCallMouse(CCmdTarget* pTarget, UINT, WPARAM wParam, LPARAM lParam)
{
    (AfxHandlerTarget<Pfn>(pTarget)->*Pfn)(static_cast<UINT>(wParam),
                                           CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))));
    return 0;
}

template <auto Pfn>
LRESULT AfxCallCtlColor(CCmdTarget* pTarget, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    CBorrowedDC dc(wParam);
    CWnd* pWnd = CWnd::FromHandle(reinterpret_cast<HWND>(lParam));
    // The message's offset from WM_CTLCOLORMSGBOX is the CTLCOLOR_ index: WM_CTLCOLOREDIT gives 1,
    // which is CTLCOLOR_EDIT.
    const UINT nCtlColor = nMessage - WM_CTLCOLORMSGBOX;
    return reinterpret_cast<LRESULT>((AfxHandlerTarget<Pfn>(pTarget)->*Pfn)(&dc, pWnd, nCtlColor));
}

// Window-message entries put zero in the notification code and both id fields. The command macros
// below fill them with a code and an id range of one id.
#define AFX_WM_ENTRY(message, call) {message, 0, 0, 0, call},

#define ON_WM_SYSCOMMAND() AFX_WM_ENTRY(WM_SYSCOMMAND, &AfxCallSysCommand<&ThisClass::OnSysCommand>)
#define ON_WM_PAINT() AFX_WM_ENTRY(WM_PAINT, &AfxCallVoid<&ThisClass::OnPaint>)
#define ON_WM_QUERYDRAGICON() AFX_WM_ENTRY(WM_QUERYDRAGICON, &AfxCallQueryDragIcon<&ThisClass::OnQueryDragIcon>)
#define ON_WM_TIMER() AFX_WM_ENTRY(WM_TIMER, &AfxCallTimer<&ThisClass::OnTimer>)
#define ON_WM_ERASEBKGND() AFX_WM_ENTRY(WM_ERASEBKGND, &AfxCallEraseBkgnd<&ThisClass::OnEraseBkgnd>)
#define ON_WM_DRAWITEM() AFX_WM_ENTRY(WM_DRAWITEM, &AfxCallDrawItem<&ThisClass::OnDrawItem>)
#define ON_WM_MOUSELEAVE() AFX_WM_ENTRY(WM_MOUSELEAVE, &AfxCallVoid<&ThisClass::OnMouseLeave>)
#define ON_WM_LBUTTONDOWN() AFX_WM_ENTRY(WM_LBUTTONDOWN, &AfxCallMouse<&ThisClass::OnLButtonDown>)
#define ON_WM_MOUSEMOVE() AFX_WM_ENTRY(WM_MOUSEMOVE, &AfxCallMouse<&ThisClass::OnMouseMove>)
#define ON_WM_LBUTTONUP() AFX_WM_ENTRY(WM_LBUTTONUP, &AfxCallMouse<&ThisClass::OnLButtonUp>)
#define ON_WM_CTLCOLOR() AFX_WM_ENTRY(WM_CTLCOLOR, &AfxCallCtlColor<&ThisClass::OnCtlColor>)

// WM_COMMAND from a menu, an accelerator or a button click with this id.
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), &AfxCallVoid<memberFxn>},
// This matches only the BN_CLICKED notification from the control whose id is id.
#define ON_BN_CLICKED(id, memberFxn) {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), static_cast<UINT>(id), &AfxCallVoid<memberFxn>},
