-- Events: the log shows each event as the control raised it, handlers run
-- synchronously, by-reference arguments written by a handler go back to
-- the control, and a handler's error is reported, not lost.

local eq = bxlist.expect_eq
local host = bxlist.host{width = 200, height = 90}
local lv = host.control
for i = 0, 9 do lv:Add("row " .. i) end
host:show()
host:focus()
host:events()

-- The log: integers, whole floats without a decimal point, strings quoted.
host:mouse("down", 1, 0, 30, 40)
host:mouse("move", 0, 1, 31.5, 41)
host:mouse("up", 1, 0, 30, 40)
eq(host:events(), {"ItemClick(2)", "MouseDown(1,0,30,40)", "MouseMove(0,1,31.5,41)",
                   "MouseUp(1,0,30,40)"}, "mouse events")
eq(host:events(), {}, "events() clears the log")

-- A handler that stores into ItemIndex changes the current index at once,
-- while the log keeps what the control passed.
local seen = {}
host:on("ItemClick", function(ItemIndex)
  seen[#seen + 1] = ItemIndex.value
  eq(ItemIndex.name, "ItemIndex")
  if ItemIndex.value == 3 then ItemIndex.value = 7 end
end)
host:key(40)
eq(seen, {3}, "the handler saw the index")
eq(lv.ItemIndex, 7, "the handler's write reached the control")
eq(lv.Selected[3], true, "the selection itself stays on row 3")
eq(host:events(), {"ItemClick(3)", "KeyDown(40,0)"}, "the log shows the value before the handler")

-- The handler may call back into the control.
host:on("ItemClick", function(ItemIndex) lv.ItemTag[ItemIndex.value] = "clicked" end)
host:key(36)
eq(lv.ItemTag[0], "clicked", "a call back into the control inside its event")

-- Removing a handler; names without regard to case.
host:on("itemclick", nil)
host:key(35)
eq(lv.ItemTag[9], "", "no handler ran")

-- Cancel in BeforeLabelEdit vetoes the edit.
host:on("BeforeLabelEdit", function(Cancel)
  eq(Cancel.value, false, "Cancel starts false")
  Cancel.value = true
end)
lv:StartLabelEdit()
eq(host:state().editor.visible, false, "the vetoed editor stays hidden")
eq(host:events(), {"ItemClick(0)", "KeyDown(36,0)", "ItemClick(9)", "KeyDown(35,0)", "BeforeLabelEdit(0)"})
host:on("BeforeLabelEdit", nil)

-- AfterLabelEdit: Cancel read back from the handler; NewString in quotes,
-- with a quote doubled; changing NewString does not change what is stored.
lv:StartLabelEdit()
host:type('say "hi"')
host:on("AfterLabelEdit", function(Cancel, NewString)
  eq(NewString.value, 'say "hi"')
  NewString.value = "ignored"
end)
host:key(13)
eq(lv.Text[9], 'say "hi"', "the typed text is stored")
local log = host:events()
eq(log[#log - 1], 'AfterLabelEdit(0,"say ""hi""")', "AfterLabelEdit in the log")
eq(log[#log], "CloseLabelEditor()", "CloseLabelEditor in the log")

-- EndLabelEdit(true) while open: no AfterLabelEdit.
host:on("AfterLabelEdit", nil)
lv:StartLabelEdit()
host:type("dropped")
lv:EndLabelEdit(true)
eq(lv.Text[9], 'say "hi"', "a cancelled edit keeps the text")
eq(host:events(), {"BeforeLabelEdit(0)", "CloseLabelEditor()"})

-- A veto in AfterLabelEdit reaches the caller's own variable when the
-- caller passes one by reference (bxlist.ref); the text stays.
host:on("AfterLabelEdit", function(Cancel) Cancel.value = true end)
lv:StartLabelEdit()
host:type("vetoed")
local cancel = bxlist.ref(false)
lv:EndLabelEdit(cancel)
eq(cancel.value, true, "the caller's Cancel variable reads true")
eq(lv.Text[9], 'say "hi"', "the vetoed text is not stored")
eq(host:events(), {"BeforeLabelEdit(0)", "AfterLabelEdit(0,\"vetoed\")", "CloseLabelEditor()"})
host:on("AfterLabelEdit", nil)
bxlist.expect_error("only .value", function() return cancel.other end)

-- An argument object is valid only while its handler runs.
local kept
host:on("ItemToggle", function(ItemIndex) kept = ItemIndex end)
host:key(32)
bxlist.expect_error("the event has returned", function() return kept.value end)
bxlist.expect_error("the event has returned", function() kept.value = 1 end)
bxlist.expect_error("no longer valid", function() lv:Add(kept) end)

-- A write that the argument's type cannot hold is an error in the handler.
host:on("ItemToggle", function(ItemIndex) ItemIndex.value = "not a number" end)
bxlist.expect_error("ItemIndex: error 13", function() host:key(32) end)

-- A handler's error comes back from the call that raised the event, with
-- the handler's own line; the control carried on without it.
host:on("ItemToggle", function() error("handler failed") end)
local message = bxlist.expect_error("handler failed", function() host:key(32) end)
assert(message:find("host_events%.lua:%d+: handler failed"), message)
host:on("ItemToggle", nil)
host:events()

-- Unknown events and bad handlers are refused.
bxlist.expect_error('no event "Clicked".*ItemClick', function() host:on("Clicked", print) end)
bxlist.expect_error("must be a function", function() host:on("ItemClick", 5) end)

-- DblClick, as the platform reports it.
host:dblclick(50, 5)
local dbl = host:events()
assert(table.concat(dbl, " "):find("DblClick%(%)"), table.concat(dbl, " "))

-- A coroutine may drive the host: its handlers run on the coroutine's own
-- thread, and it may yield between calls.
local order = {}
host:on("ItemClick", function(ItemIndex) order[#order + 1] = "click " .. ItemIndex.value end)
local co = coroutine.wrap(function()
  host:key(36)
  coroutine.yield("between")
  host:key(40)
  return "done"
end)
eq(co(), "between")
order[#order + 1] = "main"
eq(co(), "done")
eq(order, {"click 0", "main", "click 1"}, "handlers ran inside the coroutine")
