// Hands input lines from the reader thread to the main thread, in order, with bounded memory.
//
// The reader pushes each line; the main thread takes everything queued as one batch and delivers it to
// the page (each line its own event), and takes the next batch only when the page has finished with the
// previous one. While the queued and in-flight lines together exceed the byte budget, push blocks, so a
// slow page pushes back on the reader and, through it, on the input pipe. A line of `alone` bytes or more
// travels in a batch of its own (the shell hands such a line over differently). Lines are delivered as
// the text that was read, moved along without copies; the shell encodes them for the page.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "page-link.h"  // kLargeLine

namespace velmora {

class LinePump {
 public:
  using Task = std::function<void()>;
  // Runs a task on the main thread (from any thread).
  using Post = std::function<void(Task)>;
  // Main thread: delivers the batch of lines, then calls done (on the main thread).
  using Deliver = std::function<void(std::vector<std::string> payloads, Task done)>;

  static constexpr std::size_t kDefaultBudget = 4 << 20;
  static constexpr std::size_t kDefaultAlone = kLargeLine;

  LinePump(Post post, Deliver deliver, std::size_t budget = kDefaultBudget, std::size_t alone = kDefaultAlone);

  // Sees every input line pushed, on the pushing thread, before it is queued (a recorder).
  using Tap = std::function<void(const std::string& line)>;
  // Set before any line is pushed.
  void set_tap(Tap tap) { tap_ = std::move(tap); }

  // What a long input line may become instead of itself (a bulk line, bulk.h), or nullopt to stay as
  // it is. The line it becomes travels alone.
  using Convert = std::function<std::optional<std::string>(const std::string& line)>;
  // Set before any line is pushed; called on the pushing thread for lines of `alone` bytes or more.
  void set_convert(Convert convert) { convert_ = std::move(convert); }

  // Queues one input line of text (valid UTF-8); blocks while the budget is used up.
  void push(std::string line);
  // The same for a line the host makes itself (a notice to the page): the tap does not see it.
  void push_own(std::string line);

 private:
  struct State;
  static void drain(const std::shared_ptr<State>& state);
  void queue(std::string line, bool alone);
  std::shared_ptr<State> state_;
  Tap tap_;
  Convert convert_;
};

}  // namespace velmora
