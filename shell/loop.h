// The command loop, the top of shell/: it reads the front end's lines through the
// engine (engine_step) and chooses the protocol that handles them.
#pragma once

// Runs the session: the engine's start state, then one command line per pass until
// "quit", the end of the input or the front end's going ends the process.
[[noreturn]] void loop_run();
