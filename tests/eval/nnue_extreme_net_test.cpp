// Networks with weights at the limits of their types: every evaluation mode still gives a
// value inside the static-evaluation range, with the network's sign.
#include <gtest/gtest.h>

#include "eval/eval_fixture.h"
#include "eval/evaluate.h"
#include "nnue/nnue_support.h"

namespace {

TEST(NnueExtreme, EveryModeStaysInsideTheEvaluationRange) {
  NetGuard guard;
  TestNet net;
  net.bytes.resize(ref::FILE_SIZE);
  net_build_random(net.bytes.data(), 7, NET_RANDOM_EXTREME);
  use_test_net(net);
  int saved = useNNUE;
  for (const char* fen :
       {"4k3/8/8/8/8/8/8/4K2Q w - - 0 1", "4k3/8/8/8/8/8/8/4K2Q w - - 40 1",
        "4k3/8/8/8/8/8/8/4K2Q b - - 0 1", StartFEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10"}) {
    EvalPosition p(fen);
    Value network = nnue_value(p.get());
    for (int mode : {EVAL_HYBRID, EVAL_PURE, EVAL_CLASSICAL}) {
      useNNUE = mode;
      Value v = evaluate(p.get());
      EXPECT_LE(v, 31507) << fen << " mode " << mode;
      EXPECT_GE(v, -31507) << fen << " mode " << mode;
      if (mode == EVAL_PURE && (network > 31507 || network < -31507)) {
        EXPECT_EQ(v > 0, network > 0) << fen << ": network value " << network;
      }
    }
  }
  useNNUE = saved;
}

}  // namespace
