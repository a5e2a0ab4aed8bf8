#include "search/params.h"

#include <algorithm>

#include "shell/diag.h"
#include "shell/options.h"

SearchParams search_params;

namespace {

// A combo text: "Always" and "Never" are themselves, any other text counts as the middle choice.
enum class Choice { ALWAYS, MIDDLE, NEVER };
Choice choice_of(const char* text) {
    if (text_equal_icase(text, "Always")) return Choice::ALWAYS;
    if (text_equal_icase(text, "Never")) return Choice::NEVER;
    return Choice::MIDDLE;
}

int share_of_percent(int percent) { return (percent * 16384 + 50) / 100; }

// "setoption" stores any text; a number is brought into its option's range before use.
int option_in_range(const char* name, int lo, int hi) { return std::clamp(option_value_int(name), lo, hi); }

}  // namespace

void search_params_load(SearchParams& p) {
    const Choice null_choice = choice_of(option_value_text("NullMove Pruning"));
    p.null_enabled = null_choice != Choice::NEVER;
    p.null_fail_high_only = null_choice == Choice::MIDDLE;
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
    p.qs_check_floor = 1 - option_in_range("Quiescence Check Plies", 0, 2);
}
