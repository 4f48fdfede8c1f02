#pragma once

#include "SimDevice.h"

#include <cstdint>
#include <vector>

// The device side of the upgrade protocol on interface 0, without any I/O:
// takes output reports one by one and gives the input reports to answer with.
// Frames are checked strictly; a malformed frame is a protocol error and its
// message is dropped, never accepted in part.
class CSimProtocol
{
public:
    CSimProtocol(const CSimDeviceConfig& config, const BYTE* pExpectedImage, DWORD cbExpectedImage,
                 CSimRecord* pRecord);

    // One output report (report ID byte first); appends the response's reports.
    void OnReport(const BYTE* pReport, DWORD cbReport, std::vector<std::vector<BYTE>>* pOut);

    // True once after the last chunk of a matching image was acknowledged.
    bool TakeRestartRequest();

    // A new session after the device came back: no message or upgrade under way.
    void Reset();

private:
    void OnFirstFrame(uint8_t nCmd, DWORD nCount, const BYTE* pPayload, DWORD cbPayload);
    void OnContinuation(uint8_t nCmd, DWORD nSeq, const BYTE* pPayload, DWORD cbPayload);
    bool TakePayload(const BYTE* pPayload, DWORD cbPayload, DWORD nFrame);
    void OnMessage(std::vector<std::vector<BYTE>>* pOut);
    void OnStart(int32_t* pnWords);
    void OnData(int32_t* pnWords);
    void Respond(uint8_t nCmd, const int32_t* pnWords, std::vector<std::vector<BYTE>>* pOut);
    void AppendFrame(uint8_t nCmd, DWORD dwField, bool bFirst, const BYTE* pData, DWORD cbData,
                     std::vector<std::vector<BYTE>>* pOut);
    void Error(const char* pszFormat, ...);

    CSimDeviceConfig m_config;
    const BYTE* m_pExpected;
    DWORD m_cbExpected;
    CSimRecord* m_pRecord;

    // message being collected
    bool m_bCollecting = false;
    bool m_bComplete = false;
    uint8_t m_nCmd = 0;
    DWORD m_nFrames = 0;
    DWORD m_nNextSeq = 0;
    DWORD m_cbMessage = 0;
    std::vector<BYTE> m_message;

    // upgrade under way
    LONG m_nMessageIndex = 0;
    bool m_bStarted = false;
    DWORD m_nNextOffset = 0;
    int m_nChunk = 0;
    std::vector<BYTE> m_image;
    bool m_bRestartRequested = false;
};
