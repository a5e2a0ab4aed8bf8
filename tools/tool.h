// Subcommands of tavrin-tool.
#pragma once

int tool_perft(int argc, char** argv);
int tool_divide(int argc, char** argv);
int tool_eval(int argc, char** argv);
int tool_bench(int argc, char** argv);
int tool_fen(int argc, char** argv);
int tool_match(int argc, char** argv);
