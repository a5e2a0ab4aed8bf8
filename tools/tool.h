// Subcommands of tavrin-tool.
#pragma once

int tool_perft(int argc, char** argv);
int tool_divide(int argc, char** argv);
int tool_eval(int argc, char** argv);
int tool_bench(int argc, char** argv);
int tool_fen(int argc, char** argv);
int tool_match(int argc, char** argv);
int tool_selfplay(int argc, char** argv);

// The path this program was started by (argv[0]): selfplay starts itself as its workers.
extern const char* tool_program_path;
int tool_nnue(int argc, char** argv);
// "--nnue FILE" of eval and bench: the file (or "builtin", the built-in network)
// becomes the current network; false, with the reason on standard error, if refused.
bool tool_load_network(const char* what);
