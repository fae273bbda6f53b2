// Position indexing: the combinatorial tables and the symmetries the encoders fold.
#include "dtm_writer.h"
#include "tablebases/tbcore.h"
#include "tb_support.h"

namespace {

TEST(TablebaseIndex, Tables) {
  tb_index_init();
  EXPECT_EQ(KKIdx.v[6][SQ_C3], 441);  // the second king on the diagonal comes late
  EXPECT_EQ(KKIdx.v[0][SQ_A1], -1);   // touching kings have no number
  EXPECT_EQ(Binomial[2][5], 10u);
  EXPECT_EQ(Binomial[3][2], 0u);
  EXPECT_EQ(Binomial[0][0], 1u);
  // One leading pawn: six ranks per file, four files per rank.
  for (int t = 0; t < 4; t++) EXPECT_EQ(LeadPawnFactorFile[0][t], 6u);
  for (int t = 0; t < 6; t++) EXPECT_EQ(LeadPawnFactorRank[0][t], 4u);
  // The leading pawn: the lower Flap value.
  EXPECT_LT(Flap[0][SQ_A2], Flap[0][SQ_A3]);
  EXPECT_LT(Flap[1][SQ_A2], Flap[1][SQ_A3]);
  EXPECT_LT(Flap[0][SQ_A5], Flap[0][SQ_B2]);  // file scheme: a5 leads b2 (both t = 0)
  EXPECT_LT(Flap[1][SQ_B2], Flap[1][SQ_A5]);  // rank scheme: b2 leads a5 (t = 0)
  EXPECT_EQ(FileToFile[SQ_A5 & 7], 0);
  EXPECT_EQ((SQ_B2 - 8) >> 3, 0);
}

std::vector<SolverPiece> pieces_of(const std::string& name) {
  std::vector<SolverPiece> v;
  Color c = WHITE;
  for (char ch : name) {
    if (ch == 'v') {
      c = BLACK;
      continue;
    }
    PieceType pt = ch == 'K'   ? KING
                   : ch == 'Q' ? QUEEN
                   : ch == 'R' ? ROOK
                   : ch == 'B' ? BISHOP
                   : ch == 'N' ? KNIGHT
                               : PAWN;
    v.push_back({c, pt});
  }
  return v;
}

// Random placements in file order; mirrored copies must give the same index.
TEST(TablebaseIndex, MirrorImagesShareAnIndex) {
  Rng rng(17);
  for (const char* name : {"KRvKN", "KRRvK", "KQRvKB", "KPvK", "KRPvKN"}) {
    DtmLayout L;
    std::string err;
    ASSERT_TRUE(make_dtm_layout(pieces_of(name), DtmWriterOptions{}, &L, &err)) << name << err;
    const int n = int(L.codes.size());
    for (int i = 0; i < 2000; i++) {
      int sq[8];
      for (int k = 0; k < n; k++) {
        bool clash;
        do {
          sq[k] = rng.below(64);
          if ((L.codes[size_t(k)] & 7) == PAWN) sq[k] = 8 + rng.below(48);
          clash = false;
          for (int j = 0; j < k; j++) clash |= sq[j] == sq[k];
        } while (clash);
      }
      int kings[2], nk = 0;
      for (int k = 0; k < n; k++)
        if ((L.codes[size_t(k)] & 7) == KING) kings[nk++] = sq[k];
      if (distance(kings[0], kings[1]) < 2) continue;  // no index for touching kings
      int t, t2;
      uint64_t idx = dtm_layout_index(L, sq, &t);
      ASSERT_LT(idx, L.sizes[size_t(t)]) << name;
      int m[8];
      for (int k = 0; k < n; k++) m[k] = sq[k] ^ 7;  // left-right
      EXPECT_EQ(dtm_layout_index(L, m, &t2), idx) << name;
      EXPECT_EQ(t2, t);
      if (L.hasPawns) continue;
      for (int k = 0; k < n; k++) m[k] = sq[k] ^ 56;  // top-bottom
      EXPECT_EQ(dtm_layout_index(L, m, &t2), idx) << name;
      for (int k = 0; k < n; k++) m[k] = sq[k] ^ 63;  // both
      EXPECT_EQ(dtm_layout_index(L, m, &t2), idx) << name;
    }
  }
}

}  // namespace
