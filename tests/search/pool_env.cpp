// Every test of this binary runs with the pool of search threads that start-up creates.
#include <gtest/gtest.h>

#include "search/thread.h"

namespace {

class PoolEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { threads_init(); }
  void TearDown() override { threads_exit(); }
};

const ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

}  // namespace
