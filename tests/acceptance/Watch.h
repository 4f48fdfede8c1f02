#pragma once

// The driver's watch mode, for the demo: finds the tool's window, prints
// where its upgrade button is and then each status text as it changes, one
// UTF-8 line each, until the window goes or the time limit passes.
//
//   button <x> <y>                       screen point of the upgrade button's centre
//   status <seconds> <bar position> <text>
//   held                                 the window is about to go: the tool waits for a
//                                        line on this program's input (or 10 s), so the
//                                        last state can be looked at
//   closed                               the window went away
//   timeout                              the time limit passed first (exit code 1)
//
// Options: --limit <seconds> (default 300).
int RunWatch(int argc, char** argv);
