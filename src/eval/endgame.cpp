// Evaluation and scaling functions for endings the general evaluation misjudges.
#include "eval/endgame.h"

#include <algorithm>
#include <cstring>

#include "eval/bitbase.h"
#include "eval/evaluate.h"

// Judges endings with few pieces in two ways: evaluation functions give a value outright, while
// scaling functions return a factor for the end-game half, or SCALE_NONE when none of their
// patterns fits. endgames_init turns the code strings into material keys and fills the two square
// tables, so it must run before either is used. The functions trust the caller to pass the right
// strongSide and matching material, because square_of needs the piece it looks up to be on the
// board. Evaluations are worked out for the strong side and signed for the side to move at the
// end.
const char* const endgame_codes[ENDGAME_CODE_COUNT] = {
    "KPk",  "KNNk",  "KNNkp", "KBNk",  "KRkp",  "KRkb",   "KRkn",   "KQkp",
    "KQkr", "KRPkr", "KRPkb", "KBPkb", "KBPkn", "KBPPkb", "KRPPkrp"};

Key endgame_keys[ENDGAME_KEY_COUNT];
// Ranges from 28 on the four centre squares to 90 in the corners; higher values mean a weak king
// that is easier to mate.
int PushToEdges[64];
// Ranges from 0 along the a8-h1 diagonal to 2940 on a1 and h8, large enough to outweigh PushClose.
int PushToCorners[64];

namespace {

// Indexed by king distance. Legal kings are at least two squares apart, so the largest bonus
// reached in play is 100.
constexpr int PushClose[8] = {140, 120, 100, 80, 60, 40, 20, 0};
// The mirror of PushClose: a knight next to its king earns the attacker 0, one seven squares away
// earns 120.
constexpr int PushAway[8] = {-20, 0, 20, 40, 60, 80, 100, 120};
// The highest value a won ending may return, so that it cannot be mistaken for a tablebase win.
constexpr int MAX_STATIC_EVAL = VALUE_TB_WIN_IN_MAX_PLY - 1;

inline int for_side_to_move(const Pos* pos, Color strongSide, int r) {
  return pos->sideToMove == strongSide ? r : -r;
}

// Maps a square so that the strong side plays up the board with its pawn on files a-d.
inline Square normalise(const Pos* pos, Color strongSide, Square sq) {
  // XOR with 56 flips the rank and XOR with 7 flips the file. A black pawn on g4 becomes g5 and
  // then b5.
  if (strongSide == BLACK) sq ^= 56;
  // The first pawn in the list decides the mirroring, so the strong side must have one. Every
  // square of a position has to pass through here with the same pawn in place, or their relations
  // are lost.
  Square pawn = square_of(pos, strongSide, PAWN);
  if (strongSide == BLACK) pawn ^= 56;
  if (file_of(pawn) >= FILE_E) sq ^= 7;
  return sq;
}

inline Bitboard forward_file(Color c, Square s) { return ForwardFileBB[c][s]; }

}  // namespace

// The key is a sum, so the order of the letters does not matter. Characters missing from
// PieceToChar, and spaces, add nothing.
Key material_key_of(const char* code) {
  Key k = 0;
  for (const char* p = code; *p; p++) {
    const char* found = std::strchr(PieceToChar, *p);
    if (found && *p != ' ') k += matKey[found - PieceToChar];
  }
  return k;
}

// Reads matKey, which must hold its final values before this runs.
void endgames_init() {
  for (int i = 0; i < ENDGAME_CODE_COUNT; i++) {
    Key white = 0, black = 0;
    for (const char* p = endgame_codes[i]; *p; p++) {
      // The search result is used unchecked, so a letter in endgame_codes has to occur in
      // PieceToChar.
      Piece pc = Piece(std::strchr(PieceToChar, *p) - PieceToChar);
      white += matKey[pc];
      // Flipping bit 3 of a piece gives the same kind in the other colour, so one pass builds both
      // keys.
      black += matKey[pc ^ 8];
    }
    endgame_keys[2 * i] = white;
    endgame_keys[2 * i + 1] = black;
  }
  for (Square s = 0; s < 64; s++) {
    int rd = std::min(rank_of(s), 7 - rank_of(s));
    int fd = std::min(file_of(s), 7 - file_of(s));
    // The divisions truncate separately: e4 has rd = fd = 3 and gets 90 - (31 + 31) = 28, while a1
    // gets 90.
    PushToEdges[s] = 90 - ((7 * rd * rd) / 2 + (7 * fd * fd) / 2);
    // Zero on the a8-h1 diagonal, 7 on a1 and -7 on h8; the absolute value makes both favoured
    // corners equal.
    int d = 7 - rank_of(s) - file_of(s);
    PushToCorners[s] = 420 * (d < 0 ? -d : d);
  }
}

// Evaluation functions -------------------------------------------------------------------

int EvaluateKPK(const Pos* pos, Color strongSide) {
  Square sk = normalise(pos, strongSide, king_square(pos, strongSide));
  Square wk = normalise(pos, strongSide, king_square(pos, strongSide ^ 1));
  Square ps = normalise(pos, strongSide, square_of(pos, strongSide, PAWN));
  // The bitbase knows the pawn's side only as White, so the side to move is translated as well as
  // the squares.
  Color us = pos->sideToMove == strongSide ? WHITE : BLACK;
  if (!bitbases_probe(sk, ps, wk, us)) return VALUE_DRAW;
  // The pawn's rank makes a further advanced pawn score higher, which leads the search to push it
  // instead of shuffling in a won position.
  return for_side_to_move(pos, strongSide, VALUE_KNOWN_WIN + PawnValueEg + rank_of(ps));
}

// Two knights cannot force mate against a bare king, so no position is examined.
int EvaluateKNNK(const Pos*, Color) { return VALUE_DRAW; }

// The enemy pawn gives the weak side spare moves, which rules out the stalemates that save a bare
// king. The value falls by 10 for each rank that pawn has advanced.
int EvaluateKNNKP(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  int r = PawnValueEg + 2 * PushToEdges[king_square(pos, weak)] -
          10 * relative_rank_of(weak, square_of(pos, weak, PAWN));
  return for_side_to_move(pos, strongSide, r);
}

int EvaluateKBNK(const Pos* pos, Color strongSide) {
  Square sk = king_square(pos, strongSide), wk = king_square(pos, strongSide ^ 1);
  // Drive the lone king to a corner the bishop controls; PushToCorners favours a1 and h8.
  if (!(DarkSquares & sq_bb(square_of(pos, strongSide, BISHOP)))) {
    // Flipping ranks turns a8 into a1 and h1 into h8, so one table serves both bishops. Both kings
    // are flipped to keep their distance unchanged.
    sk ^= 56;
    wk ^= 56;
  }
  int r = VALUE_KNOWN_WIN + 3520 + PushClose[distance(sk, wk)] + PushToCorners[wk];
  return for_side_to_move(pos, strongSide, r);
}

int EvaluateKRKP(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  // After the flip the strong side plays up the board and the enemy pawn runs down towards rank 1,
  // so p - 8 is the square in front of it.
  int flip = strongSide == WHITE ? 0 : 56;
  Square sk = king_square(pos, strongSide) ^ flip, wk = king_square(pos, weak) ^ flip;
  Square rs = square_of(pos, strongSide, ROOK) ^ flip, p = square_of(pos, weak, PAWN) ^ flip;
  Square q = make_square(file_of(p), RANK_1);
  // Used as 0 or 1 in the distance tests below, where having the move is worth one king step.
  bool strongToMove = pos->sideToMove == strongSide;
  // Cases are tried from clearest win to race: strong king in front of the pawn, weak king too far
  // from pawn and rook, then a well supported pawn that is nearly drawn. The rest compares king
  // distances to p - 8: with 2, 1 and three steps to promotion, r = 200 - 8 * (2 - 1 - 3) = 216.
  int r;
  if (forward_file(WHITE, sk) & sq_bb(p))
    r = RookValueEg - distance(sk, p);
  else if (distance(wk, p) >= 3 + !strongToMove && distance(wk, rs) >= 3)
    r = RookValueEg - distance(sk, p);
  else if (rank_of(wk) <= RANK_3 && distance(wk, p) == 1 && rank_of(sk) >= RANK_4 &&
           distance(sk, p) > 2 + strongToMove)
    r = 80 - 8 * distance(sk, p);
  else
    r = 200 - 8 * (distance(sk, p - 8) - distance(wk, p - 8) - distance(p, q));
  return for_side_to_move(pos, strongSide, r);
}

int EvaluateKRKB(const Pos* pos, Color strongSide) {
  // No material term is added, so the value stays between 28 and 90: close to a draw, yet still
  // rewarding a king driven to the edge.
  return for_side_to_move(pos, strongSide, PushToEdges[king_square(pos, strongSide ^ 1)]);
}

int EvaluateKRKN(const Pos* pos, Color strongSide) {
  Square wk = king_square(pos, strongSide ^ 1);
  Square wn = square_of(pos, strongSide ^ 1, KNIGHT);
  // A knight separated from its king can be hunted down, so distance between them counts for the
  // strong side.
  return for_side_to_move(pos, strongSide, PushToEdges[wk] + PushAway[distance(wk, wn)]);
}

int EvaluateKQKP(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  Square sk = king_square(pos, strongSide), wk = king_square(pos, weak);
  Square p = square_of(pos, weak, PAWN);
  // In the drawing case this is the whole value, at most 100, so the extra queen is not taken for
  // a win.
  int r = PushClose[distance(sk, wk)];
  // A rook or bishop pawn on the seventh with its king beside it draws by stalemate tricks.
  Bitboard drawingFiles = FileABB | FileCBB | FileFBB | FileHBB;
  if (relative_rank_of(weak, p) != RANK_7 || distance(wk, p) != 1 || !(drawingFiles & sq_bb(p)))
    r += QueenValueEg - PawnValueEg;
  return for_side_to_move(pos, strongSide, r);
}

int EvaluateKQKR(const Pos* pos, Color strongSide) {
  Square sk = king_square(pos, strongSide), wk = king_square(pos, strongSide ^ 1);
  int r = QueenValueEg - RookValueEg + PushToEdges[wk] + PushClose[distance(sk, wk)];
  return for_side_to_move(pos, strongSide, r);
}

int EvaluateKXK(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  Square wk = king_square(pos, weak), sk = king_square(pos, strongSide);
  // Without the check test a checkmated king would be reported as a draw.
  if (pos->sideToMove == weak && !checkers(pos)) {
    // The lone king is the weak side's only piece: it has a move iff some adjacent square is
    // not attacked once the king has left its square.
    Bitboard occ = pieces(pos) ^ sq_bb(wk), b = PseudoAttacks[KING][wk];
    bool hasMove = false;
    while (b && !hasMove) {
      Square t = pop_lsb(&b);
      hasMove = !(attackers_to_occ(pos, t, occ) & pieces_c(pos, strongSide));
    }
    if (!hasMove) return VALUE_DRAW;
  }
  int r = non_pawn_material_c(pos, strongSide) +
          PawnValueEg * piece_count_cp(pos, strongSide, PAWN) + PushToEdges[wk] +
          PushClose[distance(sk, wk)];
  Bitboard bishops = pieces_cp(pos, strongSide, BISHOP);
  // The win bonus needs mating material: a queen or rook, bishop with knight, or bishops on both
  // square colours. Pawns alone or bishops of one colour get the plain sum.
  if (pieces_pp(pos, QUEEN, ROOK) || (bishops && pieces_cp(pos, strongSide, KNIGHT)) ||
      ((bishops & DarkSquares) && (bishops & ~DarkSquares)))
    r = std::min(r, MAX_STATIC_EVAL - VALUE_KNOWN_WIN) + VALUE_KNOWN_WIN;
  return for_side_to_move(pos, strongSide, r);
}

// Scaling functions ----------------------------------------------------------------------

int ScaleKRPKR(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  Square K = normalise(pos, strongSide, king_square(pos, strongSide));
  Square k = normalise(pos, strongSide, king_square(pos, weak));
  Square R = normalise(pos, strongSide, square_of(pos, strongSide, ROOK));
  Square rho = normalise(pos, strongSide, square_of(pos, weak, ROOK));
  Square P = normalise(pos, strongSide, square_of(pos, strongSide, PAWN));
  int f = file_of(P), r = rank_of(P);
  Square Q = make_square(f, RANK_8);
  // One tempo for the strong side, added to or taken from king distances below.
  int t = pos->sideToMove == strongSide;

  // Third-rank defence.
  if (r <= RANK_5 && distance(k, Q) <= 1 && K <= SQ_H5 &&
      (rank_of(rho) == RANK_6 || (r <= RANK_3 && rank_of(R) != RANK_6)))
    return SCALE_DRAW;
  // Checks from behind once the pawn has reached the sixth.
  if (r == RANK_6 && distance(k, Q) <= 1 && rank_of(K) + t <= RANK_6 &&
      (rank_of(rho) == RANK_1 || (!t && file_distance(rho, P) >= 3)))
    return SCALE_DRAW;
  // With the king on the queening square and the rook on the first rank ready to check from
  // behind, the attacker makes progress only if it has the move with its king beside the pawn.
  if (r >= RANK_6 && k == Q && rank_of(rho) == RANK_1 && (!t || distance(K, P) >= 2))
    return SCALE_DRAW;
  // Rook pawn on the seventh with the rook in front: the defending king sits on g7/h7.
  if (P == SQ_A7 && R == SQ_A8 && (k == SQ_H7 || k == SQ_G7) && file_of(rho) == FILE_A &&
      (rank_of(rho) <= RANK_3 || file_of(K) >= FILE_D || rank_of(K) <= RANK_5))
    return SCALE_DRAW;
  // The defending king blocks the pawn and the attacking king is too far away.
  if (r <= RANK_5 && k == P + 8 && distance(K, P) - t >= 2 && distance(K, rho) - t >= 2)
    return SCALE_DRAW;
  // Rook behind a pawn on the seventh, with a king that wins the race to the queening square. A
  // king one step away gives 128 - 2 = 126.
  if (r == RANK_7 && f != FILE_A && file_of(R) == f && R != Q &&
      distance(K, Q) < distance(k, Q) - 2 + t && distance(K, Q) < distance(k, R) + t)
    return SCALE_MAX - 2 * distance(K, Q);
  // The same race for a pawn further back, now to both the queening square and the square ahead of
  // the pawn. Pawn e5 and king d6 give 128 - 8 * 3 - 2 * 2 = 100.
  if (f != FILE_A && file_of(R) == f && R < P && distance(K, Q) < distance(k, Q) - 2 + t &&
      distance(K, P + 8) < distance(k, P + 8) - 2 + t &&
      (distance(k, R) + t >= 3 ||
       (distance(K, Q) < distance(k, R) + t && distance(K, P + 8) < distance(k, R) + t)))
    return SCALE_MAX - 8 * distance(P, Q) - 2 * distance(K, Q);
  // Squares are numbered rank by rank, so k > P roughly means that the defending king is ahead of
  // the pawn.
  if (r <= RANK_4 && k > P) {
    if (file_of(k) == f) return 10;
    // The attacking king's distance lowers the factor: 18 at three squares, 10 at seven.
    if (file_distance(k, P) == 1 && distance(K, k) > 2) return 24 - 2 * distance(K, k);
  }
  return SCALE_NONE;
}

int ScaleKRPKB(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  Square P = square_of(pos, strongSide, PAWN);
  if (!((FileABB | FileHBB) & sq_bb(P))) return SCALE_NONE;
  Square k = king_square(pos, weak), b = square_of(pos, weak, BISHOP);
  Square sk = king_square(pos, strongSide);
  int r = relative_rank_of(strongSide, P), push = pawn_push(strongSide);
  // P + 2 * push is the queening square here, and the bishop bears on the square just ahead of the
  // pawn from at least two files away.
  if (r == RANK_6 && distance(P + 2 * push, k) <= 1 &&
      (PseudoAttacks[BISHOP][b] & sq_bb(P + push)) && file_distance(b, P) >= 2)
    return 8;
  // From the fifth rank the queening square is three steps away and of the other colour than the
  // pawn, so a bishop on the pawn's colour cannot guard it.
  if (r == RANK_5 && !opposite_colors(b, P)) {
    int d = distance(P + 3 * push, k);
    // The exception is a king in the corner with the attacking king two squares in front of it on
    // the same file.
    if (d <= 2 && !(d == 0 && k == sk + 2 * push)) return 24;
    return 48;
  }
  return SCALE_NONE;
}

int ScaleKBPKB(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  Square P = square_of(pos, strongSide, PAWN);
  Square sb = square_of(pos, strongSide, BISHOP), wb = square_of(pos, weak, BISHOP);
  Square k = king_square(pos, weak);
  // A king ahead of the pawn cannot be driven off if the bishop never attacks its square colour;
  // up to the sixth rank the colour is not required.
  if ((forward_file(strongSide, P) & sq_bb(k)) &&
      (opposite_colors(k, sb) || relative_rank_of(strongSide, k) <= RANK_6))
    return SCALE_DRAW;
  if (opposite_colors(sb, wb)) return SCALE_DRAW;
  return SCALE_NONE;
}

int ScaleKBPKN(const Pos* pos, Color strongSide) {
  Square P = square_of(pos, strongSide, PAWN);
  Square sb = square_of(pos, strongSide, BISHOP), k = king_square(pos, strongSide ^ 1);
  // The blockade test is that of ScaleKBPKB; a knight has no square colour, so there is no second
  // rule.
  if ((forward_file(strongSide, P) & sq_bb(k)) &&
      (opposite_colors(k, sb) || relative_rank_of(strongSide, k) <= RANK_6))
    return SCALE_DRAW;
  return SCALE_NONE;
}

int ScaleKBPPKB(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  Square sb = square_of(pos, strongSide, BISHOP), wb = square_of(pos, weak, BISHOP);
  if (!opposite_colors(sb, wb)) return SCALE_NONE;
  const uint8_t* pl = piece_list(pos, make_piece(strongSide, PAWN));
  // After the swap p1 is the more advanced pawn; with equal ranks it stays pl[1].
  Square p1 = pl[1], p2 = pl[0];
  if (relative_rank_of(strongSide, pl[0]) > relative_rank_of(strongSide, pl[1])) {
    p1 = pl[0];
    p2 = pl[1];
  }
  // For pawns on e5 and d4 the two blockade squares are e6 and d5.
  Square block1 = p1 + pawn_push(strongSide);
  Square block2 = make_square(file_of(p2), rank_of(p1));
  Square k = king_square(pos, weak);
  bool safe = opposite_colors(k, sb);

  if (file_of(p1) == file_of(p2)) {
    if (file_of(k) == file_of(block1) &&
        relative_rank_of(strongSide, k) >= relative_rank_of(strongSide, block1) && safe)
      return SCALE_DRAW;
  } else if (file_distance(p1, p2) == 1) {
    // The king holds one blockade square and the bishop must hold the other, unless the rear pawn
    // is two or more ranks behind.
    if (k == block1 && safe &&
        (wb == block2 || (bishop_attacks(wb, pieces(pos)) & sq_bb(block2)) ||
         rank_distance(p1, p2) >= 2))
      return SCALE_DRAW;
    if (k == block2 && safe && (wb == block1 || (bishop_attacks(wb, pieces(pos)) & sq_bb(block1))))
      return SCALE_DRAW;
  }
  return SCALE_NONE;
}

int ScaleKRPPKRP(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  const uint8_t* pl = piece_list(pos, make_piece(strongSide, PAWN));
  Square p1 = pl[0], p2 = pl[1];
  Bitboard theirPawns = pieces_cp(pos, weak, PAWN);
  // Both pawns must have the enemy pawn in their path or on a neighbouring file; if either is
  // passed, nothing is scaled.
  if (!(theirPawns & PassedPawnSpan[strongSide][p1]) ||
      !(theirPawns & PassedPawnSpan[strongSide][p2]))
    return SCALE_NONE;
  Square k = king_square(pos, weak);
  int r = std::max(relative_rank_of(strongSide, p1), relative_rank_of(strongSide, p2));
  // The king stands ahead of both pawns and within a file of each. A leading pawn on the fourth
  // rank has r = 3 and gives 21.
  if (file_distance(k, p1) <= 1 && file_distance(k, p2) <= 1 && relative_rank_of(strongSide, k) > r)
    return 7 * r;
  return SCALE_NONE;
}

int ScaleKBPsK(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  Bitboard strongPawns = pieces_cp(pos, strongSide, PAWN), allPawns = pieces_p(pos, PAWN);
  Square sb = square_of(pos, strongSide, BISHOP);
  Square wk = king_square(pos, weak), sk = king_square(pos, strongSide);

  // Rook pawns with a queening square the bishop does not control.
  if (!(strongPawns & ~FileABB) || !(strongPawns & ~FileHBB)) {
    // The pawns share a file, so any of them gives the queening corner. The mask test also passes
    // for an empty set, hence a pawn is a precondition for lsb.
    Square q = relative_square(strongSide, make_square(file_of(lsb(strongPawns)), RANK_8));
    if (opposite_colors(q, sb) && distance(q, wk) <= 1) return SCALE_DRAW;
  }
  // Knight-file pawns blocked by an enemy pawn on the seventh that the king can guard.
  if ((!(allPawns & ~FileBBB) || !(allPawns & ~FileGBB)) && non_pawn_material_c(pos, weak) == 0 &&
      pieces_cp(pos, weak, PAWN)) {
    Bitboard wp = pieces_cp(pos, weak, PAWN);
    // Picks the enemy pawn nearest its own home rank, the one that can still stand on the strong
    // side's seventh.
    Square w = strongSide == WHITE ? msb(wp) : lsb(wp);
    // The blocker must be fixed by a pawn right below it, and either immune to the bishop by
    // colour or faced by a lone pawn.
    if (relative_rank_of(strongSide, w) == RANK_7 &&
        (strongPawns & sq_bb(w - pawn_push(strongSide))) &&
        (opposite_colors(sb, w) || !more_than_one(strongPawns))) {
      int d = distance(w, wk);
      if (relative_rank_of(strongSide, wk) >= RANK_7 && d <= 2 && d <= distance(w, sk))
        return SCALE_DRAW;
    }
  }
  return SCALE_NONE;
}

int ScaleKQKRPs(const Pos* pos, Color strongSide) {
  Color weak = strongSide ^ 1;
  Square wk = king_square(pos, weak), sk = king_square(pos, strongSide);
  Square rs = square_of(pos, weak, ROOK);
  // A fortress: the rook on its third rank is guarded by a pawn next to its king, which cuts off
  // the attacking king. PawnAttacks taken from the rook's square for the strong colour yields the
  // squares where such a guarding pawn stands.
  if (relative_rank_of(weak, wk) <= RANK_2 && relative_rank_of(weak, sk) >= RANK_4 &&
      relative_rank_of(weak, rs) == RANK_3 &&
      (pieces_cp(pos, weak, PAWN) & PseudoAttacks[KING][wk] & PawnAttacks[strongSide][rs]))
    return SCALE_DRAW;
  return SCALE_NONE;
}

int ScaleKPsK(const Pos* pos, Color strongSide) {
  Bitboard strongPawns = pieces_cp(pos, strongSide, PAWN);
  Square wk = king_square(pos, strongSide ^ 1);
  // The span covers the weak king's file and its neighbours, so pawns on both edges never fit in
  // it together and the king faces one edge only.
  if (!(strongPawns & ~(FileABB | FileHBB)) && !(strongPawns & ~PassedPawnSpan[strongSide ^ 1][wk]))
    return SCALE_DRAW;
  return SCALE_NONE;
}

int ScaleKPKP(const Pos* pos, Color strongSide) {
  Square sk = normalise(pos, strongSide, king_square(pos, strongSide));
  Square wk = normalise(pos, strongSide, king_square(pos, strongSide ^ 1));
  Square ps = normalise(pos, strongSide, square_of(pos, strongSide, PAWN));
  // A pawn this far advanced, other than a rook pawn, may win even where the bare ending is drawn,
  // so the probe is not trusted.
  if (rank_of(ps) >= RANK_5 && file_of(ps) != FILE_A) return SCALE_NONE;
  Color us = pos->sideToMove == strongSide ? WHITE : BLACK;
  // The enemy pawn is left out of the probe: if the strong side cannot win without it on the
  // board, the ending counts as drawn.
  return bitbases_probe(sk, ps, wk, us) ? SCALE_NONE : SCALE_DRAW;
}

// clang-format off
const EndgameFunc endgame_funcs[ENDGAME_FUNC_COUNT] = {
    nullptr,      EvaluateKPK,  EvaluateKNNK, EvaluateKNNKP, EvaluateKBNK,  EvaluateKRKP,
    EvaluateKRKB, EvaluateKRKN, EvaluateKQKP, EvaluateKQKR,  EvaluateKXK,   ScaleKRPKR,
    ScaleKRPKB,   ScaleKBPKB,   ScaleKBPKN,   ScaleKBPPKB,   ScaleKRPPKRP,  ScaleKBPsK,
    ScaleKQKRPs,  ScaleKPsK,    ScaleKPKP};
// clang-format on
