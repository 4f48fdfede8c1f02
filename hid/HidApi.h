#pragma once

// The platform's HID class driver interface; its headers carry no C++ linkage of their own.
#include <windows.h>

extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#include <setupapi.h>
