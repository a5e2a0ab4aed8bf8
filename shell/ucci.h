// The UCCI command interpreter: one input line in, its action and replies out.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "search/report.h"

// Handles at most one waiting command line; returns at once when none waits.
// True when it handled one. The search's periodic check calls it too, unless
// its own stop is under way.
bool ucci_step();
// The input has ended, so nobody can send "stop" or "quit" any more. Between
// searches (the command loop): a held result is printed, and once idle the
// process ends with code 0. In a search (its periodic check): a search that only
// "stop" could end (ponder, infinite, no limit) is stopped and answered; one
// under a time or depth limit ends by it.
void ucci_input_ended();
void ucci_input_ended_in_search();
// Handles one command line (cut in place where a handler needs to).
void ucci_execute(char* line);

// Sets b from a position text (read in place, see position_read): the FEN after
// the word "fen" (or the start position), readies the evaluation for it
// (eval_prepare), then plays the moves after the word "moves". The list stops at
// the first text that is not a legal move of the position reached; every move
// before it is played. A FEN that cannot be set up ends the process with its
// message.
void position_apply(Board& b, char* text);
// The same without ending the process: a FEN that cannot be set up is reported and
// leaves b unusable. When the move list stopped early, *unplayed (if given) points
// at the text it stopped at, else it is null.
FenResult position_setup(Board& b, char* text, const char** unplayed = nullptr);
// Thread 0's periodic check in either protocol: every command line already waiting.
void commands_poll();


// The thread whose result a search answers with: the deepest iteration, then the
// higher score, then the lower index; a helper without a move (it finished no
// iteration) is passed over.
int result_thread(const ThreadReport* threads, int count);
// The move to ponder on that r's line gives: its second move when the line starts
// with the best move and both are legal in turn from engine_board, else 0.
Move ponder_after(const ThreadReport& r);
// "info hashfull": the table's fill per mille.
void ucci_report_fill();
// Writes "info hashfull" and the bestmove line of the thread whose result
// comes from the deepest iteration (then the higher score, then the lower index).
void report_result(const ThreadReport* threads, int count);
