// A single-handler event slot, the way a child control raises an event into
// the one object that handles it. Raising with no handler connected does
// nothing; arguments are passed by reference where the signature says so.
#pragma once

#include <functional>
#include <utility>

namespace bx {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  void Connect(Handler handler) { handler_ = std::move(handler); }
  void Disconnect() { handler_ = nullptr; }
  bool connected() const { return static_cast<bool>(handler_); }

  // The handler is copied first, so that a handler may reconnect or
  // disconnect its own slot while it runs.
  void Raise(Args... args) const {
    if (!handler_) return;
    Handler h = handler_;
    h(std::forward<Args>(args)...);
  }

 private:
  Handler handler_;
};

}  // namespace bx
