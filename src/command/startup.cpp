#include "command/startup.h"

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/psqt.h"

void tables_init() {
  psqt_init();
  bitboards_init();
  zob_init();
  bitbases_init();
  endgames_init();
}
