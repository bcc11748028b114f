// A ListView in the software container, with the events it raises logged as
// text and optional handlers that run while an event is raised; and an
// in-memory property bag.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/list_view.h"
#include "platform/host/property_bag.h"
#include "platform/runtime/variant.h"
#include "platform/soft/soft_container.h"

namespace bx::testing {

using Handler = std::function<void(std::span<Variant>)>;

class Host {
 public:
  explicit Host(bool show = true, int width = 200, int height = 100) : container(width, height) {
    container.Load(ListView::Design());
    control = std::make_shared<ListView>(container);
    container.Site(control);
    container.on_event = [this](DispId id, std::span<Variant> args) {
      std::string entry = std::to_string(id) + "(";
      for (size_t i = 0; i < args.size(); ++i) {
        entry += (i ? "," : "") + Describe(args[i].Deref());
      }
      events.push_back(entry + ")");
      auto found = handlers.find(id);
      if (found != handlers.end()) found->second(args);
    };
    container.Initialize();
    container.InitProperties();
    container.Resize(width, height);
    if (show) container.Show();
  }
  ~Host() {
    if (control) container.Terminate();
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  ListView& lv() { return *control; }

  // The texts of the rows, in display order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const ItemRecord& r : control->rows()) out.push_back(ToUtf8(r.Text));
    return out;
  }
  // The indexes of the rows whose Selected flag is set.
  std::vector<int> SelectedRows() const {
    std::vector<int> out;
    for (size_t i = 0; i < control->rows().size(); ++i) {
      if (IsTrue(control->rows()[i].Selected)) out.push_back(static_cast<int>(i));
    }
    return out;
  }
  void Add(const char* text) { control->Add(ToBStr(text)); }
  void Select(Integer index) { control->LetSelected(index, kTrue); }

  soft::SoftContainer container;
  std::shared_ptr<ListView> control;
  std::vector<std::string> events;
  std::map<DispId, Handler> handlers;
};

// A bag that leaves out every value equal to its default, as a host may.
class MemoryBag : public IPropertyBag {
 public:
  Variant ReadProperty(BStrView name, const Variant& default_value) override {
    auto it = values.find(BStr(name));
    return it == values.end() ? default_value : it->second;
  }
  void WriteProperty(BStrView name, const Variant& value, const Variant& default_value) override {
    if (Same(value, default_value)) {
      values.erase(BStr(name));
    } else {
      values[BStr(name)] = value.Deref();
    }
  }
  static bool Same(const Variant& a, const Variant& b) {
    Variant x = a.Deref(), y = b.Deref();
    if (x.is_object() && y.is_object()) {
      auto fx = std::dynamic_pointer_cast<Font>(ToObject(x));
      auto fy = std::dynamic_pointer_cast<Font>(ToObject(y));
      return fx && fy && fx->SameAs(*fy);
    }
    return x.type() == y.type() && Describe(x) == Describe(y);
  }
  std::map<BStr, Variant> values;
};

}  // namespace bx::testing
