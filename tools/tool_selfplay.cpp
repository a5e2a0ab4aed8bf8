// selfplay: training games of this build against itself (tools/selfplay.h),
// written as shards (tools/selfplay_format.h).
//
// The search is one per process (its tables and limits are the process's), so
// games run in parallel in worker processes: this same program started with
// --worker, one search thread each, which reads "play SEED NUMBER" lines and
// answers each with the game's bytes in hexadecimal on one line. The parent hands
// out the games and writes each shard's games in the order of their numbers, so
// the bytes do not depend on the number of workers or on which finishes first.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tools/selfplay.h"
#include "tools/tool.h"

namespace {

#ifndef TAVRIN_OPENINGS_PATH
// Runs the selfplay command as the parent or, with --worker, as one of its child processes. The
// parent parses the options, starts or resumes each shard, lists the games still to play and
// starts one thread for each child. These threads take tasks through an atomic index, check the
// answers and pass them to shard_take, which writes under the mutex of RunState. stop_requested
// ends the run after an interrupt as after a failure, and the main thread polls until the games
// are done or that flag is set.
#define TAVRIN_OPENINGS_PATH "tools/openings.txt"
#endif

// Parent and worker parse into this same struct. Only settings and openings_path are passed on to
// a worker; it gets the seed and number of each game through its input instead.
struct SelfplayConfig {
    SelfplaySettings settings;
    std::string out_dir = "selfplay-data";
    std::uint64_t seed = 1;
    int shards = 1;
    int games = 200;  // a shard's
    int threads = 0;  // 0: every core
    std::string openings_path = TAVRIN_OPENINGS_PATH;
    bool worker = false;
};

constexpr const char* HELP = R"(usage: tavrin-tool selfplay [OPTIONS]

Plays games of this build against itself at a fixed node budget a move and
writes the quiet positions (side to move not in check, best move no capture,
score an evaluation: no mate, no perpetual check's or chase's rule score) with
the search's score and the game's result into shards OUT/selfplay-SEED.tvsp,
one per seed, SEED..SEED+SHARDS-1 (the format: tools/selfplay_format.h). Each game depends on its shard's seed, its number and
the settings alone: the same command writes the same bytes on any machine with
any number of threads. Run again, it keeps the complete games of its shards and
plays the rest; machines that take different seeds write shards to merge by
copying them into one folder.

  --out DIR            where the shards go (default selfplay-data)
  --seed N             the first shard's seed (default 1)
  --shards N           shards to write (default 1)
  --games N            games in a shard (default 200)
  --nodes N            node budget of a move (default 5000)
  --threads N          games played at once, one process each (default: the cores)
  --random-plies N     random quiet plies after the opening line (default 4)
  --max-plies N        a game reaching this many plies is a draw (default 300)
  --resign CP N        a side resigns when N plies in a row score it CP or more
                       behind, by both searches (default 800 6)
  --hash MB            each worker's transposition table (default 16)
  --openings FILE      opening lines (default tools/openings.txt)
  --nnue FILE          both sides evaluate with this network (the games of a next
                       generation); default the hand-made evaluation
)";

// Accepts text only when strtoll uses it up to the end and the value lies in low..high, both
// included. On failure out keeps its old value. A number too big for long long is clamped by
// strtoll and then fails the range test.
bool parse_int(const char* text, long long low, long long high, long long& out) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != 0 || v < low || v > high) return false;
    out = v;
    return true;
}

bool parse_args(int argc, char** argv, SelfplayConfig& cfg, std::string& error) {
    SelfplaySettings& s = cfg.settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Reads the argument after the current option and steps i over it, so that the loop's own
        // ++i lands on the next option. --resign calls it twice and so takes two numbers: with 800
        // 6 the first call reads 800 and the second 6.
        auto value = [&](long long low, long long high, long long& out) {
            if (i + 1 >= argc || !parse_int(argv[i + 1], low, high, out)) {
                error = arg + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
                return false;
            }
            ++i;
            return true;
        };
        long long v = 0;
        if (arg == "--worker") {
            cfg.worker = true;
        } else if (arg == "--out" && i + 1 < argc) {
            cfg.out_dir = argv[++i];
        } else if (arg == "--openings" && i + 1 < argc) {
            cfg.openings_path = argv[++i];
        } else if (arg == "--nnue" && i + 1 < argc) {
            s.network = argv[++i];
        } else if (arg == "--seed") {
            // The limit 2^62 leaves room for the shard's index, which is added to the seed later:
            // even with 2^20 shards the sum stays below 2^63.
            if (!value(0, 1LL << 62, v)) return false;
            cfg.seed = static_cast<std::uint64_t>(v);
        } else if (arg == "--shards") {
            if (!value(1, 1 << 20, v)) return false;
            cfg.shards = static_cast<int>(v);
        } else if (arg == "--games") {
            if (!value(1, 1 << 24, v)) return false;
            cfg.games = static_cast<int>(v);
        } else if (arg == "--nodes") {
            if (!value(1, 1LL << 31, v)) return false;
            s.nodes = static_cast<int>(v);
        } else if (arg == "--threads") {
            if (!value(1, 1024, v)) return false;
            cfg.threads = static_cast<int>(v);
        } else if (arg == "--random-plies") {
            if (!value(0, 100, v)) return false;
            s.random_plies = static_cast<int>(v);
        } else if (arg == "--max-plies") {
            if (!value(1, 60000, v)) return false;
            s.max_plies = static_cast<int>(v);
        } else if (arg == "--resign") {
            if (!value(1, 60000, v)) return false;
            s.resign_score = static_cast<int>(v);
            if (!value(1, 60000, v)) return false;
            s.resign_plies = static_cast<int>(v);
        } else if (arg == "--hash") {
            if (!value(4, 4096, v)) return false;
            s.hash_mb = static_cast<int>(v);
        } else {
            // A text option such as --out without an argument behind it fails its own condition
            // and ends up here too.
            error = "unknown or incomplete option " + arg;
            return false;
        }
    }
    return true;
}

// The options a worker needs to play the same games, for its command line.
std::string worker_arguments(const SelfplayConfig& cfg) {
    const SelfplaySettings& s = cfg.settings;
    // The text must parse back through parse_args to the same settings. A new setting that changes
    // the games has to be added here, or the workers would play with its default. The leading
    // space parts it from the program's path, and the quotes keep a file name with spaces in one
    // argument.
    return " selfplay --worker --nodes " + std::to_string(s.nodes) + " --random-plies " +
           std::to_string(s.random_plies) + " --max-plies " + std::to_string(s.max_plies) + " --resign " +
           std::to_string(s.resign_score) + " " + std::to_string(s.resign_plies) + " --hash " +
           std::to_string(s.hash_mb) + " --openings \"" + cfg.openings_path + "\"" +
           (s.network.empty() ? "" : " --nnue \"" + s.network + "\"");
}

// ---- The worker: games in, their bytes out ----

int worker_main(const SelfplayConfig& cfg) {
    SelfplayOpenings openings;
    std::string error;
    if (!selfplay_openings_load(cfg.openings_path, cfg.settings.max_plies, openings, error)) {
        std::fprintf(stderr, "selfplay: %s\n", error.c_str());
        return 2;
    }
    selfplay_engine_init(cfg.settings);
    char line[256];
    // fgets gives null once the parent has closed the pipe, which is the normal way out and leads
    // to exit code 0.
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        unsigned long long seed = 0;
        unsigned number = 0;
        // A line of another form gets no answer. The parent waits for one answer to each play
        // line, so a valid line must produce exactly one.
        if (std::sscanf(line, "play %llu %u", &seed, &number) != 2) continue;
        const std::vector<std::uint8_t> bytes =
            selfplay_game_bytes(selfplay_play_game(openings, cfg.settings, seed, number));
        static const char digits[] = "0123456789abcdef";
        std::string text = "game ";
        // Two digits a byte; the prefix and the line feed need 6 of the 8 extra characters.
        text.reserve(bytes.size() * 2 + 8);
        for (std::uint8_t b : bytes) {
            // The high half goes first: 63 is 3 * 16 + 15 and becomes 3f. As digits, a game's
            // bytes can't contain a line feed, so the line's end is also the answer's end.
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Output into a pipe is held back in a buffer. Without the flush the parent would wait for
        // this answer while the worker waits for the next line.
        std::fflush(stdout);
    }
    return 0;
}

// ---- The parent: shards, workers, progress ----

std::atomic<bool> stop_requested{false};
// Does no more than set the flag. The loops in worker_thread and tool_selfplay see it at their
// next test and leave by the normal path, which closes the files.
void on_interrupt() { stop_requested.store(true); }

// One output file and how far it has got. next is the number of games already in the file as well
// as the number of the game due, because games count from 0 without gaps. waiting is an ordered
// map, so its first entry is the lowest number that has arrived.
struct Shard {
    std::uint64_t seed = 0;
    std::filesystem::path path;
    std::FILE* file = nullptr;
    std::uint32_t next = 0;  // the next game to write
    std::map<std::uint32_t, std::vector<std::uint8_t>> waiting;  // finished out of order
};

// shard is an index into the shards of RunState, not a seed.
struct Task {
    std::size_t shard;
    std::uint32_t game;
};

// Shared by the main thread and the worker threads. The task list and each shard's seed and path
// are fixed before the threads start and are read without the lock. While threads run, the
// counters of finished work, the failure fields and each shard's next, file and waiting are used
// under mutex. next_task is atomic and needs no lock.
struct RunState {
    std::mutex mutex;
    std::vector<Shard> shards;
    std::vector<Task> tasks;
    std::atomic<std::size_t> next_task{0};
    std::int64_t games_done = 0, positions_done = 0;
    std::int64_t games_before = 0, positions_before = 0;  // found in the shards at the start
    bool failed = false;
    std::string failure;
};

// Starts the shard's file, or finds where it stopped: its complete games are kept, a
// game cut off at the end is dropped. False, with a reason, for a file of other
// settings. The file is opened to write its games when the first of them comes, so
// only the shards being played are open.
bool shard_open(Shard& shard, const SelfplayHeader& header, RunState& st, std::string& error) {
    std::uint8_t head[SELFPLAY_HEADER_BYTES];
    std::error_code ec;
    if (std::filesystem::exists(shard.path, ec)) {
        std::ifstream in(shard.path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SelfplayHeader found;
        // The size is tested first because selfplay_header_read gets only a pointer and can't know
        // how many bytes are there.
        if (bytes.size() < SELFPLAY_HEADER_BYTES || !selfplay_header_read(bytes.data(), found) ||
            !selfplay_header_equal(found, header)) {
            error = shard.path.string() + " is no shard of these settings; move it away or change --seed";
            return false;
        }
        std::size_t used = 0;
        const std::vector<SelfplayGameBlock> games =
            selfplay_games_read(bytes.data() + SELFPLAY_HEADER_BYTES, bytes.size() - SELFPLAY_HEADER_BYTES, used);
        // With 57 complete games in a shard of 200, next becomes 57 and games 57 to 199 are left
        // to play. The limit keeps next within the planned number.
        shard.next = static_cast<std::uint32_t>(std::min<std::size_t>(games.size(), header.games));
        for (const SelfplayGameBlock& g : games) st.positions_before += static_cast<std::int64_t>(g.positions.size());
        st.games_before += shard.next;
        // used counts the bytes of the complete games without the header. Cutting the file there
        // lets the later append mode go on right behind the last whole game; leftover bytes in
        // between would spoil what follows.
        std::filesystem::resize_file(shard.path, SELFPLAY_HEADER_BYTES + used, ec);
        if (ec) {
            error = "cannot shorten " + shard.path.string();
            return false;
        }
        return true;
    }
    // A new shard gets its header at once and is closed again; next stays 0. shard_take relies on
    // the header being there, since it only appends games.
    std::FILE* file = std::fopen(shard.path.string().c_str(), "wb");
    selfplay_header_write(header, head);
    const bool written = file != nullptr && std::fwrite(head, 1, sizeof head, file) == sizeof head;
    // fclose comes before the test of written, so a file that was opened is closed even when the
    // header could not be written in full.
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        error = "cannot write " + shard.path.string();
        return false;
    }
    return true;
}

// Takes a finished game; writes it and those waiting behind it once it is the shard's next.
void shard_take(RunState& st, const Task& task, std::vector<std::uint8_t> bytes, std::uint32_t planned) {
    std::lock_guard<std::mutex> hold(st.mutex);
    Shard& shard = st.shards[task.shard];
    shard.waiting.emplace(task.game, std::move(bytes));
    // If game 4 is due and 5 and 6 wait, the arrival of 7 writes nothing, while the arrival of 4
    // writes 4, 5, 6 and 7 in one go.
    while (!shard.waiting.empty() && shard.waiting.begin()->first == shard.next) {
        const std::vector<std::uint8_t>& game = shard.waiting.begin()->second;
        if (shard.file == nullptr) shard.file = std::fopen(shard.path.string().c_str(), "ab");
        // The flush after each game hands it to the system at once, so a run that is cut short
        // leaves its written games for shard_open to find.
        if (shard.file == nullptr || std::fwrite(game.data(), 1, game.size(), shard.file) != game.size() ||
            std::fflush(shard.file) != 0) {
            // The mutex is already held here, so the failure is recorded directly. The game stays
            // in waiting and next does not move.
            st.failed = true;
            st.failure = "cannot write " + shard.path.string();
            stop_requested.store(true);
            break;
        }
        ++st.games_done;
        // Bytes 4 and 5 hold the game's number of positions, low byte first: 44 and 1 give 44 +
        // 256 = 300. worker_thread has checked the block's length before.
        st.positions_done += (game[4] | game[5] << 8);
        shard.waiting.erase(shard.waiting.begin());
        ++shard.next;
    }
    // A full shard gives its file back at once, which keeps the number of open files low in a run
    // of many shards.
    if (shard.next >= planned && shard.file != nullptr) {
        std::fclose(shard.file);
        shard.file = nullptr;
    }
}

// Turns the worker's digits back into bytes: 3f gives 3 and 15, joined to 63. False for an odd
// length or a character outside 0-9 and a-f, capitals included; out may then be partly filled.
// Empty text succeeds with no bytes, and the caller's size test refuses it.
bool hex_decode(const std::string& text, std::vector<std::uint8_t>& out) {
    if (text.size() % 2 != 0) return false;
    auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    out.resize(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

// One worker process and the games it is handed, until none is left or the run stops.
void worker_thread(RunState& st, const SelfplayConfig& cfg, const std::string& command) {
    PlatformProcess p{-1, -1, -1};
    // Records the first reason and stops all threads. It takes the mutex itself, so it must not be
    // called while that is held.
    auto fail = [&st](const std::string& why) {
        // An interrupt from the terminal reaches the workers too: their end is no fault then.
        if (stop_requested.load()) return;
        std::lock_guard<std::mutex> hold(st.mutex);
        if (!st.failed) st.failure = why;
        st.failed = true;
        stop_requested.store(true);
    };
    if (!platform_process_start(p, command.c_str())) {
        fail("cannot start " + command);
        return;
    }
    // Lives across games, because a read may bring part of a line or bytes behind the line feed;
    // what is left over belongs to the next search.
    std::string buffer;
    while (!stop_requested.load()) {
        // fetch_add gives each index to one thread only. The counter may run past the list's end,
        // which simply tells each thread to finish.
        const std::size_t index = st.next_task.fetch_add(1);
        if (index >= st.tasks.size()) break;
        const Task task = st.tasks[index];
        const std::string line = "play " + std::to_string(st.shards[task.shard].seed) + " " +
                                 std::to_string(task.game) + "\n";
        if (!platform_process_write(p, line.data(), line.size())) {
            fail("a worker ended");
            break;
        }
        // The answer is the next line that starts with "game "; anything else the
        // worker may print is passed over.
        std::string answer;
        // rfind with position 0 tests the start of the text only. An empty answer fails the test,
        // so the loop begins by looking for a line in buffer.
        while (answer.rfind("game ", 0) != 0 && !stop_requested.load()) {
            const std::size_t lf = buffer.find('\n');
            if (lf != std::string::npos) {
                answer = buffer.substr(0, lf);
                buffer.erase(0, lf + 1);
                // On Windows, text output ends a line with a carriage return and a line feed; the
                // former would spoil the hexadecimal.
                if (!answer.empty() && answer.back() == '\r') answer.pop_back();
                continue;
            }
            char chunk[65536];
            const int n = platform_process_read(p, chunk, sizeof chunk, 100);
            if (n < 0) {
                fail("a worker ended");
                break;
            }
            // An n of 0 adds nothing, and the loop looks at stop_requested again before the next
            // read.
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        // Without an answer the run was stopped or fail has been called, so there is nothing more
        // to report.
        if (answer.rfind("game ", 0) != 0) break;
        std::vector<std::uint8_t> bytes;
        // The order matters: the minimum size comes before the bytes are looked at. The first four
        // bytes, low byte first, must be the number asked for, and the length must fit the count
        // of positions: a count of 300 needs the fixed part plus 300 records.
        if (!hex_decode(answer.substr(5), bytes) ||
            bytes.size() < SELFPLAY_GAME_BYTES ||
            static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24) != task.game ||
            bytes.size() != SELFPLAY_GAME_BYTES + (bytes[4] | bytes[5] << 8) * SELFPLAY_RECORD_BYTES) {
            fail("a worker's answer cannot be read");
            break;
        }
        shard_take(st, task, std::move(bytes), static_cast<std::uint32_t>(cfg.games));
    }
    // The end of its input ends the worker; one still playing is ended here.
    platform_process_close_pipes(p);
    if (!platform_process_wait(p, 2000)) platform_process_kill(p);
}

std::string clock_text(double seconds) {
    // Rounds to the nearest second: 3725.4 becomes 3725 and prints as 1:02:05.
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

}  // namespace

int tool_selfplay(int argc, char** argv) {
    // Looks for the help option before parsing, so it works next to options that parse_args would
    // refuse.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HELP, stdout);
            return 0;
        }
    SelfplayConfig cfg;
    std::string error;
    if (!parse_args(argc, argv, cfg, error)) {
        std::fprintf(stderr, "selfplay: %s (see tavrin-tool selfplay --help)\n", error.c_str());
        return 2;
    }
    // Loaded by the parent too: a refused file stops the run at once, and the
    // shards' headers name the network.
    if (!selfplay_network_load(cfg.settings, error)) {
        std::fprintf(stderr, "selfplay: %s\n", error.c_str());
        return 2;
    }
    // A worker leaves here, after loading the network into its own process and before folders or
    // shards are touched. Only the parent writes shard files.
    if (cfg.worker) return worker_main(cfg);
    {
        SelfplayOpenings check;  // a bad file is refused here, not by every worker
        if (!selfplay_openings_load(cfg.openings_path, cfg.settings.max_plies, check, error)) {
            std::fprintf(stderr, "selfplay: %s\n", error.c_str());
            return 2;
        }
    }
    std::error_code ec;
    // An existing folder is no error. If it can't be made, shard_open fails to create its file and
    // gives the reason.
    std::filesystem::create_directories(cfg.out_dir, ec);

    RunState st;
    // Sized once, before references are taken and threads start; growing it later would move the
    // shards under them.
    st.shards.resize(static_cast<std::size_t>(cfg.shards));
    for (int k = 0; k < cfg.shards; ++k) {
        Shard& shard = st.shards[static_cast<std::size_t>(k)];
        // Seed 10 with 3 shards gives the seeds 10, 11 and 12.
        shard.seed = cfg.seed + static_cast<std::uint64_t>(k);
        shard.path = std::filesystem::path(cfg.out_dir) / selfplay_shard_name(shard.seed);
        if (!shard_open(shard, selfplay_header_of(cfg.settings, shard.seed, static_cast<std::uint32_t>(cfg.games)),
                        st, error)) {
            std::fprintf(stderr, "selfplay: %s\n", error.c_str());
            return 2;
        }
        // Starts at next, so a complete shard adds no task and a partial one adds only what it
        // lacks.
        for (std::uint32_t g = shard.next; g < static_cast<std::uint32_t>(cfg.games); ++g)
            st.tasks.push_back({static_cast<std::size_t>(k), g});
    }
    // hardware_concurrency may return 0 when the number is not known.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Never more threads than games to play: 8 cores and 3 games give 3. The inner maximum keeps
    // the number at 1 or more when no game is left.
    const int threads = std::min<int>(cfg.threads > 0 ? cfg.threads : cores,
                                      static_cast<int>(std::max<std::size_t>(st.tasks.size(), 1)));
    const bool tty = platform_stdout_is_terminal();
    std::printf("selfplay: %d shards of %d games from seed %llu into %s, %d nodes a move, %s, %d threads; %lld games "
                "(%lld positions) already there\n",
                cfg.shards, cfg.games, static_cast<unsigned long long>(cfg.seed), cfg.out_dir.c_str(),
                cfg.settings.nodes,
                cfg.settings.network.empty() ? "the hand-made evaluation" : ("network " + cfg.settings.network).c_str(),
                threads, static_cast<long long>(st.games_before),
                static_cast<long long>(st.positions_before));
    std::fflush(stdout);

    // On Unix, writing to a pipe whose reader is gone ends the process by default. Here the write
    // has to fail instead, so that worker_thread can report it.
    platform_ignore_broken_pipe();
    platform_on_interrupt(on_interrupt);
    std::string command = "\"";
    command += tool_program_path;
    command += "\"";
    command += worker_arguments(cfg);
    const auto started = std::chrono::steady_clock::now();
    // Takes the mutex for a consistent pair of counters, so it must be called without holding it.
    auto progress = [&](bool last) {
        std::lock_guard<std::mutex> hold(st.mutex);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::int64_t total = static_cast<std::int64_t>(st.tasks.size());
        // The mean time of a finished game times the games left: 30 of 120 games in 60 seconds
        // leave 60 * 90 / 30 = 180 seconds. Before the first game there is no mean, and a question
        // mark is printed.
        const double left = st.games_done > 0 ? seconds * static_cast<double>(total - st.games_done) /
                                                    static_cast<double>(st.games_done)
                                              : 0.0;
        // The carriage return goes back to the line's start, and the spaces at the end cover what
        // a longer line left there.
        std::printf(tty && !last ? "\rgames %lld/%lld  positions %lld  %.0f positions/s  left %s   "
                                 : "games %lld/%lld  positions %lld  %.0f positions/s  left %s\n",
                    static_cast<long long>(st.games_done), static_cast<long long>(total),
                    static_cast<long long>(st.positions_done),
                    seconds > 0 ? static_cast<double>(st.positions_done) / seconds : 0.0,
                    st.games_done > 0 ? clock_text(left).c_str() : "?");
        std::fflush(stdout);
    };
    {
        // The destructor of jthread joins, so the end of this block waits for all workers. The
        // code behind it can therefore read the state without the lock.
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads && !st.tasks.empty(); ++i)
            workers.emplace_back([&st, &cfg, &command] { worker_thread(st, cfg, command); });
        // The progress line on a terminal, rewritten twice a second; into a file or a
        // pipe, a line a minute.
        for (int tick = 1;; ++tick) {
            platform_sleep_ms(500);
            bool running = false;
            {
                std::lock_guard<std::mutex> hold(st.mutex);
                // An empty task list counts as finished, so a run with nothing to play ends after
                // the first sleep.
                running = st.games_done < static_cast<std::int64_t>(st.tasks.size()) && !stop_requested.load() &&
                          !st.tasks.empty();
            }
            if (!running) break;
            if (tty || tick % 120 == 0) progress(false);
        }
    }
    // Moves off the rewritten line, so the last one gets a line of its own.
    if (tty) std::printf("\n");
    progress(true);
    // Only shards stopped before their last game still have a file open. Games left in waiting are
    // not written; the next run plays them again from next onwards.
    for (Shard& shard : st.shards)
        if (shard.file != nullptr) std::fclose(shard.file);
    // Tested before the count, because a failure also leaves games undone and would otherwise be
    // reported as a plain stop.
    if (st.failed) {
        std::fprintf(stderr, "selfplay: %s\n", st.failure.c_str());
        return 1;
    }
    if (st.games_done < static_cast<std::int64_t>(st.tasks.size())) {
        std::fprintf(stderr, "selfplay: stopped; run the same command again to go on\n");
        return 1;
    }
    return 0;
}
