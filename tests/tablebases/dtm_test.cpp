// DTM probing against distance-to-mate files written by the test writer from the values of
// the retrograde solver. The real WDL files answer the win/draw/loss questions the probe
// asks; every position of each combination is compared with the solver.
#include "dtm_writer.h"
#include "tablebases/tbcore.h"
#include "tb_support.h"

namespace {


int sign(int x) { return (x > 0) - (x < 0); }

// Writes the DTM files of KQvK, KRvK and (optionally) KPvK with the real WDL files that the
// probes consult into a directory.
void install(TempDir& dir, const DtmWriterOptions& pieceOpt, const DtmWriterOptions& pawnOpt,
             bool withPawn = true) {
  for (const char* w : {"KQvK", "KRvK", "KPvK", "KBvK", "KNvK"})
    dir.write(std::string(w) + ".rtbw", real_file(std::string(w) + ".rtbw"));
  std::string err;
  for (const SolvedTable* t : {&solved_kqk(), &solved_krk()}) {
    std::vector<uint8_t> bytes = write_dtm_file(*t, pieceOpt, &err);
    ASSERT_FALSE(bytes.empty()) << t->name << ": " << err;
    ASSERT_EQ(bytes.size() % 64, 16u);
    dir.write(t->name + ".rtbm", bytes);
  }
  if (!withPawn) return;
  std::vector<uint8_t> bytes = write_dtm_file(solved_kpk(), pawnOpt, &err);
  ASSERT_FALSE(bytes.empty()) << "KPvK: " << err;
  dir.write("KPvK.rtbm", bytes);
}

// Compares the probes with the solver for the legal positions of a combination, up to the
// board's symmetry (which the indexing folds onto one entry anyway), each with both colour
// assignments. With a stride, only every so many won positions (a probe per move) are taken.
void compare(const SolvedTable& t, bool pawns, size_t winStride) {
  TestPosition p, q;
  int compared = 0;
  for (size_t i = 0; i < t.states(); i++) {
    if (!t.legal[i]) continue;
    SolverBoard b = t.board(i);
    int v = t.value[i];
    int wk = b.sq[0];  // the white king comes first in every name
    bool canonical = pawns ? (b.sq[1] & 7) < 4 : (wk & 7) < 4 && wk < 32 && (wk & 7) >= (wk >> 3);
    if (!canonical || (v >= 0 && i % winStride)) continue;
    std::string fen = solver_fen(t, b);
    for (int twin = 0; twin < 2; twin++) {
      TestPosition& pos = twin ? q : p;
      pos.set(twin ? mirror_fen(fen) : fen);
      int s;
      int wdl = TB_probe_wdl(pos.get(), &s);
      ASSERT_NE(s, 0) << fen;
      ASSERT_EQ(sign(wdl), sign(v)) << fen << " solver " << v;
      if (!wdl) continue;
      Value dtm = TB_probe_dtm(pos.get(), wdl, &s);
      ASSERT_NE(s, 0) << fen;
      Value expected = v > 0 ? VALUE_MATE - v : -VALUE_MATE + (-v - 1);
      ASSERT_EQ(dtm, expected) << t.name << " " << (twin ? mirror_fen(fen) : fen);
      compared++;
    }
  }
  EXPECT_GT(compared, 1000) << t.name;
}

TEST(TablebaseDtm, SolverAgreesWithTheRealWdlTables) {
  REQUIRE_REAL_TABLES();
  tb_init_quiet(RealTbDir);
  TestPosition p;
  for (const SolvedTable* t : {&solved_kqk(), &solved_krk(), &solved_kpk()}) {
    int wins = 0;
    for (size_t i = 0; i < t->states(); i += 7) {
      if (!t->legal[i]) continue;
      p.set(solver_fen(*t, t->board(i)));
      int s;
      int wdl = TB_probe_wdl(p.get(), &s);
      ASSERT_NE(s, 0);
      ASSERT_EQ(sign(wdl), sign(t->value[i])) << solver_fen(*t, t->board(i));
      wins += t->value[i] > 0;
    }
    EXPECT_GT(wins, 1000) << t->name;
  }
  TB_init("");
}

TEST(TablebaseDtm, MappedValues) {
  REQUIRE_REAL_TABLES();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(install(dir, DtmWriterOptions{}, DtmWriterOptions{}));
  EXPECT_EQ(tb_init_quiet(dir.path.c_str()),
            "info string Found 5 WDL, 3 DTM and 0 DTZ tablebase files.\n");
  EXPECT_EQ(TB_MaxCardinalityDTM, 3);
  compare(solved_kqk(), false, 2);
  compare(solved_krk(), false, 2);
  compare(solved_kpk(), true, 2);
  TB_init("");
}

TEST(TablebaseDtm, LossesOnlyAndSwappedColours) {
  REQUIRE_REAL_TABLES();
  TempDir dir;
  DtmWriterOptions lossesOnly;
  lossesOnly.lossesOnly = true;
  // Blocks of 8 bytes hold far fewer values than an index entry covers: finding a value
  // walks several blocks back or forward from the one the entry names.
  lossesOnly.blockSizeLog2 = 3;
  lossesOnly.indexBits = 7;
  DtmWriterOptions swapped;
  swapped.swapColours = true;
  ASSERT_NO_FATAL_FAILURE(install(dir, lossesOnly, swapped));
  tb_init_quiet(dir.path.c_str());
  TestPosition p("7k/8/8/8/8/8/8/KQ6 w - - 0 1");
  int s;
  TB_probe_wdl(p.get(), &s);
  TbRecord* queenRec = tb_hash_find(p->st->materialKey)->record.load();
  TestPosition pawn("8/8/8/8/8/8/4P3/K6k w - - 0 1");
  TB_probe_dtm(pawn.get(), 2, &s);
  TbRecord* pawnRec = tb_hash_find(pawn->st->materialKey)->record.load();
  ASSERT_NE(queenRec, nullptr);
  ASSERT_NE(pawnRec, nullptr);
  TB_probe_dtm(p.get(), 2, &s);
  EXPECT_TRUE(queenRec->dtmLossesOnly);
  EXPECT_TRUE(static_cast<TbPawnRecord*>(pawnRec)->dtmColoursSwapped);
  compare(solved_kqk(), false, 5);
  compare(solved_krk(), false, 5);
  compare(solved_kpk(), true, 5);
  TB_init("");
}

TEST(TablebaseDtm, SpotValues) {
  REQUIRE_REAL_TABLES();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(install(dir, DtmWriterOptions{}, DtmWriterOptions{}, false));
  tb_init_quiet(dir.path.c_str());
  struct Case {
    const char* fen;
    int wdl;
    Value dtm;
  } cases[] = {
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", -2, -VALUE_MATE},    // mated: table value 0
      {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", 2, VALUE_MATE - 1},  // mate in one
      {"6k1/8/6K1/8/8/8/8/R7 w - - 0 1", 2, VALUE_MATE - 1},  // Ra8 mate
      // Black's only move Kg8 allows Qb8 mate: lost in two plies.
      {"7k/8/6K1/8/8/8/8/1Q6 b - - 0 1", -2, -VALUE_MATE + 2},
  };
  for (const Case& c : cases) {
    TestPosition p(c.fen);
    int s;
    EXPECT_EQ(TB_probe_wdl(p.get(), &s), c.wdl) << c.fen;
    EXPECT_EQ(TB_probe_dtm(p.get(), c.wdl, &s), c.dtm) << c.fen;
    EXPECT_EQ(s, 1) << c.fen;
  }
  // No DTM file for a combination: the probe of a loss fails.
  TestPosition kbk("8/8/8/4k3/8/8/8/2B1K3 b - - 0 1");
  int s;
  TB_probe_dtm(kbk.get(), -2, &s);
  EXPECT_EQ(s, 0);
  TB_init("");
}

TEST(TablebaseDtm, UnsplitFileAnswersOneSideOnly) {
  REQUIRE_REAL_TABLES();
  TempDir dir;
  DtmWriterOptions unsplit;
  unsplit.split = false;
  ASSERT_NO_FATAL_FAILURE(install(dir, unsplit, DtmWriterOptions{}, false));
  tb_init_quiet(dir.path.c_str());
  // White (the queen's side) to move: the stored side, but a win reads lost children,
  // which have Black to move: not stored.
  TestPosition win("7k/8/6K1/8/8/8/8/5Q2 w - - 0 1");
  int s;
  TB_probe_dtm(win.get(), 2, &s);
  EXPECT_EQ(s, 0);
  TestPosition loss("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
  TB_probe_dtm(loss.get(), -2, &s);
  EXPECT_EQ(s, 0);
  TB_init("");
}

}  // namespace

#include "reduced_solver.h"

namespace {

std::string reduced_fen(const ReducedTable& r, size_t c) {
  SolvedTable view;
  view.pieces = r.pieces;
  SolverBoard b{};
  for (size_t k = 0; k < r.pieces.size(); k++) b.sq[k] = r.rep[c * r.pieces.size() + k];
  b.stm = c < r.size ? WHITE : BLACK;
  return solver_fen(view, b);
}

// Four pieces, solved on the table's own indexes. The lone king can take a rook, which
// leads into the KRvK table: lost positions whose defence is a capture, and wins whose
// mate starts in another table.
TEST(TablebaseDtm, FourPiecesWithCapturesIntoAnotherTable) {
  REQUIRE_REAL_TABLES();
  ReducedTable r = solve_reduced("KRRvK", {&solved_krk()});
  ASSERT_EQ(r.value.size(), 2 * r.size);
  DtmValues vals(1, std::vector<std::vector<int>>(2));
  for (int side = 0; side < 2; side++) {
    vals[0][size_t(side)].assign(r.size, -1);
    for (uint64_t i = 0; i < r.size; i++) {
      uint32_t c = r.classOfIndex[size_t(side) * r.size + i];
      if (c == UINT32_MAX) continue;
      int v = r.value[c];
      ASSERT_TRUE(v >= 0 || (-v - 1) % 2 == 0);
      if (v < 0) vals[0][size_t(side)][i] = (-v - 1) / 2;
    }
  }
  TempDir dir;
  dir.write("KRRvK.rtbw", real_file("KRRvK.rtbw"));
  dir.write("KRvK.rtbw", real_file("KRvK.rtbw"));
  dir.write("KRRvK.rtbm", finish_dtm_file(r.layout, vals, DtmWriterOptions{}));
  std::string err;
  dir.write("KRvK.rtbm", write_dtm_file(solved_krk(), DtmWriterOptions{}, &err));
  ASSERT_EQ(tb_init_quiet(dir.path.c_str()),
            "info string Found 2 WDL, 2 DTM and 0 DTZ tablebase files.\n");
  EXPECT_EQ(TB_MaxCardinalityDTM, 4);

  TestPosition p;
  int compared = 0, captureDefences = 0;
  for (size_t c = 0; c < 2 * r.size; c++) {
    if (r.rep[c * r.pieces.size()] == 255) continue;
    int v = r.value[c];
    // Every 5th class, and of the wins, which cost a probe per move, every 60th.
    if (c % 5 || (v > 0 && c % 60)) continue;
    std::string fen = reduced_fen(r, c);
    for (int twin = 0; twin < 2; twin++) {
      p.set(twin ? mirror_fen(fen) : fen);
      int s;
      int wdl = TB_probe_wdl(p.get(), &s);
      ASSERT_NE(s, 0) << fen;
      ASSERT_EQ(sign(wdl), sign(v)) << fen << " solver " << v;
      if (!wdl) continue;
      Value dtm = TB_probe_dtm(p.get(), wdl, &s);
      ASSERT_NE(s, 0) << fen;
      ASSERT_EQ(dtm, v > 0 ? VALUE_MATE - v : -VALUE_MATE + (-v - 1)) << fen;
      compared++;
    }
    if (v < 0) {
      // Lost with a rook en prise to the king.
      p.set(fen);
      for (Move m : legal_moves(p.get())) captureDefences += is_capture(p.get(), m);
    }
  }
  EXPECT_GT(compared, 50000);
  EXPECT_GT(captureDefences, 1000);
  TB_init("");
}

}  // namespace
