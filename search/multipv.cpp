#include "search/multipv.h"

#include <algorithm>

RootLines root_lines;

void lines_clear(int wanted) {
    root_lines.wanted = std::clamp(wanted, 1, MAX_LINES);
    root_lines.finished_depth = 0;
    root_lines.finished_count = 0;
    lines_begin_iteration();
}

void lines_begin_iteration() {
    root_lines.exact_count = 0;
    root_lines.searched_count = 0;
}

int lines_floor() {
    const RootLines& r = root_lines;
    return r.exact_count < r.wanted ? -MATE_VALUE : r.best[static_cast<std::size_t>(r.wanted - 1)];
}

void lines_record(Move m, int score, const Move* child_pv) {
    RootLines& r = root_lines;
    // Called only for a score above lines_floor(): it takes the last place of the
    // short sorted list (or a new one) and rises to its rank.
    std::size_t i = r.exact_count < r.wanted ? static_cast<std::size_t>(r.exact_count++)
                                             : static_cast<std::size_t>(r.wanted - 1);
    r.best[i] = score;
    for (; i > 0 && r.best[i - 1] < r.best[i]; --i) std::swap(r.best[i - 1], r.best[i]);
    if (r.searched_count >= MAX_MOVES) return;
    RootLine& line = r.searched[static_cast<std::size_t>(r.searched_count++)];
    line.move = m;
    line.score = score;
    pv_cat(line.pv.data(), m, child_pv);
}

void lines_finish_iteration(const MoveList& sorted, int depth) {
    RootLines& r = root_lines;
    int n = 0;
    // Sorted, the first K moves are exactly those searched with a full window that kept
    // a place among the K best; a move that failed low carries -MATE_VALUE.
    for (int i = 0; i < sorted.count && n < r.wanted && sorted.scores[i] > -MATE_VALUE; ++i) {
        for (int s = r.searched_count - 1; s >= 0; --s) {
            const RootLine& line = r.searched[static_cast<std::size_t>(s)];
            if (line.move != sorted.moves[i]) continue;
            r.finished[static_cast<std::size_t>(n++)] = line;
            break;
        }
    }
    if (n == 0) return;
    r.finished_count = n;
    r.finished_depth = depth;
}
