-- Keyboard navigation: the arrow, page, Home and End keys move the current
-- row, each raising ItemClick and then the host's KeyDown; Space toggles;
-- the vertical bar follows so that the current row stays in view.

local VK = {space = 32, pgup = 33, pgdn = 34, ["end"] = 35, home = 36, up = 38, down = 40}
local host = bxlist.host{width = 160, height = 100}
local lv = host.control
for i = 1, 30 do lv:Add(string.format("row %02d", i)) end
host:show()
host:focus()                        -- the canvas takes the focus: row 0 is current
bxlist.expect_eq(lv.ItemIndex, 0)
host:events()

local clicks = {}
host:on("ItemClick", function(ItemIndex) clicks[#clicks + 1] = ItemIndex.value end)

host:key(VK.down)
bxlist.expect_eq(host:events(), {"ItemClick(1)", "KeyDown(40,0)"})
host:key(VK.up)
host:key(VK.up)                     -- stays on the first row
bxlist.expect_eq(lv.ItemIndex, 0)

host:key(VK["end"])
bxlist.expect_eq(lv.ItemIndex, 29, "End goes to the last row")
local s = host:state()
assert(s.vbar.visible, "30 rows do not fit: the vertical bar shows")
assert(s.vbar.value > 0, "the bar follows the current row")
-- The last row is in view: its bottom is inside the visible area.
local h = lv.ItemHeight
assert(30 * h + s.canvas.top <= 100, "the last row is in view")

host:key(VK.pgup)
assert(lv.ItemIndex < 29 and lv.ItemIndex > 0, "Page Up moves one page")
host:key(VK.home)
bxlist.expect_eq(lv.ItemIndex, 0, "Home")
bxlist.expect_eq(host:state().vbar.value, 0, "back at the top")

host:events()
host:key(VK.space)
bxlist.expect_eq(host:events(), {"ItemToggle(0)", "KeyDown(32,0)"}, "Space toggles")

bxlist.expect_eq(clicks, {1, 0, 0, 29, clicks[5], 0}, "ItemClick saw every step")
print("ItemClick indexes:", table.concat(clicks, " "))
