#include "shell/options.h"

#include <climits>
#include <cstdlib>

#include "shell/diag.h"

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

constexpr int OPTION_COUNT = 26;

EngineOption option_table[OPTION_COUNT + 1] = {
    {"Hash", 1, "128", "spin", "min 4 max 1024", nullptr},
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
    {"Threads", 1, "2", "spin", "min 1 max 4", nullptr},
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
    if (o == nullptr) fatal_message("option_get(): unknown option \"%s\"\n", name);
    return *o;
}

}  // namespace

void option_setup() {
    for (EngineOption* o = option_table; o->name != nullptr; ++o) option_assign(o->name, o->default_value);
}

bool option_assign(const char* name, const char* value) {
    EngineOption* o = option_find(name);
    if (o == nullptr) return false;
    text_replace(&o->value, value);
    return true;
}

const char* option_value_text(const char* name) { return option_get(name).value; }

int option_value_int(const char* name) {
    // Decimal conversion like atoi, but a number beyond the int range saturates
    // instead of being undefined.
    const long v = std::strtol(option_get(name).value, nullptr, 10);
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

bool option_value_flag(const char* name) {
    const char* v = option_get(name).value;
    return text_equal_icase(v, "true") || text_equal_icase(v, "yes") || text_equal_icase(v, "1");
}

void option_describe(void (*line)(const char* name, const char* type, const char* default_value, const char* extra)) {
    for (const EngineOption* o = option_table; o->name != nullptr; ++o) line(o->name, o->type, o->default_value, o->extra);
}
