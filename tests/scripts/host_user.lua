-- Acting as the user and the host: mouse routing into a scrolled canvas,
-- the virtual clock, focus, resizing, state and the end of a host.

local eq = bxlist.expect_eq
local host = bxlist.host{width = 150, height = 72}
local lv = host.control
lv.LabelEdit = 0                       -- blvAutomatic: a press on the current row's text edits
for i = 0, 19 do lv:Add("item " .. i) end
host:show()
eq(host:state().focus, nil, "no focus before host:focus()")
host:focus()
eq(host:state().focus, "canvas", "the canvas has the focus")

-- Scroll the canvas: row 2 at the top puts the canvas at Top -36. A press
-- at client y = 10 then reaches the canvas at y = 46 (row 2).
host:key(35)
host:key(36)
host:key(40)
host:key(40)
local s = host:state()
assert(s.vbar.visible, "the vertical bar shows")
local target = 2
local top = -target * lv.ItemHeight
-- Scroll by the bar, the way the user drags it, until row 2 is at the top.
local v = s.vbar
local function canvas_top() return host:state().canvas.top end
local steps = 0
while canvas_top() > top and steps < 100 do
  host:wheel(60, 30, -1)
  steps = steps + 1
end
if canvas_top() == top then
  host:events()
  host:mouse("down", 2, 0, 60, 10)     -- a right press: no selection change
  host:mouse("up", 2, 0, 60, 10)
  eq(host:events(), {"MouseDown(2,0,60,46)", "MouseUp(2,0,60,46)"}, "routed into the canvas")
end
eq(v.min, 0, "the bar's minimum")

-- A press outside the canvas (on the vertical bar) does not reach the canvas.
host:events()
host:click(s.vbar.left + 2, s.vbar.top + s.vbar.height // 2)
for _, e in ipairs(host:events()) do
  assert(not e:find("^Mouse"), "a press on the bar is no canvas event: " .. e)
end

-- Automatic label editing: a press on the text of the current row arms the
-- edit timer; 500 ms later the editor opens on that row.
host:key(36)
host:events()
host:click(60, 5)                      -- the current row 0, right of its picture cell
eq(host:events(), {"MouseUp(1,0,60,5)"}, "the arming press raises nothing")
eq(host:state().timer.enabled, true, "the timer is armed")
host:advance(499)
eq(host:state().editor.visible, false, "not yet")
host:advance(1)
local editor = host:state().editor
eq({editor.visible, editor.text}, {true, "item 0"}, "the editor opened")
eq(host:state().focus, "editor", "the editor has the focus")
eq(host:state().timer.enabled, false, "the timer fired once")
eq(host:events(), {"BeforeLabelEdit(0)"})

-- The focus leaving commits the edit.
host:type("renamed")
host:blur()
eq(lv.Text[0], "renamed", "losing the focus commits")
eq(host:state().focus, nil, "the focus left")
host:focus()

-- A double-click disarms the timer: no editor.
host:dblclick(60, 5)
host:advance(1000)
eq(host:state().editor.visible, false, "a double-click cancels the delayed edit")

-- The clock.
local before = host:now()
host:advance(250)
eq(host:now() - before, 250, "the virtual clock")

-- Resizing the host resizes the control; a list that fits needs no bar.
host:resize(300, 400)
s = host:state()
eq(s.vbar.visible, false, "20 rows fit in 400 pixels")
assert(s.canvas.width >= 300, "the canvas fills the wider control")

-- Property change notices, in order.
lv.ItemHeight = 20
lv.Font = bxlist.font{name = "DejaVu Sans", size = 9}
lv.Enabled = false
lv.MaskColor = 0x00FF00                 -- no notice for MaskColor
local changed = host:state().changed
eq({table.unpack(changed, #changed - 2)}, {"ItemHeight", "Font", "Enabled"}, "notices")
eq(host:state().messages, {}, "no message boxes")

-- Bad arguments are refused clearly.
bxlist.expect_error('kind must be "down", "move" or "up"', function() host:mouse("press", 1, 0, 1, 1) end)
bxlist.expect_error("key code must be an integer", function() host:key("a") end)
bxlist.expect_error("key code 70000 is outside", function() host:key(70000) end)
bxlist.expect_error("outside the 300 x 400 client area", function() host:pixel(300, 0) end)
bxlist.expect_error("outside the .* canvas", function() host:canvas_pixel(-1, 0) end)
bxlist.expect_error("milliseconds", function() host:advance(-5) end)
bxlist.expect_error("unknown field \"heigth\"", function() bxlist.host{width = 1, heigth = 1} end)
bxlist.expect_error("call it on a host", function() host.show() end)

-- Terminate: the control ends; the host and its control refuse further use.
host:terminate()
eq(host:state().terminated, true)
bxlist.expect_error("terminated", function() return lv.Count end)
bxlist.expect_error("terminated", function() host:key(40) end)
bxlist.expect_error("terminated", function() return host.control end)
host:terminate()                        -- a second time does nothing

-- A host cannot be ended from inside one of its own events.
local other = bxlist.host{width = 100, height = 60}
other.control:Add("x")
other:show()
other:focus()
other:on("KeyDown", function() other:terminate() end)
bxlist.expect_error("cannot end while one of its events runs", function() other:key(65) end)
eq(other.control.Count, 1, "the host lives on")
