/*
 * Replaces thread 0's result with a line drawn from its last finished iteration, so move, score,
 * depth and pv stay consistent.
 */
#include "search/skill.h"

#include "search/search.h"

int skill_pick(const RootLine* lines, int count, int level, std::mt19937& random) {
    std::uniform_int_distribution<int> error(0, skill_error(level));
    int chosen = 0, chosen_value = 0;
    for (int i = 0; i < count; ++i) {
        // At level 10 the error is 0 to 40: a 30 drawing 35 beats a 50 drawing 10.
        const int value = lines[i].score + error(random);
        // Sums may be negative, so the first line seeds the maximum; ties keep the earlier line.
        if (i == 0 || value > chosen_value) {
            chosen = i;
            chosen_value = value;
        }
    }
    return chosen;
}

void skill_apply(int level) {
    static std::mt19937 random{std::random_device{}()};
    const RootLines& r = root_lines;
    if (r.finished_count == 0) return;  // no iteration finished: the result stands
    const RootLine& line = r.finished[static_cast<std::size_t>(skill_pick(r.finished.data(), r.finished_count,
                                                                           level, random))];
    ThreadResult& result = thread_results[0];
    result.best_move = line.move;
    result.best_score = line.score;
    result.best_depth = r.finished_depth;
    result.best_pv = line.pv;
}
