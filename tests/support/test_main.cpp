// Test entry point: builds the engine's static tables once, then runs the tests.
#include <gtest/gtest.h>

#include "command/startup.h"

int main(int argc, char** argv) {
  tables_init();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
