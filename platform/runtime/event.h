// A single-handler event slot, the way a child control raises an event into
// the one object that handles it. Raising with no handler connected does
// nothing; arguments are passed by reference where the signature says so.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace bx {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  void Connect(Handler handler) {
    handler_ = handler ? std::make_shared<const Handler>(std::move(handler))
                       : nullptr;
  }
  void Disconnect() { handler_ = nullptr; }
  bool connected() const { return handler_ != nullptr; }

  // The raise holds its own share of the handler, so that a handler may
  // reconnect or disconnect its own slot, or the slot itself may go, while
  // it runs. Sharing the handler costs a count, not a copy of it.
  void Raise(Args... args) const {
    if (!handler_) return;
    const std::shared_ptr<const Handler> running = handler_;
    (*running)(std::forward<Args>(args)...);
  }

 private:
  std::shared_ptr<const Handler> handler_;
};

}  // namespace bx
