// Specialised endgame knowledge: evaluation functions that replace the classical evaluation,
// and scaling functions that scale its end-game half.
#pragma once

#include "board/position.h"

// Scale factors of the end-game half.
enum : int { SCALE_DRAW = 0, SCALE_NORMAL = 64, SCALE_MAX = 128, SCALE_NONE = 255 };

// An evaluation function returns a Value for the side to move; a scaling function returns a
// scale factor for strongSide (0..128) or SCALE_NONE.
using EndgameFunc = int (*)(const Pos* pos, Color strongSide);

// clang-format off
enum EndgameIndex : int {
  EG_NONE = 0,
  EVAL_KPK = 1, EVAL_KNNK, EVAL_KNNKP, EVAL_KBNK, EVAL_KRKP, EVAL_KRKB, EVAL_KRKN, EVAL_KQKP,
  EVAL_KQKR, EVAL_KXK,
  SCALE_KRPKR = 11, SCALE_KRPKB, SCALE_KBPKB, SCALE_KBPKN, SCALE_KBPPKB, SCALE_KRPPKRP,
  SCALE_KBPSK, SCALE_KQKRPS, SCALE_KPSK, SCALE_KPKP,
  ENDGAME_FUNC_COUNT = 21
};
// clang-format on

constexpr int ENDGAME_CODE_COUNT = 15;
constexpr int EVAL_CODE_COUNT = 9;
constexpr int ENDGAME_KEY_COUNT = 2 * ENDGAME_CODE_COUNT;

extern const EndgameFunc endgame_funcs[ENDGAME_FUNC_COUNT];
extern const char* const endgame_codes[ENDGAME_CODE_COUNT];
// Two keys per code: White as the strong side, then Black.
extern Key endgame_keys[ENDGAME_KEY_COUNT];
extern int PushToEdges[64];
extern int PushToCorners[64];

// Material key of a configuration string such as "KRPkr" (upper case: White's pieces).
Key material_key_of(const char* code);

int EvaluateKPK(const Pos* pos, Color strongSide);
int EvaluateKNNK(const Pos* pos, Color strongSide);
int EvaluateKNNKP(const Pos* pos, Color strongSide);
int EvaluateKBNK(const Pos* pos, Color strongSide);
int EvaluateKRKP(const Pos* pos, Color strongSide);
int EvaluateKRKB(const Pos* pos, Color strongSide);
int EvaluateKRKN(const Pos* pos, Color strongSide);
int EvaluateKQKP(const Pos* pos, Color strongSide);
int EvaluateKQKR(const Pos* pos, Color strongSide);
int EvaluateKXK(const Pos* pos, Color strongSide);
int ScaleKRPKR(const Pos* pos, Color strongSide);
int ScaleKRPKB(const Pos* pos, Color strongSide);
int ScaleKBPKB(const Pos* pos, Color strongSide);
int ScaleKBPKN(const Pos* pos, Color strongSide);
int ScaleKBPPKB(const Pos* pos, Color strongSide);
int ScaleKRPPKRP(const Pos* pos, Color strongSide);
int ScaleKBPsK(const Pos* pos, Color strongSide);
int ScaleKQKRPs(const Pos* pos, Color strongSide);
int ScaleKPsK(const Pos* pos, Color strongSide);
int ScaleKPKP(const Pos* pos, Color strongSide);
