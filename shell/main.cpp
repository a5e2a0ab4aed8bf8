// The engine process: no arguments; it ends through "quit", a failed
// "checkpos" or a fatal error.
#include "shell/engine.h"

int main() {
    engine_start();
    engine_loop();
}
