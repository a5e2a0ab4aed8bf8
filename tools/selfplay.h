// Self-play games of this build against itself, in this process, at a fixed
// node budget a move, judged with the match rules (tools/match.h) and the
// search's own repetition rule, for training data (tools/selfplay_format.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/match.h"
#include "tools/selfplay_format.h"

struct SelfplaySettings {
    int nodes = 5000;
    // Random quiet plies after the opening line. At a fixed node budget the engine
    // plays the same game from the same position; four random plies (two a side)
    // make about 40^4 starts of each line, so games almost never repeat, while
    // moves that capture nothing rarely spoil a balanced opening. More would.
    int random_plies = 4;
    int max_plies = 300;
    // A side resigns when the scores of resign_plies consecutive plies, both
    // sides' searches, all give the other side at least resign_score (mate
    // scores included): both agree that the game is decided.
    int resign_score = 800;
    int resign_plies = 6;
    int hash_mb = 16;
    // A network file both sides evaluate with (a generation's games are played with
    // the network of the last); empty: the hand-made evaluation.
    std::string network;
    std::uint32_t network_checksum = 0;  // set by selfplay_network_load
};

// Loads s.network as the engine's network and sets s.network_checksum; nothing to do
// for the hand-made evaluation. False, with the reason, for a file the engine refuses.
bool selfplay_network_load(SelfplaySettings& s, std::string& error);

// Whether a search's score is worth learning from: an evaluation, not a mate nor
// a rule score of a repetition (perpetual check, chase), which no static
// evaluation of the position can give.
bool selfplay_score_recorded(int score);

SelfplayHeader selfplay_header_of(const SelfplaySettings& s, std::uint64_t seed, std::uint32_t games);

// The engine's tables, options and one search thread for this process; once.
void selfplay_engine_init(const SelfplaySettings& s);

// The openings' positions, set up once per process (set-up is not thread-safe).
struct SelfplayOpenings {
    std::vector<MatchOpening> lines;
    std::vector<MatchGame> starts;
};
bool selfplay_openings_load(const std::string& path, int max_plies, SelfplayOpenings& out, std::string& error);

// Plays game `number` of the shard of `seed`: a random opening line and random
// plies chosen by (seed, number), then the engine's moves at s.nodes each.
// Needs selfplay_engine_init; runs the engine's single search, so one game at a
// time in a process.
SelfplayGameBlock selfplay_play_game(const SelfplayOpenings& openings, const SelfplaySettings& s, std::uint64_t seed,
                                     std::uint32_t number);
