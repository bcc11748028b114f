-- The named constants (the type library's LabelEditMode values, the key
-- codes the control handles, the shift masks) and host:click_row, which
-- finds a row wherever the canvas has been scrolled to.

local eq = bxlist.expect_eq
eq({bxlist.blvAutomatic, bxlist.blvManual}, {0, 1}, "LabelEditMode")
eq(bxlist.keys, {Down = 40, Up = 38, PageUp = 33, PageDown = 34, Home = 36, End = 35, Space = 32,
                 Enter = 13, Escape = 27}, "bxlist.keys")
eq({bxlist.ShiftMask, bxlist.CtrlMask, bxlist.AltMask}, {1, 2, 4}, "the shift masks")

local host = bxlist.host{width = 150, height = 72}
local lv = host.control
for i = 0, 19 do lv:Add("item " .. i) end
host:show()
host:focus()

-- In view from the start: rows 0 to 3 (18 pixels each, 72 high).
host:click_row(2)
eq(lv.ItemIndex, 2, "click_row(2)")
-- After End the canvas is scrolled to the last rows: the same arithmetic
-- with the canvas's Top.
host:key(bxlist.keys.End)
assert(host:state().canvas.top < 0, "End scrolled the canvas")
host:click_row(17)
eq(lv.ItemIndex, 17, "click_row(17) on the scrolled canvas")
bxlist.expect_error("row 1 at x 26 is not in view", host.click_row, host, 1)
bxlist.expect_error("row 20 does not exist %(the list has 20 rows%)", host.click_row, host, 20)
host:key(bxlist.keys.Home)
eq(lv.ItemIndex, 0, "Home")

-- Taller rows, and a point along the row given in canvas pixels.
local tall = 24
lv.ItemHeight = tall
host:resize(150, 72)
host:click_row(1, 30)
eq(lv.ItemIndex, 1, "click_row(1, 30) at ItemHeight 24")

-- A slow second click on the current row's text opens the editor
-- (automatic label editing), as the user does it.
lv.LabelEdit = bxlist.blvAutomatic
host:click_row(1)
host:advance(1000)
host:click_row(1)
host:advance(1000)
eq(host:state().editor.visible, true, "the editor is open")
host:key(bxlist.keys.Escape)
eq(host:state().editor.visible, false, "Escape closes it")
