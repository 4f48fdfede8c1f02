#pragma once

// The driver's bench mode: whole upgrades through the shipped tool in its own
// process, timed from its status line and its memory sampled from outside.
// Prints figures only.
int RunToolBench();
