// The automation object of a ListView: binds calls by name or dispatch id to
// the members of the control, as the automation table describes them.
#pragma once

#include "control/automation_table.h"
#include "platform/runtime/variant.h"

namespace bx {

class ListView;

// Returned by every call once the control it served is gone.
inline constexpr HResult kRpcEDisconnected = static_cast<HResult>(0x80010108);

class ListViewAutomation final : public IDispatchObject {
 public:
  // Holds `control` without owning it; the control detaches it when it ends.
  explicit ListViewAutomation(ListView* control);
  ~ListViewAutomation() override;

  // How many automation objects are alive (the control file may not be
  // unloaded while a host holds one).
  static long Live();

  void Detach() { control_ = nullptr; }
  bool attached() const { return control_ != nullptr; }

  HResult GetIDsOfNames(BStrView name, DispId& id) override;
  HResult Invoke(DispId id, std::uint16_t kind, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override;
  std::u16string TypeName() const override { return u"ListView"; }
  const InterfaceDesc* TypeInfo() const override { return &ListViewInterface(); }

 private:
  ListView* control_;
};

}  // namespace bx
