/*
 * Holds the process-wide engine parameters, with a function that restores their starting values.
 */
#include "eval/params.h"

EngineParams engine_params = {1, 1, 1, 1, 1, 20};

void engine_params_init() { engine_params = EngineParams{1, 1, 1, 1, 1, 20}; }
