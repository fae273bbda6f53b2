// Trains the evaluation network on self-play records and writes it in the engine's format.
//
//   train --data FILE|- [--data FILE ...] --out NET [--init NET] [--epochs N] [--lr X]
//         [--lr-decay X] [--batch N] [--lambda X] [--scale K] [--validation X]
//         [--threads N] [--seed N] [--csv FILE] [--plot FILE] [--max-positions N]
//         [--checkpoint FILE] [--resume FILE] [--row-decay X] [--best FILE]
//         [--mirror off|random|all]
//
// After every epoch the network is exported to NET (so an interrupted run keeps the last
// finished epoch), the float model and the state of the run to the checkpoint file, a line
// goes to the terminal and one to the CSV file, and the SVG chart of the losses is rewritten.
// --resume continues the run of a checkpoint: --epochs counts the whole run, and the best
// network, the CSV and the chart go on from the epochs before.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "command/startup.h"
#include "tool_args.h"
#include "training/trainer.h"
#include "util/file.h"

namespace {

struct Config {
  std::vector<const char*> data;
  const char* out = nullptr;
  const char* init = nullptr;
  const char* csv = nullptr;
  const char* plot = nullptr;
  const char* checkpoint = nullptr;
  const char* best = nullptr;
  const char* resume = nullptr;
  uint64_t maxPositions = 0;
  TrainOptions train;
};

const char USAGE[] =
    "usage: train --data FILE [--data FILE ...] --out NET [--init NET] [--epochs N]\n"
    "             [--lr X] [--lr-decay X] [--batch N] [--lambda X] [--scale K]\n"
    "             [--validation X] [--threads N] [--seed N] [--csv FILE] [--plot FILE]\n"
    "             [--max-positions N] [--checkpoint FILE] [--resume FILE]\n"
    "             [--row-decay X] [--best FILE] [--mirror off|random|all]\n"
    "Trains the evaluation network on self-play records (FILE -: standard input).\n";

int usage(const std::string& problem) {
  std::fprintf(stderr, "train: %s\n%s", problem.c_str(), USAGE);
  return 1;
}

// A file named on the command line, as the check below compares them.
struct NamedFile {
  std::string option, path;
  FileIdentity id;
  std::string replaced;  // for the temporary file of an output: that output's path
  std::string text() const {
    return replaced.empty()
               ? option + " " + path
               : "the temporary file of " + option + " " + replaced + " (" + path + ")";
  }
};

// The outputs may be none of the inputs and no two the same file, compared as files (another
// spelling of the name, a hard or a symbolic link is the same file): an output over a record
// file destroys the games, and of two outputs in one file only the last written is left. The
// temporary names of the outputs that are written by renaming count as outputs too. Checked
// before anything is written; false after saying why.
bool files_distinct(const Config& c) {
  std::vector<NamedFile> inputs, outputs;
  std::string error;
  auto input = [&](const char* option, const char* path) {
    NamedFile f{option, path, {}, ""};
    // Standard input by the file it is open on; an input that is not there fails later, when
    // it is read.
    if (std::strcmp(path, "-") == 0 ? file_identity_of(0, &f.id)
                                    : file_identity(path, &f.id, &error) && f.id.exists)
      inputs.push_back(f);
  };
  for (const char* path : c.data) input("--data", path);
  if (c.init) input("--init", c.init);
  if (c.resume) input("--resume", c.resume);
  // The CSV file is written in place, the others to their temporary names first.
  const std::pair<const char*, const char*> named[] = {{"--out", c.out},
                                                       {"--best", c.best},
                                                       {"--checkpoint", c.checkpoint},
                                                       {"--plot", c.plot},
                                                       {"--csv", c.csv}};
  for (auto [option, path] : named) {
    if (!path) continue;
    NamedFile f{option, path, {}, ""};
    if (!file_identity(path, &f.id, &error)) {
      std::fprintf(stderr, "train: %s\n", error.c_str());
      return false;
    }
    outputs.push_back(f);
    if (std::strcmp(option, "--csv") == 0) continue;
    NamedFile t{option, file_replace_temporary(path), {}, path};
    if (file_identity(t.path.c_str(), &t.id, &error)) outputs.push_back(t);
  }
  for (size_t i = 0; i < outputs.size(); i++) {
    const NamedFile& o = outputs[i];
    for (const NamedFile& in : inputs)
      // Resuming from the checkpoint file that the run goes on writing is safe: it is read
      // whole before the first epoch and replaced by renaming.
      if (file_same(o.id, in.id) &&
          !(o.option == "--checkpoint" && o.replaced.empty() && in.option == "--resume")) {
        std::fprintf(stderr, "train: %s would overwrite %s (the same file)\n", o.text().c_str(),
                     in.text().c_str());
        return false;
      }
    for (size_t j = 0; j < i; j++)
      if (file_same(o.id, outputs[j].id)) {
        std::fprintf(stderr, "train: %s and %s are the same file\n", outputs[j].text().c_str(),
                     o.text().c_str());
        return false;
      }
  }
  return true;
}

// The temporary file being written (<path>.tmp, beside the file a link names), removed when
// SIGINT or SIGTERM ends the run during a write; the run then ends as the signal says.
const char* volatile writingTemporary = nullptr;

void on_signal(int sig) {
  struct stat st;
  const char* temporary = writingTemporary;
  if (temporary && lstat(temporary, &st) == 0 && S_ISREG(st.st_mode)) unlink(temporary);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Writes one output, its temporary name marked for the signal handler meanwhile.
template <typename Write> bool write_output(const char* path, Write write) {
  std::string temporary = file_replace_temporary(path);
  writingTemporary = temporary.c_str();
  bool ok = write();
  writingTemporary = nullptr;
  return ok;
}

struct Run {
  const Config* config;
  FloatModel* model;
  TrainState* state;  // the finished epochs (those before a resume too), for the chart
  FILE* csv;
  bool failed = false;
  bool bestWritten = false;
};

bool on_epoch(const EpochReport& r, void* context) {
  Run* run = static_cast<Run*>(context);
  ExportStats stats;
  std::string error;
  const Config& c = *run->config;
  FloatModel& m = *run->model;
  // Beside the last network, the one of the lowest validation loss so far (r.best, which
  // counts the epochs before a resume; --best is refused without validation positions). The
  // checkpoint comes after both, so that a run resumed from it has them.
  if (!write_output(c.out, [&] { return model_save(m, c.out, &stats, &error); }) ||
      (r.best && c.best &&
       !write_output(c.best, [&] { return model_save(m, c.best, &stats, &error); })) ||
      (c.checkpoint && !write_output(c.checkpoint, [&] {
         return model_save_checkpoint(m, *run->state, c.checkpoint, &error);
       }))) {
    std::fprintf(stderr, "train: %s\n", error.c_str());
    run->failed = true;
    return false;
  }
  run->bestWritten = run->bestWritten || r.best;
  std::printf("epoch %3d  lr %.6g  train loss %.6f", r.epoch, r.lr, r.trainLoss);
  if (r.validated) std::printf("  validation loss %.6f", r.validationLoss);
  std::printf("  %.0f pos/s  %.1f s", r.positionsPerSecond, r.seconds);
  if (stats.clipped) std::printf("  (%llu values clipped)", (unsigned long long)stats.clipped);
  std::printf("\n");
  std::fflush(stdout);
  if (run->csv) {
    std::fputs(loss_csv_line(r).c_str(), run->csv);
    std::fflush(run->csv);
  }
  const std::vector<EpochReport>& epochs = run->state->history;
  if (c.plot && !write_output(c.plot, [&] { return write_loss_svg(c.plot, epochs, &error); })) {
    std::fprintf(stderr, "train: %s\n", error.c_str());
    run->failed = true;
    return false;
  }
  return true;
}

// Reads the checkpoint of --resume and checks that the run can go on from it; false when it
// cannot, the reason printed.
bool resume_from(const Config& c, FloatModel* model, TrainState* state, int* version) {
  std::string error;
  if (!model_load_checkpoint(model, state, c.resume, &error, version)) {
    std::fprintf(stderr, "train: %s\n", error.c_str());
    return false;
  }
  int done = int(state->history.size());
  if (*version == 1) {
    // The first format has the model alone: the run starts at epoch 1 with a fresh optimiser,
    // and nothing says how good an earlier --best network was.
    std::printf(
        "%s is a checkpoint of the first format, without the state of its run: epoch 1 "
        "starts with a fresh optimiser\n",
        c.resume);
    struct stat st;
    if (c.best && stat(c.best, &st) == 0) {
      std::fprintf(stderr,
                   "train: %s has no best validation loss, so --best would replace %s by the "
                   "first epoch's network whatever its loss: move %s away or leave out --best\n",
                   c.resume, c.best, c.best);
      return false;
    }
  } else if (done >= c.train.epochs) {
    std::fprintf(stderr,
                 "train: %s holds %d finished epochs: --epochs %d leaves no epoch to train "
                 "(--epochs counts the epochs of the whole run)\n",
                 c.resume, done, c.train.epochs);
    return false;
  } else {
    std::printf("resuming after epoch %d of %s", done, c.resume);
    if (state->hasBest) std::printf(" (lowest validation loss %.6f)", state->bestValidationLoss);
    std::printf("\n");
  }
  return true;
}

// The CSV file of the run. A resumed run writes it anew with the lines of the epochs before
// (from the checkpoint: the lines the interrupted run wrote, and the one it may have had no
// time to write), so that it reads as the uninterrupted run's, one header and every epoch
// once; an old checkpoint has no epochs, and then an existing file is appended to.
FILE* open_csv(const char* path, const TrainState& state, bool append, std::string* error) {
  std::string text = loss_csv_header();
  for (const EpochReport& r : state.history) text += loss_csv_line(r);
  const FilePiece piece{text.data(), text.size()};
  if (!append && !write_output(path, [&] { return file_replace(path, &piece, 1, error); }))
    return nullptr;
  int fd = file_open_append(path, error);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a");
  if (!f) {
    close(fd);
    *error = std::string("cannot write ") + path;
    return nullptr;
  }
  if (append && file_size(fd) == 0) std::fputs(text.c_str(), f);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  Config c;
  TrainOptions& t = c.train;
  // Mirror images lowered the validation loss and won an A/B match (docs/training.md, the
  // choices of the built-in network), so the tool mirrors unless told otherwise.
  t.mirror = MIRROR_RANDOM;
  if (tool_help(argc, argv, USAGE)) return 0;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage("missing value after " + a);
    const char* v = argv[++i];
    bool bad = false;
    // A number within [lo, hi]; anything else is an error. Counts must be whole: a fraction
    // would be cut off unseen.
    auto number = [&](double lo, double hi) {
      double x = 0;
      if (!tool_number(v, lo, hi, &x)) bad = true;
      return x;
    };
    auto whole = [&](double lo, double hi) {
      double x = 0;
      if (!tool_whole(v, lo, hi, &x)) bad = true;
      return x;
    };
    if (a == "--data")
      c.data.push_back(v);
    else if (a == "--out")
      c.out = v;
    else if (a == "--init")
      c.init = v;
    else if (a == "--csv")
      c.csv = v;
    else if (a == "--plot")
      c.plot = v;
    else if (a == "--checkpoint")
      c.checkpoint = v;
    else if (a == "--best")
      c.best = v;
    else if (a == "--resume")
      c.resume = v;
    else if (a == "--epochs")
      t.epochs = int(whole(1, 1e6));
    else if (a == "--lr")
      t.lr = number(1e-12, 10);
    else if (a == "--lr-decay")
      t.lrDecay = number(1e-6, 1);
    else if (a == "--row-decay")
      t.rowDecay = number(0, 1000);
    else if (a == "--batch")
      t.batch = int(whole(1, 1 << 22));
    else if (a == "--lambda")
      t.lambda = number(0, 1);
    else if (a == "--scale")
      t.scale = number(1, 1e6);
    else if (a == "--validation")
      t.validation = number(0, 0.99);
    else if (a == "--threads")
      t.threads = int(whole(1, 256));
    else if (a == "--seed")
      // Exactly, as digits: through a double, seeds beyond 2^53 would lose their low digits
      // and two seeds would train the same network.
      bad = !tool_unsigned(v, UINT64_MAX, &t.seed);
    else if (a == "--mirror") {
      std::string m = v;
      if (m == "off")
        t.mirror = MIRROR_OFF;
      else if (m == "random")
        t.mirror = MIRROR_RANDOM;
      else if (m == "all")
        t.mirror = MIRROR_ALL;
      else
        bad = true;
    } else if (a == "--max-positions")
      c.maxPositions = uint64_t(whole(0, 4e9));
    else
      return usage("unknown option " + a);
    if (bad) return usage("bad value for " + a + ": " + v);
  }
  if (c.data.empty()) return usage("give at least one --data file");
  if (!c.out) return usage("--out is required");
  if (c.init && c.resume) return usage("give --init or --resume, not both");
  // A device or a FIFO given as an output is refused before any work (file_replace would
  // refuse it after the first epoch).
  std::string error;
  if (c.best && t.validation == 0)
    return usage(
        "--best keeps the network of the lowest validation loss: it needs --validation above 0");
  for (const char* path : {c.out, c.best, c.checkpoint, c.plot, c.csv})
    if (path && !file_target_usable(path, &error)) {
      std::fprintf(stderr, "train: %s\n", error.c_str());
      return 1;
    }
  if (!files_distinct(c)) return 1;

  tables_init();
  FloatModel model;
  TrainState state;
  int version = 2;
  if (c.init) {
    if (!model_load_file(&model, c.init, &error)) {
      std::fprintf(stderr, "train: %s\n", error.c_str());
      return 1;
    }
  } else if (c.resume) {
    if (!resume_from(c, &model, &state, &version)) return 1;
  } else {
    model_random(&model, t.seed);
  }

  auto start = std::chrono::steady_clock::now();
  TrainingSet set;
  if (!training_set_load(&set, c.data, c.maxPositions, stderr, &error)) {
    std::fprintf(stderr, "train: %s\n", error.c_str());
    return 1;
  }
  size_t validation = set.size() - training_split(set, t.validation);
  if (set.size() == 0) {
    std::fprintf(stderr, "train: no positions to train on: the data holds no scored positions\n");
    return 1;
  }
  if (validation == set.size()) {
    // The split keeps whole games, at least the last one, whatever the fraction.
    size_t games = set.gameStart.size();
    std::fprintf(stderr,
                 "train: no positions to train on: all %zu positions (%zu game%s) went to "
                 "validation, which takes whole games, the last one at least (--validation "
                 "%g): give more games or a smaller --validation\n",
                 set.size(), games, games == 1 ? "" : "s", t.validation);
    return 1;
  }
  if (validation == 0 && c.best) {
    std::fprintf(stderr, "train: no positions for validation, so no network for --best\n");
    return 1;
  }
  uint64_t bytes = training_set_bytes(set);
  std::printf(
      "%zu positions (%zu for validation) read in %.1f s; %.1f bytes per position "
      "(%.1f features), %.0f MB in all\n",
      set.size(), validation,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
      double(bytes) / double(set.size()), double(set.features.size()) / double(set.size()),
      double(bytes) / 1e6);

  if (validation == 0) std::printf("no validation positions: the epochs have no validation loss\n");

  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  Run run{&c, &model, &state, nullptr};
  if (c.csv && !(run.csv = open_csv(c.csv, state, version == 1, &error))) {
    std::fprintf(stderr, "train: %s\n", error.c_str());
    return 1;
  }
  bool finite = train(&model, set, t, on_epoch, &run, &state, &error);
  if (!finite) std::fprintf(stderr, "train: %s\n", error.c_str());
  if (run.csv && std::fclose(run.csv) != 0) {
    std::fprintf(stderr, "train: cannot write %s\n", c.csv);
    return 1;
  }
  if (finite && !run.failed && c.best && !run.bestWritten) {
    int epoch = 0;
    for (const EpochReport& r : state.history)
      if (r.best) epoch = r.epoch;
    std::printf(
        "the lowest validation loss is still epoch %d's (%.6f), from before the resume: "
        "this run wrote no network to %s\n",
        epoch, state.bestValidationLoss, c.best);
  }
  return finite && !run.failed ? 0 : 1;
}
