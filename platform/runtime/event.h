// A single-handler event slot, the way a child control raises an event into
// the one object that handles it. Raising with no handler connected does
// nothing; arguments are passed by reference where the signature says so.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace bx {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  void Connect(Handler handler) {
    Replace(handler ? std::make_unique<Handler>(std::move(handler)) : nullptr);
  }
  void Disconnect() { Replace(nullptr); }
  bool connected() const { return handler_ != nullptr; }

  // A handler may reconnect or disconnect its own slot while it runs: the
  // handler replaced meanwhile is kept until the outermost raise returns.
  void Raise(Args... args) const {
    if (!handler_) return;
    const Handler& running = *handler_;
    const Raising raising(*this);
    running(std::forward<Args>(args)...);
  }

 private:
  class Raising {
   public:
    explicit Raising(const Event& event) : event_(event) { ++event_.raising_; }
    ~Raising() {
      if (--event_.raising_ == 0) event_.replaced_.clear();
    }
    Raising(const Raising&) = delete;
    Raising& operator=(const Raising&) = delete;

   private:
    const Event& event_;
  };

  void Replace(std::unique_ptr<Handler> next) {
    if (raising_ > 0 && handler_) replaced_.push_back(std::move(handler_));
    handler_ = std::move(next);
  }

  std::unique_ptr<Handler> handler_;
  mutable int raising_ = 0;
  mutable std::vector<std::unique_ptr<Handler>> replaced_;
};

}  // namespace bx
