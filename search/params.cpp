#include "search/params.h"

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

}  // namespace

void search_params_load(SearchParams& p) {
    const Choice null_choice = choice_of(option_value_text("NullMove Pruning"));
    p.null_enabled = null_choice != Choice::NEVER;
    p.null_fail_high_only = null_choice == Choice::MIDDLE;
    p.null_reduction = option_value_int("NullMove Reduction") * 64;
    const Choice verify_choice = choice_of(option_value_text("Verification Search"));
    p.verify_enabled = verify_choice != Choice::NEVER;
    p.verify_endgame_only = verify_choice == Choice::MIDDLE;
    p.verify_reduction = option_value_int("Verification Reduction") * 64;
    p.history_pruning = option_value_flag("History Pruning");
    p.history_threshold = share_of_percent(option_value_int("History Threshold"));
    p.ext_history_pruning = option_value_flag("Extended History Pruning");
    // Read like the others; no search rule uses them.
    (void)option_value_int("Extended History Threshold");
    p.futility_pruning = option_value_flag("Futility Pruning");
    (void)option_value_int("Futility Margin");
    p.ext_futility_margin = option_value_int("Extended Futility Margin");
    p.delta_pruning = option_value_flag("Delta Pruning");
    p.delta_margin = option_value_int("Delta Margin");
    p.qs_check_floor = 1 - option_value_int("Quiescence Check Plies");
}
