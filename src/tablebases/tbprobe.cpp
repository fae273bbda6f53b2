// WDL, DTZ and DTM probes. The tables hold positions without en passant rights (and a DTZ
// file only one side to move); small searches over captures and quiet moves fill the gaps.
#include "tablebases/tbprobe.h"

#include <climits>

#include "movegen/movegen.h"
#include "tablebases/tbcore.h"

namespace {

constexpr int WdlToMap[5] = {1, 3, 0, 2, 0};
constexpr int PAFlags[5] = {8, 0, 0, 0, 4};

struct TableRef {
  TbRecord* record;
  bool flip;  // Black holds the first-listed side: colours (and, with pawns, ranks) swap
  int side;   // 0: the first-listed side is to move
};

// Finds and loads the table of the position's material for one kind.
bool lookup(const Pos* pos, int kind, int* success, TableRef* ref) {
  Key key = pos->st->materialKey;
  TbHashSlot* slot = tb_hash_find(key);
  TbRecord* r = slot->record.load(std::memory_order_acquire);
  // A pawn on the first or last rank has no index (outside input only; the search never
  // makes such positions).
  if (!r || (kind == KIND_DTZ && !r->hasDtz) || (kind == KIND_DTM && !r->hasDtm) ||
      (r->hasPawns && (pieces_p(pos, PAWN) & (Rank1BB | Rank8BB))) ||
      !load_table_kind(slot, r, pos, kind)) {
    *success = 0;
    return false;
  }
  ref->record = r;
  if (r->isSymmetric) {
    ref->flip = pos->sideToMove == BLACK;
    ref->side = 0;
  } else {
    ref->flip = key != r->key;
    ref->side = (pos->sideToMove == WHITE) == ref->flip;
  }
  return true;
}

// Squares of the pieces of an encoding from position `from` on, in its order.
// With pawns the board is mirrored top to bottom along with the colour swap.
void fill_squares(const Pos* pos, const TbEncoding* e, int n, int from, bool flip, int mirror,
                  int* sq) {
  for (int i = from; i < n;) {
    int pc = e->pieces[i];
    Bitboard b = pieces_cp(pos, (pc >> 3) ^ int(flip), pc & 7);
    if (!b) {  // cannot happen for the material of the table; keeps the loop finite
      sq[i++] = 0;
      continue;
    }
    while (b && i < n) sq[i++] = pop_lsb(&b) ^ mirror;
  }
}

// Lists the leading pawns first, the one that selects the sub-table in front. Returns the
// sub-table number, -1 for a pawn on a rank no sub-table covers.
int lead_pawns(const Pos* pos, TbRecord* r, int kind, bool flip, int row, int* sq) {
  int pc = tb_encoding(r, kind, 0, 0)->pieces[0];
  int mirror = flip ? 56 : 0;
  Bitboard b = pieces_cp(pos, (pc >> 3) ^ int(flip), PAWN);
  int k = r->pawnCount[0], i = 0;
  while (b && i < k) sq[i++] = pop_lsb(&b) ^ mirror;
  if (i != k) return -1;
  for (int j = 1; j < k; j++)
    if (Flap[row][sq[0]] > Flap[row][sq[j]]) {
      int tmp = sq[0];
      sq[0] = sq[j];
      sq[j] = tmp;
    }
  if (row == 0) return FileToFile[sq[0] & 7];
  int t = (sq[0] - 8) >> 3;
  return t >= 0 && t < 6 ? t : -1;
}

inline uint32_t value12(const uint8_t* w) { return w[0] | uint32_t(w[1] & 15) << 8; }
inline uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline void make(Pos* pos, Move m) { do_move(pos, m, gives_check(pos, pos->st, m)); }

ScoredMove* list_begin(const Pos* pos) { return (pos->st - 1)->endMoves; }

// The capture generator lists only queen promotions (and knight promotions that check);
// capture searches need every promotion that captures.
ScoredMove* add_underpromotion_captures(const Pos* pos, ScoredMove* begin, ScoredMove* end) {
  ScoredMove* extra = end;
  for (ScoredMove* m = begin; m < end; m++) {
    Move mv = m->move;
    if (type_of_move(mv) != PROMOTION || promotion_type(mv) != QUEEN || is_empty(pos, to_sq(mv)))
      continue;
    Square from = from_sq(mv), to = to_sq(mv);
    (extra++)->move = make_promotion(from, to, ROOK);
    (extra++)->move = make_promotion(from, to, BISHOP);
    if (!(m + 1 < end && from_to(m[1].move) == from_to(mv)))
      (extra++)->move = make_promotion(from, to, KNIGHT);
  }
  return extra;
}

// Evasions when in check, else the captures with all promotions that capture.
ScoredMove* generate_tactical(Pos* pos) {
  ScoredMove* begin = list_begin(pos);
  ScoredMove* end = checkers(pos)
                        ? generate_evasions(pos, begin)
                        : add_underpromotion_captures(pos, begin, generate_captures(pos, begin));
  pos->st->endMoves = end;
  return end;
}

ScoredMove* generate_all(Pos* pos) {
  ScoredMove* begin = list_begin(pos);
  ScoredMove* end = checkers(pos) ? generate_evasions(pos, begin)
                                  : generate_non_evasions(pos, begin);
  pos->st->endMoves = end;
  return end;
}

bool is_mate(Pos* pos) {
  return checkers(pos) && generate_legal(pos, list_begin(pos)) == list_begin(pos);
}

}  // namespace

int probe_wdl_table(Pos* pos, int* success) {
  if (pos->st->materialKey == matKey[W_KING] + matKey[B_KING]) return 0;
  TableRef ref;
  if (!lookup(pos, KIND_WDL, success, &ref)) return 0;
  TbRecord* r = ref.record;
  int sq[TB_PIECES + 1] = {};
  const TbEncoding* e;
  uint64_t idx;
  if (!r->hasPawns) {
    e = tb_encoding(r, KIND_WDL, ref.side, 0);
    fill_squares(pos, e, r->totalPieces, 0, ref.flip, 0, sq);
    idx = encode_piece(sq, e, r);
  } else {
    int t = lead_pawns(pos, r, KIND_WDL, ref.flip, 0, sq);
    if (t < 0) {
      *success = 0;
      return 0;
    }
    e = tb_encoding(r, KIND_WDL, ref.side, t);
    fill_squares(pos, e, r->totalPieces, r->pawnCount[0], ref.flip, ref.flip ? 56 : 0, sq);
    idx = encode_pawn_f(sq, e, r);
  }
  const uint8_t* w = e->decoder ? decode_value(e->decoder, idx) : nullptr;
  if (!w || w[0] > 4) {
    *success = 0;
    return 0;
  }
  return int(w[0]) - 2;
}

int probe_dtz_table(Pos* pos, int wdl, int* success) {
  TableRef ref;
  if (!lookup(pos, KIND_DTZ, success, &ref)) return 0;
  TbRecord* r = ref.record;
  int sq[TB_PIECES + 1] = {};
  int t = 0;
  uint8_t flags;
  const uint8_t* map;
  const uint16_t *mapStart, *mapCount;
  if (r->hasPawns) {
    auto* p = static_cast<TbPawnRecord*>(r);
    t = lead_pawns(pos, r, KIND_DTZ, ref.flip, 0, sq);
    if (t < 0) {
      *success = 0;
      return 0;
    }
    flags = p->dtzFlags[t];
    map = p->dtzMap;
    mapStart = p->dtzMapStart[t];
    mapCount = p->dtzMapCount[t];
  } else {
    auto* p = static_cast<TbPieceRecord*>(r);
    flags = p->dtzFlags;
    map = p->dtzMap;
    mapStart = p->dtzMapStart;
    mapCount = p->dtzMapCount;
  }
  if (!r->isSymmetric && (flags & 1) != ref.side) {
    *success = -1;
    return 0;
  }
  const TbEncoding* e = tb_encoding(r, KIND_DTZ, 0, t);
  uint64_t idx;
  if (r->hasPawns) {
    fill_squares(pos, e, r->totalPieces, r->pawnCount[0], ref.flip, ref.flip ? 56 : 0, sq);
    idx = encode_pawn_f(sq, e, r);
  } else {
    fill_squares(pos, e, r->totalPieces, 0, ref.flip, 0, sq);
    idx = encode_piece(sq, e, r);
  }
  const uint8_t* w = decode_value(e->decoder, idx);
  if (!w) {
    *success = 0;
    return 0;
  }
  uint32_t v = value12(w);
  if (flags & 2) {
    int m = WdlToMap[wdl + 2];
    if (v >= mapCount[m]) {
      *success = 0;
      return 0;
    }
    v = flags & 16 ? rd16(map + 2 * (uint32_t(mapStart[m]) + v)) : map[mapStart[m] + v];
  }
  if (!(flags & PAFlags[wdl + 2]) || (wdl & 1)) v *= 2;
  return int(v);
}

int probe_ab(Pos* pos, int alpha, int beta, int* success) {
  ScoredMove* end = generate_tactical(pos);
  for (ScoredMove* m = list_begin(pos); m < end; m++) {
    Move mv = m->move;
    if (!is_capture(pos, mv) || !is_legal(pos, mv)) continue;
    make(pos, mv);
    int v = -probe_ab(pos, -beta, -alpha, success);
    undo_move(pos, mv);
    if (*success == 0) return 0;
    if (v > alpha) {
      if (v >= beta) return v;
      alpha = v;
    }
  }
  int v = probe_wdl_table(pos, success);
  return alpha > v ? alpha : v;
}

int TB_probe_wdl(Pos* pos, int* success) {
  *success = 1;
  ScoredMove* begin = list_begin(pos);
  ScoredMove* end = generate_tactical(pos);

  int bestCap = -3, bestEp = -3;
  for (ScoredMove* m = begin; m < end; m++) {
    Move mv = m->move;
    if (!is_capture(pos, mv) || !is_legal(pos, mv)) continue;
    make(pos, mv);
    int v = -probe_ab(pos, -2, -bestCap, success);
    undo_move(pos, mv);
    if (*success == 0) return 0;
    if (v > bestCap) {
      if (v == 2) {
        *success = 2;
        return 2;
      }
      if (type_of_move(mv) == ENPASSANT)
        bestEp = v > bestEp ? v : bestEp;
      else
        bestCap = v;
    }
  }

  int v = probe_wdl_table(pos, success);
  if (*success == 0) return 0;

  if (bestEp > bestCap) {
    if (bestEp > v) {
      *success = 2;
      return bestEp;
    }
    bestCap = bestEp;
  }
  if (bestCap >= v) {
    *success = bestCap > 0 ? 2 : 1;
    return bestCap;
  }

  // Only en passant captures may be legal: without the en passant right the table's
  // position would be stalemate, so its value does not apply.
  if (bestEp > -3 && v == 0) {
    for (ScoredMove* m = begin; m < end; m++)
      if (type_of_move(m->move) != ENPASSANT && is_legal(pos, m->move)) return v;
    if (!checkers(pos)) {
      ScoredMove* qend = generate_quiets(pos, end);
      for (ScoredMove* m = end; m < qend; m++)
        if (is_legal(pos, m->move)) return v;
    }
    *success = 2;
    return bestEp;
  }
  return v;
}

int TB_probe_dtz(Pos* pos, int* success) {
  int wdl = TB_probe_wdl(pos, success);
  if (*success == 0 || wdl == 0) return 0;
  if (*success == 2) return WdlToDtz[wdl + 2];

  ScoredMove* begin = list_begin(pos);
  ScoredMove* end = nullptr;
  if (wdl > 0) {
    // A pawn move that keeps the win zeroes the counter at once.
    end = generate_all(pos);
    for (ScoredMove* m = begin; m < end; m++) {
      Move mv = m->move;
      if (type_of(moved_piece(pos, mv)) != PAWN || is_capture(pos, mv) || !is_legal(pos, mv))
        continue;
      make(pos, mv);
      int v = -TB_probe_wdl(pos, success);
      undo_move(pos, mv);
      if (*success == 0) return 0;
      if (v == wdl) return WdlToDtz[wdl + 2];
    }
  }

  int dtz = probe_dtz_table(pos, wdl, success);
  if (*success >= 0) return wdl > 0 ? WdlToDtz[wdl + 2] + dtz : WdlToDtz[wdl + 2] - dtz;

  // The file holds the other side to move: one ply of search over the moves that do not
  // zero the counter.
  int best;
  if (wdl > 0) {
    best = INT_MAX;
  } else {
    best = WdlToDtz[wdl + 2];
    end = generate_all(pos);
  }
  for (ScoredMove* m = begin; m < end; m++) {
    Move mv = m->move;
    if (is_capture(pos, mv) || type_of(moved_piece(pos, mv)) == PAWN || !is_legal(pos, mv))
      continue;
    make(pos, mv);
    int v = -TB_probe_dtz(pos, success);
    if (v == 1 && is_mate(pos))
      best = 1;
    else if (wdl > 0) {
      if (v > 0 && v + 1 < best) best = v + 1;
    } else {
      if (v - 1 < best) best = v - 1;
    }
    undo_move(pos, mv);
    if (*success == 0) return 0;
  }
  // No move keeps the win: the tables contradict each other.
  if (best == INT_MAX) {
    *success = 0;
    return 0;
  }
  // The flag still holds what the last child probe left (another side, a capture); the
  // result itself is a plain table value.
  *success = 1;
  return best;
}

int probe_dtm_table(Pos* pos, int* success) {
  TableRef ref;
  if (!lookup(pos, KIND_DTM, success, &ref)) return 0;
  TbRecord* r = ref.record;
  bool flip = ref.flip;
  int side = ref.side;
  int sq[TB_PIECES + 1] = {};
  int t = 0;
  const TbEncoding* e;
  uint64_t idx;
  const uint8_t* map;
  uint16_t start, count;
  if (!r->hasPawns) {
    auto* p = static_cast<TbPieceRecord*>(r);
    e = tb_encoding(r, KIND_DTM, side, 0);
    fill_squares(pos, e, r->totalPieces, 0, flip, 0, sq);
    idx = encode_piece(sq, e, r);
    map = p->dtmMap;
    start = p->dtmMapStart[side][0];
    count = p->dtmMapCount[side][0];
  } else {
    auto* p = static_cast<TbPawnRecord*>(r);
    if (p->dtmColoursSwapped) {
      flip = !flip;
      side ^= 1;
    }
    t = lead_pawns(pos, r, KIND_DTM, flip, 1, sq);
    if (t < 0) {
      *success = 0;
      return 0;
    }
    e = tb_encoding(r, KIND_DTM, side, t);
    fill_squares(pos, e, r->totalPieces, r->pawnCount[0], flip, flip ? 56 : 0, sq);
    idx = encode_pawn_r(sq, e, r);
    map = p->dtmMap;
    start = p->dtmMapStart[t][side][0];
    count = p->dtmMapCount[t][side][0];
  }
  const uint8_t* w = e->decoder ? decode_value(e->decoder, idx) : nullptr;
  if (!w) {
    *success = 0;
    return 0;
  }
  uint32_t v = value12(w);
  if (r->dtmLossesOnly) return int(v);
  if (v >= count) {
    *success = 0;
    return 0;
  }
  return int(rd16(map + 2 * (uint32_t(start) + v)));
}

Value probe_dtm_loss(Pos* pos, int* success) {
  ScoredMove* end = generate_tactical(pos);
  Value best = -VALUE_INFINITE;
  int epCount = 0;
  for (ScoredMove* m = list_begin(pos); m < end; m++) {
    Move mv = m->move;
    if (!is_capture(pos, mv) || !is_legal(pos, mv)) continue;
    if (type_of_move(mv) == ENPASSANT) epCount++;
    make(pos, mv);
    Value w = 1 - probe_dtm_win(pos, success);
    undo_move(pos, mv);
    if (*success == 0) return 0;
    if (w > best) best = w;
  }
  // Only en passant captures are legal: the table's position would be stalemate.
  if (epCount > 0 && generate_legal(pos, end) - end == epCount) return best;
  Value v = -VALUE_MATE + 2 * probe_dtm_table(pos, success);
  if (*success == 0) return 0;
  return v > best ? v : best;
}

Value probe_dtm_win(Pos* pos, int* success) {
  ScoredMove* end = generate_all(pos);
  Value best = -VALUE_INFINITE;
  for (ScoredMove* m = list_begin(pos); m < end; m++) {
    Move mv = m->move;
    if (!is_legal(pos, mv)) continue;
    make(pos, mv);
    // Losses that the 50-move rule saves still count: distance to mate ignores the rule.
    bool lost = ep_square(pos) ? TB_probe_wdl(pos, success) < 0 : probe_ab(pos, -1, 0, success) < 0;
    Value w = lost && *success ? -probe_dtm_loss(pos, success) - 1 : -VALUE_INFINITE;
    undo_move(pos, mv);
    if (*success == 0) return 0;
    if (w > best) best = w;
  }
  return best;
}

Value TB_probe_dtm(Pos* pos, int wdl, int* success) {
  *success = 1;
  return wdl <= 0 ? probe_dtm_loss(pos, success) : probe_dtm_win(pos, success);
}
