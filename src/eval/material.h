// The per-thread material table: everything the classical evaluation derives from the
// material alone, cached by material key.
#pragma once

#include "board/position.h"

struct MaterialEntry {
  Key key;
  int32_t phase;           // 0 (pure endgame) .. 128 (full middle game)
  int16_t imbalanceValue;  // White minus Black, applied to both halves
  uint8_t evalIndex;       // specialised evaluation function, 0 = none
  uint8_t evalSide;        // its strong side
  uint8_t scaleIndex[2];   // per colour: scaling function, 0 = none
  uint8_t scaleFactor[2];  // per colour: default scale factor as the stronger side
};
static_assert(sizeof(MaterialEntry) == MATERIAL_ENTRY_SIZE);

constexpr int MATERIAL_TABLE_SIZE = 8192;
constexpr int PHASE_MIDGAME = 128;

void material_entry_fill(const Pos* pos, MaterialEntry* entry, Key key);
int imbalance(Color us, const int imbalanceCounts[2][8]);

inline MaterialEntry* material_probe(Pos* pos) {
  Key key = pos->st->materialKey;
  MaterialEntry* e = &pos->materialTable[key >> 51];
  if (e->key != key) material_entry_fill(pos, e, key);
  return e;
}
