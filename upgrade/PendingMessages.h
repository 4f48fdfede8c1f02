#pragma once

// Dispatches every message waiting for the GUI thread, of any window, until
// none is left. Bypasses PreTranslateMessage on purpose: an upgrade's nested
// loops keep the window painted but take no keyboard shortcuts.
void HandlePendingMessages();
