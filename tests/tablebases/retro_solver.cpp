/*
 * Solves small chess endings by working backwards from mate and gives each position its distance
 * in plies. A value d above 0 is a win in d plies, -d-1 is a loss in d plies, and 0 is a draw or a
 * state that does not exist. solve_material numbers every placement, solve_reduced one per
 * symmetry class, and both hand run_retrograde two callbacks: a summary of a state's forward moves
 * and a list of its predecessors. Captures and promotions leave the material and take their values
 * from tables solved earlier, so those must come first.
 */
#include "retro_solver.h"

#include <algorithm>
#include <functional>

#include "board/fen_text.h"
#include "reduced_solver.h"

namespace {

PieceType type_of_letter(char c) {
  switch (c) {
      // clang-format off
  case 'K': return KING;
  case 'Q': return QUEEN;
  case 'R': return ROOK;
  case 'B': return BISHOP;
  case 'N': return KNIGHT;
  // Whatever is not one of the five letters above counts as a pawn, so names must be well formed.
  default: return PAWN;
      // clang-format on
  }
}

std::vector<SolverPiece> pieces_of_name(const std::string& name) {
  std::vector<SolverPiece> v;
  Color c = WHITE;
  for (char ch : name) {
    if (ch == 'v')
      c = BLACK;
    else
      v.push_back({c, type_of_letter(ch)});
  }
  return v;
}

// A board with explicit pieces, for move generation on the solver's placements.
struct Men {
  // p and sq run in parallel and only their first n entries count. The order of the pieces
  // matters: entry k is piece k of the table being solved.
  int n;
  SolverPiece p[8];
  int sq[8];
  Color stm;
  Bitboard occ() const {
    Bitboard b = 0;
    for (int i = 0; i < n; i++) b |= sq_bb(sq[i]);
    return b;
  }
  int at(int s) const {
    for (int i = 0; i < n; i++)
      if (sq[i] == s) return i;
    return -1;
  }
};

Bitboard attacks_of(const Men& m, int i, Bitboard occ) {
  PieceType pt = m.p[i].type;
  // These are the squares a pawn attacks, not those it can advance to; for_each_move handles
  // pushes apart.
  if (pt == PAWN) return PawnAttacks[m.p[i].color][m.sq[i]];
  return attacks_bb(pt, m.sq[i], occ);
}

bool attacked(const Men& m, int s, Color by) {
  Bitboard occ = m.occ();
  for (int i = 0; i < m.n; i++)
    if (m.p[i].color == by && (attacks_of(m, i, occ) & sq_bb(s))) return true;
  return false;
}

int king_of(const Men& m, Color c) {
  for (int i = 0; i < m.n; i++)
    if (m.p[i].color == c && m.p[i].type == KING) return m.sq[i];
  return -1;
}

// Rejects pawns on the first or last rank, two men on one square, and a side not to move that
// stands in check. The last test also rules out touching kings, as each attacks the other.
bool legal_placement(const Men& m) {
  for (int i = 0; i < m.n; i++) {
    if (m.p[i].type == PAWN && (m.sq[i] < 8 || m.sq[i] >= 56)) return false;
    for (int j = 0; j < i; j++)
      if (m.sq[i] == m.sq[j]) return false;
  }
  return !attacked(m, king_of(m, m.stm ^ 1), m.stm);
}

bool cannot_mate(const std::vector<SolverPiece>& ps) {
  int others = 0, minors = 0;
  for (const SolverPiece& p : ps) {
    if (p.type == KING) continue;
    others++;
    minors += p.type == KNIGHT || p.type == BISHOP;
  }
  // Bare kings or a single minor piece are draws without a table. Two minors are not settled here
  // and need a solved table.
  return others == 0 || (others == 1 && minors == 1);
}

// The value of a position outside the combination, from its side to move's view.
int16_t value_elsewhere(const Men& m, const std::vector<const SolvedTable*>& known, bool* found) {
  std::vector<SolverPiece> ps(m.p, m.p + m.n);
  *found = true;
  if (cannot_mate(ps)) return 0;
  for (const SolvedTable* t : known) {
    if (int(t->pieces.size()) != m.n) continue;
    // A table also serves the material with colours exchanged. Then the colours, the side to move
    // and the ranks are all turned: a black queen on d1 (3) is looked up as a white one on d8 (3 ^
    // 56 = 59). The value needs no change of sign, because it is seen from the side to move.
    for (int swap = 0; swap < 2; swap++) {
      SolverBoard b{};
      // Marks the men already matched, so that two like pieces in the table need two on the board.
      // As the numbers of men are equal, a full match means the same material.
      std::vector<bool> used(size_t(m.n), false);
      bool ok = true;
      for (size_t k = 0; k < t->pieces.size() && ok; k++) {
        ok = false;
        for (int i = 0; i < m.n; i++)
          if (!used[size_t(i)] && m.p[i].type == t->pieces[k].type &&
              (m.p[i].color ^ swap) == t->pieces[k].color) {
            used[size_t(i)] = true;
            b.sq[k] = swap ? m.sq[i] ^ 56 : m.sq[i];
            ok = true;
            break;
          }
      }
      if (!ok) continue;
      b.stm = m.stm ^ swap;
      return t->value[t->index(b)];
    }
  }
  *found = false;
  return 0;
}

struct MoveVisitor {
  // Called for each legal move with the position after it and whether it stays inside.
  virtual void visit(const Men& after, bool inside) = 0;
};

// All legal moves of the side to move.
void for_each_move(const Men& m, MoveVisitor& v) {
  Bitboard occ = m.occ();
  for (int i = 0; i < m.n; i++) {
    if (m.p[i].color != m.stm) continue;
    Bitboard own = 0;
    for (int j = 0; j < m.n; j++)
      if (m.p[j].color == m.stm) own |= sq_bb(m.sq[j]);
    std::pair<int, PieceType> targets[64];  // destination, piece after the move
    int nt = 0;
    if (m.p[i].type == PAWN) {
      int dir = m.stm == WHITE ? 8 : -8;
      int s = m.sq[i];
      int one = s + dir;
      bool promo = one >= 56 || one < 8;
      if (!(occ & sq_bb(one))) {
        if (promo)
          for (PieceType pt : {QUEEN, ROOK, BISHOP, KNIGHT}) targets[nt++] = {one, pt};
        else {
          targets[nt++] = {one, PAWN};
          int startRank = m.stm == WHITE ? 1 : 6;
          // The double step is tried only inside the test that the first square is empty, so a
          // pawn cannot jump over a man.
          if (rank_of(s) == startRank && !(occ & sq_bb(one + dir)))
            targets[nt++] = {one + dir, PAWN};
        }
      }
      // A capture needs an enemy man on the target square, so en passant is not part of the
      // solver's moves. In a legal placement the enemy king is never a target, here or below.
      Bitboard caps = PawnAttacks[m.stm][s] & occ & ~own;
      while (caps) {
        int t = pop_lsb(&caps);
        if (promo)
          for (PieceType pt : {QUEEN, ROOK, BISHOP, KNIGHT}) targets[nt++] = {t, pt};
        else
          targets[nt++] = {t, PAWN};
      }
    } else {
      Bitboard b = attacks_of(m, i, occ) & ~own;
      while (b) targets[nt++] = {pop_lsb(&b), m.p[i].type};
    }
    for (int ti = 0; ti < nt; ti++) {
      auto [to, pt] = targets[ti];
      Men a;
      a.n = 0;
      a.stm = m.stm ^ 1;
      bool inside = pt == m.p[i].type;
      // Copies the men without the captured one and keeps their order. A move that stays inside
      // thus leaves piece k at entry k, which the index functions rely on.
      for (int j = 0; j < m.n; j++) {
        if (m.sq[j] == to && j != i) {
          inside = false;  // captured
          continue;
        }
        a.p[a.n] = m.p[j];
        a.sq[a.n] = m.sq[j];
        if (j == i) {
          a.sq[a.n] = to;
          a.p[a.n].type = pt;
        }
        a.n++;
      }
      // Legality is tested on the finished position, so pins, king moves along a line of attack
      // and captures of a checking piece need no cases of their own.
      if (attacked(a, king_of(a, m.stm), a.stm)) continue;
      v.visit(a, inside);
    }
  }
}

}  // namespace

std::string solver_fen(const SolvedTable& t, const SolverBoard& b) {
  char board[64] = {};
  for (size_t k = 0; k < t.pieces.size(); k++)
    board[b.sq[k]] = PieceToChar[make_piece(t.pieces[k].color, t.pieces[k].type)];
  return board_fen(board, b.stm);
}

namespace {

// What the moves of a position give before any backward step.
struct MoveSummary {
  int inside = 0, exits = 0;
  // 1000 stands for no winning exit. For wins the shortest exit counts, for losses the longest,
  // since the losing side holds out as long as it can.
  int bestExitWin = 1000, maxExitWin = 0;
  bool drawExit = false, inCheck = false;
};

struct Summarise : MoveVisitor {
  const std::vector<const SolvedTable*>* known;
  MoveSummary s;
  std::vector<uint32_t>* children = nullptr;  // with symmetry: the classes reached inside
  std::function<uint32_t(const Men&)> classOf;
  void visit(const Men& after, bool in) override {
    if (in) {
      // s.inside stays 0 on this path. The caller sets it once the duplicate classes are removed.
      if (children)
        children->push_back(classOf(after));
      else
        s.inside++;
      return;
    }
    s.exits++;
    bool found;
    int16_t v = value_elsewhere(after, *known, &found);
    if (!found) v = 0;  // an unknown combination counts as a draw
    if (v < 0)
      s.bestExitWin = std::min(s.bestExitWin, -v);  // child lost in -v-1: win in -v
    else if (v == 0)
      s.drawExit = true;
    else
      s.maxExitWin = std::max(s.maxExitWin, int(v));
  }
};

// The side not to move takes back its last move (not a capture, not a promotion).
template <class F> void for_each_unmove(const Men& m, F&& f) {
  Color mover = m.stm ^ 1;
  Bitboard occ = m.occ();
  for (int k = 0; k < m.n; k++) {
    if (m.p[k].color != mover) continue;
    int froms[64], nf = 0;
    int s = m.sq[k];
    if (m.p[k].type == PAWN) {
      int dir = mover == WHITE ? -8 : 8;
      int one = s + dir;
      // A pawn cannot have come from its own first rank: for a white pawn on the second rank, one
      // is below 8 and no take-back exists.
      if (one >= 8 && one < 56 && !(occ & sq_bb(one))) {
        froms[nf++] = one;
        int doubleRank = mover == WHITE ? 3 : 4;
        if (rank_of(s) == doubleRank && !(occ & sq_bb(one + dir))) froms[nf++] = one + dir;
      }
    } else {
      // Pieces move the same way backwards, and the squares between must be empty in both
      // directions, so the attacks from the present square give the possible origins.
      Bitboard b = attacks_bb(m.p[k].type, s, occ) & ~occ;
      while (b) froms[nf++] = pop_lsb(&b);
    }
    for (int fi = 0; fi < nf; fi++) {
      Men p = m;
      p.sq[k] = froms[fi];
      p.stm = mover;
      // The earlier position must not have had the waiting side's king in check. With m legal as
      // well, each take-back matches one forward move from p, and the counting in run_retrograde
      // depends on that.
      if (legal_placement(p)) f(p);
    }
  }
}

// Backward induction by distance. summary(i, &s) returns false for a state that does not
// exist; predecessors(i, f) calls f for every state with a move into i (each once).
template <class Summary, class Preds>
void run_retrograde(size_t N, Summary&& summary, Preds&& predecessors,
                    std::vector<int16_t>& value) {
  value.assign(N, 0);
  std::vector<uint8_t> count(N, 0), maxWin(N, 0), resolved(N, 0), noLoss(N, 0);
  // Bucket d holds the states found to be won or lost in d plies. A state may be queued more than
  // once; buckets are emptied in rising order and the resolved flag drops the later entries, so
  // the shortest win stands.
  std::vector<std::vector<uint32_t>> winAt(512), lossAt(512);
  for (size_t i = 0; i < N; i++) {
    MoveSummary s;
    if (!summary(i, &s)) continue;
    count[i] = uint8_t(s.inside);
    maxWin[i] = uint8_t(s.maxExitWin);
    // A state with a drawing or winning exit can never be lost, even when all its moves inside the
    // material are.
    noLoss[i] = s.drawExit || s.bestExitWin < 1000;
    if (s.bestExitWin < 1000) winAt[size_t(s.bestExitWin)].push_back(uint32_t(i));
    if (s.inside == 0 && s.exits == 0) {
      // No moves and no check is stalemate, which is queued nowhere and keeps the value 0.
      if (s.inCheck) lossAt[0].push_back(uint32_t(i));
    } else if (s.inside == 0 && !noLoss[i]) {
      lossAt[size_t(s.maxExitWin) + 1].push_back(uint32_t(i));
    }
  }
  for (size_t d = 0; d + 1 < winAt.size(); d++) {
    for (uint32_t i : lossAt[d]) {
      if (resolved[i]) continue;
      resolved[i] = 1;
      value[i] = int16_t(-int(d) - 1);
      predecessors(i, [&](size_t p) {
        if (!resolved[p]) winAt[d + 1].push_back(uint32_t(p));
      });
    }
    for (uint32_t i : winAt[d]) {
      if (resolved[i]) continue;
      resolved[i] = 1;
      value[i] = int16_t(d);
      predecessors(i, [&](size_t p) {
        if (resolved[p]) return;
        // One move fewer that might save p. With two moves inside, to wins in 3 and 5, and no
        // exits, count falls from 2 to 1 at d = 3 and to 0 at d = 5. p then goes into lossAt[6]
        // and gets the value -7.
        count[p]--;
        maxWin[p] = uint8_t(std::max<size_t>(maxWin[p], d));
        if (count[p] == 0 && !noLoss[p]) lossAt[size_t(maxWin[p]) + 1].push_back(uint32_t(p));
      });
    }
    // Swapping with an empty vector gives the memory back, while clear() would keep it.
    std::vector<uint32_t>().swap(lossAt[d]);
    std::vector<uint32_t>().swap(winAt[d]);
  }
}

void sort_unique(std::vector<uint32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

// The tables in known must cover the material that captures and promotions lead to, apart from
// what cannot_mate settles. An exit without a table counts as a draw and changes the results.
SolvedTable solve_material(const std::string& name, const std::vector<const SolvedTable*>& known) {
  SolvedTable t;
  t.name = name;
  t.pieces = pieces_of_name(name);
  const int n = int(t.pieces.size());
  const size_t N = t.states();
  t.legal.assign(N, 0);

  auto men_of = [&](size_t i) {
    SolverBoard b = t.board(i);
    Men m;
    m.n = n;
    m.stm = b.stm;
    for (int k = 0; k < n; k++) {
      m.p[k] = t.pieces[size_t(k)];
      m.sq[k] = b.sq[k];
    }
    return m;
  };
  auto index_of = [&](const Men& m) {
    SolverBoard b{};
    for (int k = 0; k < n; k++) b.sq[k] = m.sq[k];
    b.stm = m.stm;
    return t.index(b);
  };
  auto summary = [&](size_t i, MoveSummary* out) {
    Men m = men_of(i);
    if (!legal_placement(m)) return false;
    // Set as a by-product of the summary pass. It tells a draw from a placement that does not
    // exist, since both have the value 0.
    t.legal[i] = 1;
    Summarise sum;
    sum.known = &known;
    for_each_move(m, sum);
    *out = sum.s;
    out->inCheck = attacked(m, king_of(m, m.stm), m.stm ^ 1);
    return true;
  };
  auto preds = [&](size_t i, auto&& f) {
    for_each_unmove(men_of(i), [&](const Men& p) { f(index_of(p)); });
  };
  run_retrograde(N, summary, preds, t.value);
  return t;
}

ReducedTable solve_reduced(const std::string& name, const std::vector<const SolvedTable*>& known) {
  ReducedTable r;
  r.name = name;
  std::vector<SolverPiece> ps = pieces_of_name(name);
  std::string err;
  // On failure or with pawns the result has size 0 and no values, so callers can tell it by its
  // size.
  if (!make_dtm_layout(ps, DtmWriterOptions{}, &r.layout, &err) || r.layout.hasPawns) return r;
  const int n = int(ps.size());
  // The index function takes squares in file order, so the pieces are put in that order once and
  // stay so for all positions below.
  for (int j = 0; j < n; j++) r.pieces.push_back(ps[size_t(r.layout.order[size_t(j)])]);
  r.size = r.layout.sizes[0];
  const size_t N = 2 * r.size;
  r.rep.assign(N * size_t(n), 255);
  r.classOfIndex.assign(N, UINT32_MAX);

  // The indexing folds every symmetry but one: with the leading pieces all on the a1-h8
  // diagonal, a position and its reflection in that diagonal keep two indexes. A class is
  // numbered by the smaller of the two.
  auto index_of = [&](const Men& m) {
    int t;
    return dtm_layout_index(r.layout, m.sq, &t);
  };
  const int leading = r.layout.rec->kingPairEncoding ? 2 : 3;
  // The class of a position whose own index is known, without the side's offset.
  auto class_index = [&](const Men& m, uint64_t idx) {
    // Only when the leading pieces share a diagonal can the reflection index differ.
    int mirror = (m.sq[0] & 4 ? 7 : 0) ^ (m.sq[0] & 32 ? 56 : 0);
    bool onDiagonal = true;
    for (int k = 0; k < leading && onDiagonal; k++) {
      // The mirror brings the first piece into the a1-d4 quarter, so both long diagonals pass this
      // test: a8 (56) and h1 (7) with mirror 56 become a1 (0) and h8 (63).
      int sq = m.sq[k] ^ mirror;
      onDiagonal = (sq & 7) == (sq >> 3);
    }
    if (onDiagonal) {
      Men f = m;
      // Swaps file and rank: d2 (11) becomes b4 (3 * 8 + 1 = 25).
      for (int k = 0; k < n; k++) f.sq[k] = (m.sq[k] & 7) * 8 + (m.sq[k] >> 3);
      idx = std::min(idx, index_of(f));
    }
    return idx;
  };
  auto class_of = [&](const Men& m) {
    return uint32_t((m.stm == WHITE ? 0 : r.size) + class_index(m, index_of(m)));
  };
  auto men_of = [&](size_t c) {
    Men m;
    m.n = n;
    m.stm = c < r.size ? WHITE : BLACK;
    for (int k = 0; k < n; k++) {
      m.p[k] = r.pieces[size_t(k)];
      m.sq[k] = r.rep[c * size_t(n) + size_t(k)];
    }
    return m;
  };

  // One position per class: the indexing puts the first piece into the a1-d1-d4 triangle,
  // so placements with that piece there meet every class.
  const int triangle[10] = {SQ_A1, SQ_B1, SQ_C1, SQ_D1, SQ_B2, SQ_C2, SQ_D2, SQ_C3, SQ_D3, SQ_D4};
  Men m;
  m.n = n;
  for (int k = 0; k < n; k++) m.p[k] = r.pieces[size_t(k)];
  size_t rest = 1;
  // x counts through all squares of the other pieces, six bits each. With three pieces, x = 200
  // gives 200 % 64 = 8 (a2) and 200 / 64 = 3 (d1).
  for (int k = 1; k < n; k++) rest *= 64;
  for (int a : triangle)
    for (size_t x = 0; x < rest; x++) {
      m.sq[0] = a;
      size_t y = x;
      bool ordered = true;  // like pieces in ascending order: the other orders are the same
      for (int k = 1; k < n; k++, y /= 64) {
        m.sq[k] = int(y % 64);
        if (m.p[k].type == m.p[k - 1].type && m.p[k].color == m.p[k - 1].color &&
            m.sq[k] < m.sq[k - 1])
          ordered = false;
      }
      if (!ordered) continue;
      bool distinct = true;
      for (int k = 1; k < n && distinct; k++)
        for (int j = 0; j < k; j++) distinct &= m.sq[j] != m.sq[k];
      if (!distinct) continue;
      // The index depends on the squares alone, so it is worked out once for both sides to move;
      // the side adds only an offset of r.size.
      uint64_t idx = index_of(m), cls = 0;
      bool classKnown = false;
      for (Color stm : {WHITE, BLACK}) {
        m.stm = stm;
        if (!legal_placement(m)) continue;
        if (!classKnown) cls = class_index(m, idx), classKnown = true;
        uint64_t c = (stm == WHITE ? 0 : r.size) + cls;
        uint64_t i = (stm == WHITE ? 0 : r.size) + idx;
        if (c >= N || i >= N) continue;
        r.classOfIndex[i] = uint32_t(c);
        // The first placement found stands for its class. Later ones still enter their own index
        // in classOfIndex above.
        if (r.rep[size_t(c) * size_t(n)] != 255) continue;
        for (int k = 0; k < n; k++) r.rep[size_t(c) * size_t(n) + size_t(k)] = uint8_t(m.sq[k]);
      }
    }

  // Moves and take-backs are counted once per class reached: a class may be reached from a
  // position by several moves that are mirror images of each other.
  std::vector<uint32_t> scratch;
  auto summary = [&](size_t c, MoveSummary* out) {
    if (r.rep[c * size_t(n)] == 255) return false;
    Men p = men_of(c);
    Summarise sum;
    sum.known = &known;
    scratch.clear();
    sum.children = &scratch;
    sum.classOf = class_of;
    for_each_move(p, sum);
    sort_unique(scratch);
    *out = sum.s;
    out->inside = int(scratch.size());
    out->inCheck = attacked(p, king_of(p, p.stm), p.stm ^ 1);
    return true;
  };
  std::vector<uint32_t> predScratch;
  auto preds = [&](size_t c, auto&& f) {
    predScratch.clear();
    for_each_unmove(men_of(c), [&](const Men& p) { predScratch.push_back(class_of(p)); });
    // The list must name each class once, as the summary does. A repeated class would lower its
    // count twice and could turn a draw into a loss.
    sort_unique(predScratch);
    for (uint32_t p : predScratch) f(p);
  };
  run_retrograde(N, summary, preds, r.value);
  return r;
}

const SolvedTable& solved_kqk() {
  // Solved on the first call and kept until the program ends, so pointers to it, as in solved_kpk,
  // stay valid.
  static const SolvedTable t = solve_material("KQvK", {});
  return t;
}
const SolvedTable& solved_krk() {
  static const SolvedTable t = solve_material("KRvK", {});
  return t;
}
const SolvedTable& solved_kpk() {
  // Promotion leads to KQvK and KRvK, which have to be solved first. Promotion to a bishop or
  // knight and the capture of the pawn are draws by cannot_mate and need no table.
  static const SolvedTable t = solve_material("KPvK", {&solved_kqk(), &solved_krk()});
  return t;
}
