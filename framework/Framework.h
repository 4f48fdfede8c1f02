#pragma once

// The application framework layer: include this one header.

#include <windows.h>
#include <commctrl.h>

#include "Object.h"
#include "ModuleState.h"
#include "String.h"
#include "Types.h"
#include "CmdTarget.h"
#include "Wnd.h"
#include "MessagePump.h"
#include "Gdi.h"
#include "WindowDC.h"
#include "MessageMap.h"
#include "Dialog.h"
#include "ProgressCtrl.h"
#include "WinApp.h"
#include "Shell.h"
#include "Image.h"
