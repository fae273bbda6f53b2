// Include once in a test binary whose tests need the pool of search threads that start-up
// creates: it is created before the first test and joined after the last.
#pragma once

#include <gtest/gtest.h>

#include "search/thread.h"

class PoolEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { threads_init(); }
  void TearDown() override { threads_exit(); }
};

inline const ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);
