// The grammar that both protocols share for the words of a command line: any run
// of blanks (spaces, tabs) separates two words, and a keyword counts only as a
// whole word, never as a piece of another one ("searchmoves" holds no "moves").
#pragma once

#include <string>

#include "board/board.h"

bool text_is_blank(char c);
const char* text_skip_blanks(const char* p);
// The first blank or the end of the text at or after p.
const char* text_word_end(const char* p);
// The first whole word equal to `word` at or after p (p at a word's start or a
// blank), or null.
const char* text_find_word(const char* p, const char* word);

// A "position"/"checkpos" line, read in place: the FEN is the words after the word
// "fen" up to the word "moves" (or the end), rewritten with one blank between two
// words; the move list is the text after the first word "moves". A "fen" after
// "moves" is only a word of the list.
struct PositionText {
    const char* fen;    // null when the line names none: the start position
    const char* moves;  // the text after "moves", or null
};
PositionText position_read(char* line);

// A "setoption" line, read in place: the name is the words after the word "name" up
// to the word "value" (one blank between two words); the value is the rest of the
// line after "value" and the blanks that follow it, later blanks included.
struct OptionText {
    const char* name;   // null without the word "name"
    const char* value;  // null without the word "value" after the name
};
OptionText setoption_read(char* line);

// The bytes of a line the engine repeats back, at most this many of them.
constexpr int ECHO_MAX = 200;
// Text from the front end made safe to repeat in a reply: a control byte (below 32
// but tab, and 127) becomes \xNN, so an echo cannot drive the reader's terminal or
// split its log, and a text longer than ECHO_MAX bytes is cut after them with
// "... (N bytes)", N its whole length.
std::string text_echo(const char* text);
