#pragma once

#include <string>
#include <vector>

// Reads back what the code under test wrote to the process console.
// The test main gives the process a fresh (hidden) console; a capture clears
// it on construction and returns the lines written since.
class CConsoleCapture
{
public:
    CConsoleCapture();

    void Clear();
    std::vector<std::wstring> Lines() const;
    std::wstring Text() const; // lines joined with '\n'

    static void AttachFreshConsole();
};
