// What the command interpreter asks of the search.
#pragma once

// "go " in the idle state: text is the rest of the line after "go ".
void parse_go(const char* text);
// Loop set-up: the search limits and the per-thread records start from zero.
void search_reset();
// Resource set-up: the additional search threads, waiting for work.
void search_threads_create();
// "stop" while searching: every thread of the running search is asked to stop.
void search_request_stop();
// "ponderhit" while searching: the search goes on under its "go" limits.
void search_ponderhit();
// "stop" or "ponderhit" with a result pending: print the held result
// through report_result.
void search_report_held();
// "quit": once this returns, no search thread touches a shared table again.
void search_stop_and_wait();
