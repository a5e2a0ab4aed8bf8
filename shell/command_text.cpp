/*
 * Splits command lines into words and cuts the FEN, move list, option name and option value out of
 * them without copying. The two readers first find their keywords, then close the gaps between
 * words inside the caller's buffer, so their results point into that line and last only as long as
 * it does. A separate helper builds a printable copy of front-end text for replies.
 */
#include "shell/command_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Rewrites the words of [p, end) at p with one blank between two and ends them
// there. The output never overtakes the input (at least one blank is dropped
// before the first word), so it writes inside the range and leaves `end` intact.
void join_words(char* p, const char* end) {
    char* out = p;
    const char* in = p;
    for (bool first = true;; first = false) {
        in = text_skip_blanks(in);
        // `end` is the start of a keyword or the terminator, never a blank, so skipping blanks
        // cannot run past it.
        if (in >= end || *in == 0) break;
        if (!first) *out++ = ' ';
        while (in < end && *in != 0 && !text_is_blank(*in)) *out++ = *in++;
    }
    *out = 0;
}

}  // namespace

bool text_is_blank(char c) { return c == ' ' || c == '\t'; }

const char* text_skip_blanks(const char* p) {
    while (text_is_blank(*p)) ++p;
    return p;
}

const char* text_word_end(const char* p) {
    while (*p != 0 && !text_is_blank(*p)) ++p;
    return p;
}

const char* text_find_word(const char* p, const char* word) {
    const std::size_t length = std::strlen(word);
    for (p = text_skip_blanks(p); *p != 0; p = text_skip_blanks(text_word_end(p)))
        if (static_cast<std::size_t>(text_word_end(p) - p) == length && std::strncmp(p, word, length) == 0) return p;
    return nullptr;
}

PositionText position_read(char* line) {
    PositionText t{nullptr, nullptr};
    // Both keywords are looked up before join_words writes its terminator, which would hide
    // "moves" from a later search.
    char* moves = const_cast<char*>(text_find_word(line, "moves"));
    char* fen = const_cast<char*>(text_find_word(line, "fen"));
    if (moves != nullptr) t.moves = moves + 5;
    if (fen != nullptr && (moves == nullptr || fen < moves)) {
        char* words = fen + 3;
        join_words(words, moves != nullptr ? moves : words + std::strlen(words));
        // A "fen" with no words after it gives an empty text, not null, so it does not mean the
        // start position.
        t.fen = words;
    }
    return t;
}

OptionText setoption_read(char* line) {
    OptionText t{nullptr, nullptr};
    char* name = const_cast<char*>(text_find_word(line, "name"));
    if (name == nullptr) return t;
    name += 4;
    // Searched from behind "name", so an earlier "value" does not count. "name A  B value 3" gives
    // "A B" and "3".
    char* value = const_cast<char*>(text_find_word(name, "value"));
    if (value != nullptr) t.value = text_skip_blanks(value + 5);
    join_words(name, value != nullptr ? value : name + std::strlen(name));
    t.name = name;
    return t;
}

std::string text_echo(const char* text) {
    const std::size_t length = std::strlen(text);
    const std::size_t kept = std::min(length, static_cast<std::size_t>(ECHO_MAX));
    std::string out;
    for (std::size_t i = 0; i < kept; ++i) {
        // Where char is signed, bytes from 128 up would be negative and pass for control bytes;
        // unsigned, they are copied unchanged.
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 32 && c != '\t') || c == 127) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (length > ECHO_MAX) out += "... (" + std::to_string(length) + " bytes)";
    return out;
}
