// Fixed engine parameters, set once at start-up.
#pragma once

struct EngineParams {
    // Evaluation switches; all on.
    int eval_attack_balance;
    int eval_pawn_majority;
    int eval_defenders;
    int eval_endgame_pawns;
    int eval_recognisers;
    // Moves to go that the time allocation assumes when "movestogo" is absent or unusable.
    int default_moves_to_go;
};

extern EngineParams engine_params;
void engine_params_init();
