#include "training/chess960.h"

#include <cctype>

std::string chess960_start_fen(int index) {
  // The usual numbering: the light-squared bishop, the dark-squared bishop, the queen on the
  // free squares, the knights by a table of the ten pairs; rook, king, rook fill the rest.
  static const int knights[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                     {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  char rank[8] = {};
  int n = index;
  rank[2 * (n % 4) + 1] = 'b';
  n /= 4;
  rank[2 * (n % 4)] = 'b';
  n /= 4;
  auto place_on_free = [&rank](int k, char piece) {
    for (int f = 0; f < 8; f++)
      if (!rank[f] && k-- == 0) {
        rank[f] = piece;
        return;
      }
  };
  place_on_free(n % 6, 'q');
  n /= 6;
  // The second knight first, so the first one's free-square count is unchanged.
  place_on_free(knights[n][1], 'n');
  place_on_free(knights[n][0], 'n');
  const char rest[] = {'r', 'k', 'r'};
  int rooks[2], r = 0;
  for (int f = 0, i = 0; f < 8; f++)
    if (!rank[f]) {
      rank[f] = rest[i++];
      if (rank[f] == 'r') rooks[r++] = f;
    }
  std::string black(rank, 8), white;
  for (char c : black) white += char(std::toupper(static_cast<unsigned char>(c)));
  std::string castling = {char('A' + rooks[1]), char('A' + rooks[0]), char('a' + rooks[1]),
                          char('a' + rooks[0])};
  return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + castling + " - 0 1";
}

bool fen_names_rook_files(const char* fen) {
  // The castling field is the third of the fields separated by blanks.
  int field = 0;
  for (const char* p = fen; *p; p++) {
    if (*p == ' ') {
      while (p[1] == ' ') p++;
      if (++field > 2) return false;
      continue;
    }
    char up = char(std::toupper(static_cast<unsigned char>(*p)));
    if (field == 2 && up >= 'A' && up <= 'H') return true;
  }
  return false;
}
