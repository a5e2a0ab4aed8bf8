#include <algorithm>

#include "board/board.h"

void board_trim_history(Board& b, int keep) {
    const int kept = std::min(b.history_size, std::max(keep, 1));
    const int first = b.history_size - kept;
    if (first == 0) return;
    // Entry h of the move stack lives at index h + 1; index 0 stays the
    // never-written entry in front of the first.
    std::copy(b.key_stack.begin() + first, b.key_stack.begin() + b.history_size, b.key_stack.begin());
    std::copy(b.move_stack.begin() + first + 1, b.move_stack.begin() + b.history_size + 1, b.move_stack.begin() + 1);
    b.history_size = kept;
    b.reversible_plies = std::min(b.reversible_plies, kept);
}
