/*
 * Keeps the engine's options as text in one table and turns them into numbers, flags and records
 * for the search and the evaluation. option_setup has to run before any value is read, since a row
 * has no value text until then. option_assign stores whatever it is given and conversion happens
 * on each read, so odd text shows up as 0, false or a middle choice, not as an error. Records
 * already filled do not follow a later change; they have to be read again.
 */
#include "shell/options.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "eval/evaluate.h"
#include "platform/diag.h"
#include "search/tt.h"

namespace {

// One row of the option table. `type` and `extra` describe the option for
// people; nothing checks a value against them.
struct EngineOption {
    const char* name;
    int declared;
    const char* default_value;
    const char* type;
    const char* extra;
    char* value;  // heap text owned by the row; none before option_setup
};

// The table has one row more, whose null name ends each walk over it; a new option needs this
// count raised with it.
constexpr int OPTION_COUNT = 26;

EngineOption option_table[OPTION_COUNT + 1] = {
    {"Hash", 1, "128", "spin", TT_WIDE_ADDRESSES ? "min 4 max 65536" : "min 4 max 1024", nullptr},
    {"Ponder", 1, "false", "check", "", nullptr},
    {"OwnBook", 1, "true", "check", "", nullptr},
    {"BookFile", 1, "tvbook.obk", "string", "", nullptr},
    {"NullMove Pruning", 1, "Always", "combo", "var Always var Fail High var Never", nullptr},
    {"NullMove Reduction", 1, "3", "spin", "min 1 max 3", nullptr},
    {"Verification Search", 1, "Always", "combo", "var Always var Endgame var Never", nullptr},
    {"Verification Reduction", 1, "5", "spin", "min 1 max 6", nullptr},
    {"History Pruning", 1, "true", "check", "", nullptr},
    {"History Threshold", 1, "70", "spin", "min 0 max 100", nullptr},
    {"Futility Pruning", 1, "true", "check", "", nullptr},
    {"Futility Margin", 1, "50", "spin", "min 0 max 500", nullptr},
    {"Extended Futility Margin", 1, "214", "spin", "min 0 max 900", nullptr},
    {"Delta Pruning", 1, "true", "check", "", nullptr},
    {"Delta Margin", 1, "25", "spin", "min 0 max 500", nullptr},
    {"Quiescence Check Plies", 1, "1", "spin", "min 0 max 2", nullptr},
    {"Lazy Eval", 1, "true", "check", "", nullptr},
    {"Lazy Eval Margin", 1, "200", "spin", "min 0 max 900", nullptr},
    {"Extended History Pruning", 1, "false", "check", "", nullptr},
    {"Extended History Threshold", 0, "15", "spin", "min 0 max 100", nullptr},
    {"Timek1", 1, "48", "spin", "min 1 max 100", nullptr},
    {"Timek2", 1, "15", "spin", "min 1 max 100", nullptr},
    {"Threads", 1, "2", "spin", "min 1 max 256", nullptr},
    {"Eval Cache", 1, "true", "check", "", nullptr},
    {"Eval Cache Size", 1, "16", "spin", "min 1 max 128", nullptr},
    {"Skill Level", 1, "20", "spin", "min 0 max 20", nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

EngineOption* option_find(const char* name) {
    for (EngineOption* o = option_table; o->name != nullptr; ++o)
        if (text_equal_icase(o->name, name)) return o;
    return nullptr;
}

const EngineOption& option_get(const char* name) {
    const EngineOption* o = option_find(name);
    // The value readers come through here, so a misspelt name in the code ends in a fatal message,
    // whereas option_assign just returns false.
    if (o == nullptr) fatal_message("option_get(): unknown option \"%s\"\n", name);
    return *o;
}

}  // namespace

void option_setup() {
    // Going through option_assign means that a second call puts each option back to its default
    // text.
    for (EngineOption* o = option_table; o->name != nullptr; ++o) option_assign(o->name, o->default_value);
}

bool option_assign(const char* name, const char* value) {
    EngineOption* o = option_find(name);
    if (o == nullptr) return false;
    text_replace(&o->value, value);
    return true;
}

// Points at the row's own text, so use it before the next option_assign to the same option, which
// replaces that text.
const char* option_value_text(const char* name) { return option_get(name).value; }

// Text that does not start with a number reads as 0, and whatever follows the digits is ignored:
// "12abc" is 12.
int option_value_int(const char* name) {
    // Decimal conversion like atoi, but a number beyond the int range saturates
    // instead of being undefined.
    const long v = std::strtol(option_get(name).value, nullptr, 10);
    // Matters where long is wider than int: 3000000000 becomes INT_MAX. With a 32-bit long, strtol
    // has already saturated.
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Any text but these three, "on" included, counts as false.
bool option_value_flag(const char* name) {
    const char* v = option_get(name).value;
    return text_equal_icase(v, "true") || text_equal_icase(v, "yes") || text_equal_icase(v, "1");
}

void option_describe(void (*line)(const char* name, const char* type, const char* default_value, const char* extra)) {
    // Hands out the default text, not the current one, so it does not depend on option_setup.
    for (const EngineOption* o = option_table; o->name != nullptr; ++o) line(o->name, o->type, o->default_value, o->extra);
}

namespace {

// A combo text: "Always" and "Never" are themselves, any other text counts as the middle choice.
enum class Choice { ALWAYS, MIDDLE, NEVER };
Choice choice_of(const char* text) {
    if (text_equal_icase(text, "Always")) return Choice::ALWAYS;
    if (text_equal_icase(text, "Never")) return Choice::NEVER;
    return Choice::MIDDLE;
}

// Scales 0..100 to 0..16384. Adding 50 before the division rounds to the nearest: 70 gives 1146930
// / 100 = 11469, where plain truncation would give 11468.
int share_of_percent(int percent) { return (percent * 16384 + 50) / 100; }

// "setoption" stores any text; a number is brought into its option's range before use.
int option_in_range(const char* name, int lo, int hi) { return std::clamp(option_value_int(name), lo, hi); }

}  // namespace

void option_read_search_params(SearchParams& p) {
    const Choice null_choice = choice_of(option_value_text("NullMove Pruning"));
    // "Always" sets only the first flag, "Never" neither, and the middle choice both; the
    // verification pair below works the same way.
    p.null_enabled = null_choice != Choice::NEVER;
    p.null_fail_high_only = null_choice == Choice::MIDDLE;
    // Clamped before scaling: a stored "9" becomes 3 and then 192.
    p.null_reduction = option_in_range("NullMove Reduction", 1, 3) * 64;
    const Choice verify_choice = choice_of(option_value_text("Verification Search"));
    p.verify_enabled = verify_choice != Choice::NEVER;
    p.verify_endgame_only = verify_choice == Choice::MIDDLE;
    p.verify_reduction = option_in_range("Verification Reduction", 1, 6) * 64;
    p.history_pruning = option_value_flag("History Pruning");
    p.history_threshold = share_of_percent(option_in_range("History Threshold", 0, 100));
    p.ext_history_pruning = option_value_flag("Extended History Pruning");
    // Read like the others; no search rule uses them.
    (void)option_value_int("Extended History Threshold");
    p.futility_pruning = option_value_flag("Futility Pruning");
    (void)option_value_int("Futility Margin");
    p.ext_futility_margin = option_in_range("Extended Futility Margin", 0, 900);
    p.delta_pruning = option_value_flag("Delta Pruning");
    p.delta_margin = option_in_range("Delta Margin", 0, 500);
    // Plies 0, 1 and 2 give floors 1, 0 and -1, so more check plies mean a lower floor.
    p.qs_check_floor = 1 - option_in_range("Quiescence Check Plies", 0, 2);
}

SearchSettings option_read_search() {
    SearchSettings s;
    // The numbers set directly here go over as parsed; only those inside params are clamped on
    // this side.
    s.threads = option_value_int("Threads");
    s.skill_level = option_value_int("Skill Level");
    s.eval_cache = option_value_flag("Eval Cache");
    s.eval_cache_size = option_value_int("Eval Cache Size");
    option_read_search_params(s.params);
    return s;
}

// Storing either option does not touch the evaluation's cache by itself; this call carries both
// current values over together.
void option_apply_eval_cache() { eval_cache_configure(option_value_flag("Eval Cache"), option_value_int("Eval Cache Size")); }

void option_apply_lazy_eval() {
    // Any text may have been stored; keep the margin inside its option's range.
    eval_lazy_configure(option_value_flag("Lazy Eval"), std::clamp(option_value_int("Lazy Eval Margin"), 0, 900));
}
