/*
 * Writes a float model and its run state as one flat binary image and reads it back. Saving
 * gathers pointers into the caller's vectors and a few locals and hands them to file_replace;
 * loading maps the file and copies it out in the same order through a cursor, so the piece list
 * and the sequence of takes must change together. Both directions share one content check, so
 * values the loader refuses are not written. The loader fills its outputs as it goes, so they can
 * hold partial data after a false return.
 */
#include "training/checkpoint.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include "util/file.h"

namespace {

constexpr char MAGIC_V1[4] = {'V', 'T', 'F', '1'};
constexpr char MAGIC_V2[4] = {'V', 'T', 'F', '2'};
constexpr uint32_t CHECKPOINT_SHAPE[3] = {NNUE_TRAIN_ROWS, NNUE_HALF, DENSE_SIZE};
constexpr uint64_t FT_FLOATS = uint64_t(NNUE_TRAIN_ROWS) * NNUE_HALF;
constexpr uint32_t HAS_BEST = 1;
constexpr uint32_t EPOCH_VALIDATED = 1, EPOCH_BEST = 2;

// The run state after the shape, and one finished epoch: laid out without padding.
struct StateHeader {
  uint32_t epochs, flags;
  double bestValidationLoss;
  uint64_t steps;
};
// The struct is copied to and from the file as raw bytes, so its size is part of the format: 2 * 4
// + 2 * 8 = 24. Padding or a new field would shift everything behind it.
static_assert(sizeof(StateHeader) == 24);
struct EpochRecord {
  int32_t epoch;
  uint32_t flags;
  double lr, trainLoss, validationLoss, positionsPerSecond, seconds;
};
static_assert(sizeof(EpochRecord) == 48);

// Bytes of the mapped file taken in order; false once the file is too short.
struct Reader {
  // Points into the mapping and owns nothing, so it must not be used after unmap_file.
  const uint8_t* at;
  uint64_t left;
  // A request that does not fit consumes nothing and leaves out untouched.
  bool take(void* out, uint64_t n) {
    if (n > left) return false;
    std::memcpy(out, at, n);
    at += n;
    left -= n;
    return true;
  }
  // Here n counts floats, not bytes. The vector is resized before the length is tested, so it has
  // n elements even when the take fails.
  bool take(std::vector<float>* v, uint64_t n) {
    v->resize(n);
    return take(v->data(), n * sizeof(float));
  }
};

// The validation loss has to be finite even for an epoch that was not validated, as the flag is
// not consulted here.
bool finite_record(const EpochReport& r) {
  return std::isfinite(r.lr) && std::isfinite(r.trainLoss) && std::isfinite(r.validationLoss) &&
         std::isfinite(r.positionsPerSecond) && std::isfinite(r.seconds);
}

// What is wrong with the content of a checkpoint that has the right size, or null.
const char* content_fault(const FloatModel& m, const TrainState& s) {
  if (!model_finite(m)) return "a weight that is not finite (NaN or infinity)";
  for (const std::vector<float>* v : {&s.ftM, &s.ftV, &s.denseM, &s.denseV})
    if (!values_finite(*v)) return "an optimiser moment that is not finite (NaN or infinity)";
  // Adam divides by the square root of the second moment, so a negative one would turn weights
  // into NaN. NaN itself passes x < 0 unnoticed, which is why the finite test comes first.
  for (const std::vector<float>* v : {&s.ftV, &s.denseV})
    for (float x : *v)
      if (x < 0) return "a negative second moment";
  // Without hasBest the stored loss means nothing and is not tested.
  if (s.hasBest && !std::isfinite(s.bestValidationLoss))
    return "a best validation loss that is not finite";
  for (size_t i = 0; i < s.history.size(); i++) {
    // Epochs count from 1 without gaps: records 1, 3 stop at i = 1, because 3 is not 2.
    if (s.history[i].epoch != int(i + 1)) return "epoch records out of order";
    if (!finite_record(s.history[i])) return "an epoch record that is not finite";
  }
  return nullptr;
}

}  // namespace

bool model_save_checkpoint(const FloatModel& m, const TrainState& s, const char* path,
                           std::string* error) {
  // Never one that the loader would refuse: the checkpoint before it stays usable.
  if (const char* fault = content_fault(m, s)) {
    *error = std::string("no checkpoint written to ") + path + ": it would hold " + fault;
    return false;
  }
  StateHeader h{uint32_t(s.history.size()), s.hasBest ? HAS_BEST : 0u, s.bestValidationLoss,
                s.steps};
  std::vector<EpochRecord> epochs;
  for (const EpochReport& r : s.history)
    epochs.push_back({r.epoch, (r.validated ? EPOCH_VALIDATED : 0) | (r.best ? EPOCH_BEST : 0),
                      r.lr, r.trainLoss, r.validationLoss, r.positionsPerSecond, r.seconds});
  // A run that has taken no step yet has no moments: zeros (the pieces that need them come
  // largest first, so the vector is never moved after a piece points into it).
  std::vector<float> zeros;
  // A vector of any size but n is written as n zeros, which keeps the file at the length its
  // header implies. The pieces share one zero buffer.
  auto moment = [&](const std::vector<float>& v, size_t n) -> FilePiece {
    if (v.size() == n) return {v.data(), n * sizeof(float)};
    if (zeros.size() < n) zeros.assign(n, 0.0f);
    return {zeros.data(), n * sizeof(float)};
  };
  // Braced initialisers are evaluated left to right, which the shared zero buffer relies on. The
  // pieces point at locals such as h and epochs, which have to live until file_replace returns.
  const FilePiece pieces[] = {{MAGIC_V2, sizeof MAGIC_V2},
                              {CHECKPOINT_SHAPE, sizeof CHECKPOINT_SHAPE},
                              {&h, sizeof h},
                              {epochs.data(), epochs.size() * sizeof(EpochRecord)},
                              {m.ft.data(), m.ft.size() * sizeof(float)},
                              {m.dense.data(), m.dense.size() * sizeof(float)},
                              moment(s.ftM, FT_FLOATS),
                              moment(s.ftV, FT_FLOATS),
                              moment(s.denseM, DENSE_SIZE),
                              moment(s.denseV, DENSE_SIZE)};
  return file_replace(path, pieces, int(std::size(pieces)), error);
}

bool model_load_checkpoint(FloatModel* m, TrainState* s, const char* path, std::string* error,
                           int* version) {
  // open_file refuses anything but a regular file, and does not wait on a FIFO.
  int fd = open_file(path);
  if (fd < 0) {
    // Saved first, because the stat below may overwrite errno.
    int reason = errno;
    struct stat st;
    *error = std::string("cannot read ") + path + ": " +
             (stat(path, &st) == 0 && !S_ISREG(st.st_mode) ? "it is not a regular file"
                                                           : std::strerror(reason));
    return false;
  }
  uint64_t length = 0;
  void* data = map_file(fd, &length);
  close_file(fd);
  // A failed mapping becomes an empty reader: the first take fails and v stays 0, so it ends in
  // the general refusal.
  Reader r{static_cast<const uint8_t*>(data), data ? length : 0};
  char magic[4];
  uint32_t shape[3];
  int v = 0;
  // Both formats begin with magic and shape. A short file, another network shape or an unknown
  // magic all leave v at 0.
  if (r.take(magic, sizeof magic) && r.take(shape, sizeof shape) &&
      std::memcmp(shape, CHECKPOINT_SHAPE, sizeof shape) == 0)
    v = std::memcmp(magic, MAGIC_V1, 4) == 0 ? 1 : std::memcmp(magic, MAGIC_V2, 4) == 0 ? 2 : 0;
  *s = TrainState{};
  StateHeader h{};
  // Version 1 has no state header, so h stays zero and the weights follow the shape directly.
  bool ok = v == 1 || (v == 2 && r.take(&h, sizeof h));
  // The size follows from the header: a byte more or less is a damaged or foreign file.
  uint64_t floats = FT_FLOATS + DENSE_SIZE, expected = floats * sizeof(float);
  // Weights plus two moments of each make three times the floats. With 2 epochs that is 96 bytes
  // of records on top. The cast keeps the product in 64 bits for any 32-bit epoch count.
  if (v == 2) expected = uint64_t(h.epochs) * sizeof(EpochRecord) + 3 * expected;
  if (ok && r.left != expected) {
    *error = std::string(path) + " is not a checkpoint of this trainer: " + std::to_string(r.left) +
             " bytes after its header where it should have " + std::to_string(expected);
    unmap_file(data, length);
    return false;
  }
  if (ok && v == 2) {
    s->steps = h.steps;
    s->hasBest = h.flags & HAS_BEST;
    s->bestValidationLoss = h.bestValidationLoss;
    for (uint32_t i = 0; i < h.epochs; i++) {
      EpochRecord e;
      // The result needs no test: the exact size check above has already proved that all h.epochs
      // records are present.
      r.take(&e, sizeof e);
      EpochReport report;
      report.epoch = e.epoch;
      report.validated = e.flags & EPOCH_VALIDATED;
      report.best = e.flags & EPOCH_BEST;
      report.lr = e.lr;
      report.trainLoss = e.trainLoss;
      report.validationLoss = e.validationLoss;
      report.positionsPerSecond = e.positionsPerSecond;
      report.seconds = e.seconds;
      s->history.push_back(report);
    }
  }
  // The order is that of the pieces when saving. For version 1 the moments are not read and stay
  // empty, which stands for all zero.
  ok = ok && r.take(&m->ft, FT_FLOATS) && r.take(&m->dense, DENSE_SIZE) &&
       (v == 1 || (r.take(&s->ftM, FT_FLOATS) && r.take(&s->ftV, FT_FLOATS) &&
                   r.take(&s->denseM, DENSE_SIZE) && r.take(&s->denseV, DENSE_SIZE)));
  // Everything has been copied into the vectors by now, so the mapping can go before the content
  // is checked.
  unmap_file(data, length);
  if (!ok) {
    *error = std::string(path) + " is not a checkpoint of this trainer";
    return false;
  }
  if (const char* fault = content_fault(*m, *s)) {
    *error = std::string(path) + ": the checkpoint holds " + fault;
    return false;
  }
  // Set on success only; a refused file leaves the caller's variable as it was.
  if (version) *version = v;
  return true;
}
