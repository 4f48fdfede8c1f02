#pragma once

#include <string>

// The simulated device's own program, built into simbin beside the folder of
// the running test executable.
std::wstring SimDeviceExePath();
