// The engine binary as a child process spoken to line by line, as a GUI does: commands go to
// its standard input while it runs, its standard output is read as it arrives.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

class EngineSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the binary at path; its standard error goes to /dev/null.
  explicit EngineSession(const char* path) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      execl(path, path, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    signal(SIGPIPE, SIG_IGN);
  }
  ~EngineSession() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) close(from_);
  }
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  bool started() const { return pid_ > 0 && to_ >= 0; }

  // Sends one command; a line end is added.
  void send(const std::string& line) {
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(to_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += size_t(n);
    }
  }
  // Closes the engine's standard input (end of input).
  void close_input() {
    if (to_ >= 0) close(to_);
    to_ = -1;
  }

  // Everything the engine printed so far.
  const std::string& output() const { return out_; }

  // Reads until the text from `from` on holds `part` times the given count, or until the
  // timeout. Returns the offset just past the last counted occurrence, or npos.
  size_t wait_for(const std::string& part, int timeoutMs, size_t from = 0, int count = 1) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t at = from;
      int found = 0;
      while (found < count) {
        size_t p = out_.find(part, at);
        if (p == std::string::npos) break;
        at = p + part.size();
        found++;
      }
      if (found == count) return at;
      if (!read_some(deadline)) return std::string::npos;
    }
  }

  // Reads whatever arrives within the given time.
  void drain(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (read_some(deadline)) {
    }
  }

  // Waits for the process to end; returns its exit status, or -1 if it did not end in time
  // or ended abnormally.
  int wait_exit(int timeoutMs) {
    if (exited_) return status_;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (!read_some(Clock::now() + std::chrono::milliseconds(5))) usleep(1000);
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
      }
      if (Clock::now() > deadline) return -1;
    }
  }

 private:
  // One read of available output, waiting at most until the deadline; false on timeout or
  // end of output.
  bool read_some(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(from_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string out_;
};
