#pragma once

// A performance counter for DelayMs that moves on by a fixed step at every
// read, in place of the system's for as long as it lives: a delay's reads
// then come out the same on any machine, however loaded.
#include "upgrade/Delay.h"

#include <functional>
#include <vector>

class CFakeCounter
{
public:
    // The probe is read with each count, e.g. a device counter.
    CFakeCounter(LONGLONG nFrequency, LONGLONG nStart, LONGLONG nStep, std::function<long()> probe = nullptr)
    {
        s_pCurrent = this;
        m_nFrequency = nFrequency;
        m_nNext = nStart;
        m_nStep = nStep;
        m_probe = std::move(probe);
        m_previous = SetDelayCounter(DELAY_COUNTER{&CFakeCounter::Frequency, &CFakeCounter::Count});
    }
    ~CFakeCounter()
    {
        SetDelayCounter(m_previous);
        s_pCurrent = nullptr;
    }
    CFakeCounter(const CFakeCounter&) = delete;
    CFakeCounter& operator=(const CFakeCounter&) = delete;

    // Makes the frequency's read fail.
    void FailFrequency() { m_bFrequencyFails = true; }

    int FrequencyReads() const { return m_nFrequencyReads; }
    // Every count read, in order, and the probe read with each.
    const std::vector<LONGLONG>& Counts() const { return m_counts; }
    const std::vector<long>& Probes() const { return m_probes; }

private:
    static BOOL WINAPI Frequency(LARGE_INTEGER* pFrequency)
    {
        ++s_pCurrent->m_nFrequencyReads;
        pFrequency->QuadPart = s_pCurrent->m_nFrequency;
        return s_pCurrent->m_bFrequencyFails ? FALSE : TRUE;
    }
    static BOOL WINAPI Count(LARGE_INTEGER* pCount)
    {
        CFakeCounter& c = *s_pCurrent;
        pCount->QuadPart = c.m_nNext;
        c.m_counts.push_back(c.m_nNext);
        c.m_probes.push_back(c.m_probe ? c.m_probe() : 0);
        c.m_nNext += c.m_nStep;
        return TRUE;
    }

    static inline CFakeCounter* s_pCurrent = nullptr;
    DELAY_COUNTER m_previous = {};
    LONGLONG m_nFrequency = 0;
    LONGLONG m_nNext = 0;
    LONGLONG m_nStep = 0;
    bool m_bFrequencyFails = false;
    int m_nFrequencyReads = 0;
    std::function<long()> m_probe;
    std::vector<LONGLONG> m_counts;
    std::vector<long> m_probes;
};
