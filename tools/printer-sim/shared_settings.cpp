/*
 * Holds the settings the test thread may change while the sim runs, and wakes the sim's thread
 * when they change. Faults, answers and queued injections share one mutex; setters copy values in,
 * and getters return copies that the sim works on as snapshots. The eventfd counter is the wake
 * signal: each write adds to it and one read resets it, so many wakes between two polls need only
 * one Drain.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim_loop.h"

namespace sim {

SharedSettings::SharedSettings(const SimConfig& config)
    : faults_(config.faults), answers_(config.answers), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!wake_.Valid()) throw std::runtime_error(std::string("printer-sim: eventfd: ") + std::strerror(errno));
}

SharedSettings::~SharedSettings() = default;

void SharedSettings::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wake_.Get(), &one, sizeof one);
}

void SharedSettings::Drain() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t ignored = ::read(wake_.Get(), &count, sizeof count);
}

void SharedSettings::SetFaults(const Faults& faults) {
  {
    std::lock_guard lock(mutex_);
    faults_ = faults;
  }
  Wake();
}

Faults SharedSettings::GetFaults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

// Sends no wake; the new answers are read the next time a query is answered.
void SharedSettings::SetAnswers(const Answers& answers) {
  std::lock_guard lock(mutex_);
  answers_ = answers;
}

Answers SharedSettings::GetAnswers() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

void SharedSettings::Inject(std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    injections_.push_back(std::move(bytes));
  }
  Wake();
}

std::deque<std::string> SharedSettings::TakeInjections() {
  std::lock_guard lock(mutex_);
  std::deque<std::string> taken;
  // The swap empties the queue in one step, so each injection is taken once.
  taken.swap(injections_);
  return taken;
}

void SharedSettings::RequestStop() {
  // stop_ is atomic, so it needs no lock; the wake makes a waiting poll return.
  stop_ = true;
  Wake();
}

}  // namespace sim
