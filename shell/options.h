// The engine's options: names, kinds, defaults and current value texts.
#pragma once

#include "search/params.h"
#include "search/search.h"

void option_setup();
bool option_assign(const char* name, const char* value);
const char* option_value_text(const char* name);
int option_value_int(const char* name);
bool option_value_flag(const char* name);
// Calls line once per option, in the table's order, with its name, kind ("spin",
// "check", "combo", "string"), default text and the rest of its description
// ("min 4 max 1024", "var Always var Fail High var Never" or empty).
void option_describe(void (*line)(const char* name, const char* type, const char* default_value, const char* extra));

// The option values the search and the evaluation read, handed down as their
// records: "setoption" stores any text, and a number is brought into its
// option's range here or by the search.
void option_read_search_params(SearchParams& p);
SearchSettings option_read_search();
// "Eval Cache" and "Eval Cache Size" to the evaluation: the cache made or resized.
void option_apply_eval_cache();
// "Lazy Eval" and "Lazy Eval Margin" to the evaluation.
void option_apply_lazy_eval();
