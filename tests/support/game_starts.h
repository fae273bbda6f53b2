// Start positions for random games that soon meet every kind of special move: castling of
// both kinds (also in Chess960, with kings and rooks next to their targets), en passant,
// promotions with and without capture, pins and checks.
#pragma once

#include "board/position.h"

struct GameStart {
  const char* fen;
  bool chess960;
};

inline constexpr GameStart SpecialMoveStarts[] = {
    {StartFEN, false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
    {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", true},  // kings and rooks next to targets
    {"2r1kr2/8/8/8/8/8/8/2R1KR2 w FCfc - 0 1", true},
};
