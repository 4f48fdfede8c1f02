#pragma once

#include <cstddef>

// Sees writes into heap blocks after they were freed. While a check lives,
// every block that operator delete frees is filled with a pattern and kept
// instead of given back; WrittenAfterFree() counts the kept blocks whose
// pattern has changed since. The operator new and delete that do this come
// with FreedMemoryCheck.cpp: only a test executable that lists it among its
// sources gets them.
class CFreedMemoryCheck
{
public:
    CFreedMemoryCheck();
    ~CFreedMemoryCheck(); // gives the kept blocks back
    CFreedMemoryCheck(const CFreedMemoryCheck&) = delete;
    CFreedMemoryCheck& operator=(const CFreedMemoryCheck&) = delete;

    size_t Kept() const;
    size_t WrittenAfterFree() const;
};
