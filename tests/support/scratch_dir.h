// A scratch directory under /tmp for one test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char pattern[] = "/tmp/vantelo-test-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~ScratchDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes a file of the directory; returns its path.
  std::string file(const std::string& name, const std::string& content) const {
    std::string p = path + "/" + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string fifo(const std::string& name) const {
    std::string p = path + "/" + name;
    EXPECT_EQ(mkfifo(p.c_str(), 0600), 0) << p;
    return p;
  }
};
