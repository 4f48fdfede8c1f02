#pragma once

#include <windows.h>

#include <string>

// The built program, beside the test executables.
std::wstring ProgramPath();
