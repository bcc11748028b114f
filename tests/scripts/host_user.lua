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

-- Scroll the canvas: four rows fit in 72 pixels, so making row 5 current
-- brings it into view at the bottom and puts the canvas at Top -36. A press
-- at client y = 10 then reaches the canvas at y = 46.
for _ = 1, 5 do host:key(40) end
local s = host:state()
assert(s.vbar.visible, "the vertical bar shows")
eq(s.vbar.min, 0, "the bar's minimum")
eq(s.canvas.top, -36, "row 5 at the bottom of the view")
host:events()
host:mouse("down", 2, 0, 60, 10)       -- a right press: no selection change
host:mouse("up", 2, 0, 60, 10)
eq(host:events(), {"MouseDown(2,0,60,46)", "MouseUp(2,0,60,46)"}, "routed into the canvas")
host:wheel(60, 30, 1)                  -- the wheel scrolls the list
assert(host:state().canvas.top > -36, "the wheel scrolled up")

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
