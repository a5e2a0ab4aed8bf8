// The UCCI protocol over the engine (engine.h) and "go" (go.h): its commands, and
// the lines it writes for the search. A session speaks UCCI unless it chooses UCI.
#pragma once

#include "search/report.h"

// The session speaks UCCI: its command lines come here, and the search reports in UCCI.
void ucci_start();
// Handles one command line (cut in place where a handler needs to).
void ucci_execute(char* line);
// "info hashfull": the table's fill per mille.
void ucci_report_fill();
// Writes "info hashfull" and the bestmove line of the thread whose result
// comes from the deepest iteration (then the higher score, then the lower index).
void ucci_report_result(const ThreadReport* threads, int count);

// How a search reports in UCCI mode.
extern const SearchProtocol ucci_protocol;
