// Several processes writing one file at once, for the tests that check that
// the file's lock loses no update.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace bx::testing_support {

// Forks `writers` processes that all run at once; writer w calls
// write(w, u) for u = 0 ... updates - 1 and ends. Answers how many writers
// failed: those whose write threw, that could not be started, that ended by
// a signal, or that still ran after `seconds` (they are then killed).
inline int WritersAtOnce(int writers, int updates, const std::function<void(int, int)>& write,
                         int seconds = 60) {
  int failed = 0;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t child = ::fork();
    if (child < 0) {
      ++failed;
      continue;
    }
    if (child == 0) {
      ::alarm(static_cast<unsigned>(seconds));  // the default action ends the writer
      int status = 0;
      try {
        for (int u = 0; u < updates; ++u) write(w, u);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ++failed;
  }
  return failed;
}

}  // namespace bx::testing_support
