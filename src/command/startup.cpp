/*
 * Fills the engine's tables one after another, bitboards before the bitbase solver that reads
 * them.
 */
#include "command/startup.h"

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/evaluate.h"

void tables_init() {
  psqt_init();
  bitboards_init();
  zob_init();
  bitbases_init();
  endgames_init();
}
