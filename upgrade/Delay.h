#pragma once

// Spins on the performance counter for at least dMs milliseconds; returns at
// once when the counter is unavailable. Handles no messages.
void DelayMs(double dMs);
