#pragma once

// A client of the simulated device that speaks the framing by hand, report by
// report, with none of the tool's code: it is the other side the device's
// own checks are proven against.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CScriptedClient
{
public:
    // Opens interface 0 twice, for writing and for reading, as the tool does.
    CScriptedClient(const std::wstring& strPath, DWORD cbOutput, DWORD cbInput);
    ~CScriptedClient();
    CScriptedClient(const CScriptedClient&) = delete;
    CScriptedClient& operator=(const CScriptedClient&) = delete;

    bool IsOpen() const;

    // The frames of one message: prefix in the first frame, data behind it, zero fill.
    static std::vector<std::vector<BYTE>> Frames(uint8_t nCmd, const BYTE* pPrefix, DWORD cbPrefix, const BYTE* pData,
                                                 DWORD cbData, DWORD cbOutput);

    bool WriteRaw(const std::vector<BYTE>& report);
    bool Send(uint8_t nCmd, const BYTE* pPrefix, DWORD cbPrefix, const BYTE* pData, DWORD cbData);

    // One input report, or an empty vector after dwTimeoutMs.
    std::vector<BYTE> ReadRaw(DWORD dwTimeoutMs = 3000);

    // A whole response of the awaited command: false on a time-out, a wrong
    // code, a missing first frame or a continuation out of sequence.
    bool Receive(uint8_t nCmd, int32_t* pnWords, DWORD dwTimeoutMs = 3000);

    // Start, 46 chunks, each answered; false at the first failure (its step in *pstrWhere).
    bool Upload(const BYTE* pImage, DWORD cbImage, std::string* pstrWhere);

    std::vector<int32_t> m_responseWords; // of every response Receive took

private:
    HANDLE m_hWrite;
    HANDLE m_hRead;
    HANDLE m_hEvent;
    DWORD m_cbOutput;
    DWORD m_cbInput;
};
