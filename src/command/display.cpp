// The position display of the "d" command: the board, its FEN and key, the checkers, and for
// positions in the tablebases their values.
#include <cstdio>

#include "board/notation.h"
#include "command/uci.h"
#include "tablebases/tbprobe.h"

void print_pos(Pos* pos) {
  char fen[128];
  pos_fen(pos, fen);
  flockfile(stdout);
  std::printf("\n +---+---+---+---+---+---+---+---+\n");
  for (int r = RANK_8; r >= RANK_1; r--) {
    for (int f = FILE_A; f <= FILE_H; f++)
      std::printf(" | %c", PieceToChar[piece_on(pos, make_square(f, r))]);
    std::printf(" | %d\n +---+---+---+---+---+---+---+---+\n", r + 1);
  }
  std::printf("   a   b   c   d   e   f   g   h\n\nFen: %s\nKey: %16llX\nCheckers: ", fen,
              (unsigned long long)pos->st->key);
  char sq[3];
  for (Bitboard b = checkers(pos); b;) std::printf("%s ", uci_square(sq, pop_lsb(&b)));
  if (popcount(pieces(pos)) <= TB_MaxCardinality && !castling_rights(pos) && !pos_problem(pos)) {
    int s1, s2;
    int wdl = TB_probe_wdl(pos, &s1);
    int dtz = TB_probe_dtz(pos, &s2);
    std::printf("\nTablebases WDL: %4d (%d)\nTablebases DTZ: %4d (%d)", wdl, s1, dtz, s2);
    // A failed DTM probe has no value to show (its "cp 0" would read as a draw): the line
    // appears only with a distance the tables gave.
    int s3 = 0;
    Value dtm = s1 && wdl != 0 ? TB_probe_dtm(pos, wdl, &s3) : VALUE_NONE;
    char buf[20];
    if (s3) std::printf("\nTablebases DTM: %s (%d)", uci_value(buf, dtm), s3);
  }
  std::printf("\n");
  std::fflush(stdout);
  funlockfile(stdout);
}
