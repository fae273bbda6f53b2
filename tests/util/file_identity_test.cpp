// The tools' file helpers for paths: a replaced file is written through the symbolic links
// that name it, two paths are compared as the files they name, and inputs that are read as
// streams are only regular files and FIFOs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/scratch_dir.h"
#include "support/test_files.h"
#include "util/file.h"

namespace {

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link, relative or absolute, a chain of links and a link to a file not there yet: the
// links stay, the files they name get the content, and the temporary file goes beside the
// named file and is gone afterwards.
TEST(FilePaths, ReplaceWritesThroughSymbolicLinks) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir.path + "/real").c_str(), 0700), 0);
  dir.file("real/a", "old");
  dir.file("real/b", "old");
  struct Case {
    const char* link;
    std::string target;  // as the link says it
    const char* file;    // in real/
  } cases[] = {
      {"relative", "real/a", "a"},
      {"absolute", dir.path + "/real/b", "b"},
      {"chain", "relative", "a"},
      {"new", "real/c", "c"},
  };
  const FilePiece piece = {"new content", 11};
  for (const Case& c : cases) {
    std::string link = dir.path + "/" + c.link;
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    EXPECT_EQ(file_write_target(link.c_str()).substr(dir.path.size()),
              std::string("/real/") + c.file)
        << c.link;
    EXPECT_EQ(file_replace_temporary(link.c_str()), file_write_target(link.c_str()) + ".tmp");
    dir.file(std::string("real/") + c.file, "old");
    std::string error;
    EXPECT_TRUE(file_replace(link.c_str(), &piece, 1, &error)) << c.link << ": " << error;
    EXPECT_TRUE(is_link(link)) << c.link << " was replaced by a plain file";
    EXPECT_EQ(slurp(dir.path + "/real/" + c.file), "new content") << c.link;
    EXPECT_NE(access((dir.path + "/real/" + c.file + ".tmp").c_str(), F_OK), 0) << c.link;
  }
  EXPECT_EQ(file_write_target("plain/name"), "plain/name");
}

// Paths are the same file when they name one, whatever the spelling: a file that exists by
// its device and inode, one that does not yet by its directory and name.
TEST(FilePaths, IdentityComparesTheFilesNotTheNames) {
  ScratchDir dir;
  std::string d = dir.path;
  dir.file("x", "x");
  dir.file("y", "y");
  ASSERT_EQ(link((d + "/x").c_str(), (d + "/hard").c_str()), 0);
  ASSERT_EQ(symlink("x", (d + "/soft").c_str()), 0);
  ASSERT_EQ(mkdir((d + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(d.c_str(), (d + "/sub/up").c_str()), 0);
  ASSERT_EQ(symlink("new", (d + "/to-new").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {d + "/x", d + "/x", true},
      {d + "/x", d + "/./x", true},
      {d + "/x", d + "/sub/../x", true},
      {d + "/x", d + "/hard", true},
      {d + "/x", d + "/soft", true},
      {d + "/x", d + "/sub/up/x", true},
      {d + "/x", d + "/y", false},
      {d + "/new", d + "/sub/../new", true},
      {d + "/new", d + "/sub/up/new", true},
      {d + "/new", d + "/to-new", true},
      {d + "/new", d + "/sub/new", false},
      {d + "/new", d + "/new2", false},
      {d + "/new", d + "/x", false},
  };
  for (const Case& c : cases) {
    FileIdentity a, b;
    std::string error;
    ASSERT_TRUE(file_identity(c.a.c_str(), &a, &error)) << c.a << ": " << error;
    ASSERT_TRUE(file_identity(c.b.c_str(), &b, &error)) << c.b << ": " << error;
    EXPECT_EQ(file_same(a, b), c.same) << c.a << " and " << c.b;
    EXPECT_EQ(file_same(b, a), c.same) << c.b << " and " << c.a;
  }
  // A file in a directory that is not there cannot be written.
  FileIdentity id;
  std::string error;
  EXPECT_FALSE(file_identity((d + "/missing/x").c_str(), &id, &error));
  EXPECT_EQ(error, "cannot write " + d + "/missing/x: No such file or directory");
  // An open file is the file it was opened on.
  int fd = open((d + "/hard").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  FileIdentity opened, named;
  EXPECT_TRUE(file_identity_of(fd, &opened));
  close(fd);
  ASSERT_TRUE(file_identity((d + "/x").c_str(), &named, &error));
  EXPECT_TRUE(file_same(opened, named));
}

// A regular file and a FIFO open for reading; a device, a directory and a missing file are
// refused with what they are, without being opened.
TEST(FilePaths, InputsAreRegularFilesAndFifos) {
  ScratchDir dir;
  std::string plain = dir.file("plain", "data"), fifo = dir.fifo("fifo");
  bool regular = false;
  std::string error;
  int fd = file_open_read(plain.c_str(), &regular, &error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_TRUE(regular);
  close(fd);
  // The open of a FIFO waits for its writer, which comes later.
  std::thread writer([&] {
    int w = open(fifo.c_str(), O_WRONLY);
    if (w >= 0) {
      EXPECT_EQ(write(w, "abc", 3), 3);
      close(w);
    }
  });
  fd = file_open_read(fifo.c_str(), &regular, &error);
  // Should the open fail, a reader of its own lets the writer's open return.
  int rescue = fd < 0 ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
  writer.join();
  if (rescue >= 0) close(rescue);
  ASSERT_GE(fd, 0) << error;
  EXPECT_FALSE(regular);
  char buffer[8];
  EXPECT_EQ(read(fd, buffer, sizeof buffer), 3);
  close(fd);
  struct Case {
    std::string path, error;
  } cases[] = {
      {"/dev/zero", "cannot read /dev/zero: it is a character device"},
      {"/dev/null", "cannot read /dev/null: it is a character device"},
      {dir.path, "cannot read " + dir.path + ": it is a directory"},
      {dir.path + "/missing", "cannot open " + dir.path + "/missing: No such file or directory"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_EQ(file_open_read(c.path.c_str(), &regular, &error), -1) << c.path;
    EXPECT_EQ(error, c.error);
  }
  // The same check on a descriptor that is open already.
  fd = open("/dev/zero", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(file_readable(fd, "standard input", &regular, &error));
  EXPECT_EQ(error, "cannot read standard input: it is a character device");
  close(fd);
}

}  // namespace
