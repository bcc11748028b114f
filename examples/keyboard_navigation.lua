-- Keyboard navigation: the arrow, page, Home and End keys move the current
-- row, each raising ItemClick and then the host's KeyDown; Space toggles;
-- the vertical bar follows so that the current row stays in view.

local keys = bxlist.keys
local host = bxlist.host{width = 160, height = 100}
local lv = host.control
for i = 1, 30 do lv:Add(string.format("row %02d", i)) end
host:show()
host:focus()                        -- the canvas takes the focus: row 0 is current
bxlist.expect_eq(lv.ItemIndex, 0)
host:events()

local clicks = {}
host:on("ItemClick", function(ItemIndex) clicks[#clicks + 1] = ItemIndex.value end)

host:key(keys.Down)
bxlist.expect_eq(host:events(), {"ItemClick(1)", "KeyDown(40,0)"})
host:key(keys.Up)
host:key(keys.Up)                     -- stays on the first row
bxlist.expect_eq(lv.ItemIndex, 0)

host:key(keys.End)
bxlist.expect_eq(lv.ItemIndex, 29, "End goes to the last row")
local s = host:state()
assert(s.vbar.visible, "30 rows do not fit: the vertical bar shows")
assert(s.vbar.value > 0, "the bar follows the current row")
-- The last row is in view: its bottom is inside the visible area.
local h = lv.ItemHeight
assert(30 * h + s.canvas.top <= 100, "the last row is in view")

host:key(keys.PageUp)
assert(lv.ItemIndex < 29 and lv.ItemIndex > 0, "Page Up moves one page")
host:key(keys.Home)
bxlist.expect_eq(lv.ItemIndex, 0, "Home")
bxlist.expect_eq(host:state().vbar.value, 0, "back at the top")

host:events()
host:key(keys.Space)
bxlist.expect_eq(host:events(), {"ItemToggle(0)", "KeyDown(32,0)"}, "Space toggles")

bxlist.expect_eq(clicks, {1, 0, 0, 29, clicks[5], 0}, "ItemClick saw every step")

-- Shift with an arrow is still one step (the control reads no modifiers
-- for moving), and a click on a row finds it wherever the canvas is.
host:key(keys.Down, bxlist.ShiftMask)
bxlist.expect_eq(lv.ItemIndex, 1, "Shift+Down")
host:key(keys.End)
host:click_row(27)
bxlist.expect_eq(lv.ItemIndex, 27, "a click on row 27 of the scrolled list")
print("ItemClick indexes:", table.concat(clicks, " "))
