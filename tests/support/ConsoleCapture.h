#pragma once

#include <string>
#include <vector>

// Reads back what the code under test wrote to the process console.
// The test main gives the process a fresh console without a window; a capture clears
// it on construction and returns the lines written since.
class CConsoleCapture
{
public:
    CConsoleCapture();

    void Clear();
    std::vector<std::wstring> Lines() const;
    std::wstring Text() const; // lines joined with '\n'

    // A console of the process's own whose window never shows.
    static void AttachFreshConsole();
    // The helper process that AttachFreshConsole starts: whether this is it, and its run.
    static bool IsConsoleHost(int argc, char** argv);
    static int HostConsole(char** argv);
};
