#!/usr/bin/env bash
# Perft leaf rates: Vantelo (bulk counting) and ethereal-chess (plain perft), side by side.
# Run from the repository root after make; needs the Debian package ethereal-chess.
K="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10"
for pos in "fen $K|5" "startpos|6"; do
  p=${pos%|*}; d=${pos#*|}
  best_v=999; best_e=999
  for i in 1 2 3; do
    tv=$( { /usr/bin/time -f %e sh -c "printf 'position $p\nperft $d\nquit\n' | ./build/vantelo >/dev/null 2>&1"; } 2>&1 )
    te=$( { /usr/bin/time -f %e sh -c "printf 'position $p\nperft $d\nquit\n' | /usr/games/ethereal-chess >/dev/null 2>&1"; } 2>&1 )
    best_v=$(echo "$tv $best_v" | awk '{print ($1<$2)?$1:$2}')
    best_e=$(echo "$te $best_e" | awk '{print ($1<$2)?$1:$2}')
  done
  echo "$p depth $d: vantelo ${best_v}s ethereal ${best_e}s ratio $(echo "$best_e $best_v" | awk '{printf "%.1f", $1/$2}')"
done
