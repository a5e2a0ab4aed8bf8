// The UCI protocol: the same engine for the front ends, match runners and analysis
// tools that speak UCI. A session is in UCI mode from its first "uci" line on.
#pragma once

#include "search/report.h"

// True for the line that chooses UCI: "uci" as the first word.
bool uci_line_is_uci(const char* line);
// The session speaks UCI from now on: its command lines come here, read whole up to
// LONG_LINE_SIZE - 1 bytes, and the search reports in UCI.
void uci_start();
// Handles one command line in UCI mode.
void uci_execute(char* line);

// How a search reports in UCI mode.
extern const SearchProtocol uci_protocol;
