-- Keyboard and mouse navigation as a user drives it, the events the host
-- hears, a host that changes ItemIndex inside ItemClick, and scrolling a long
-- list with the bars while the canvas keeps the focus.

local eq = bxlist.expect_eq
local function events_are(host, want, what)
  local got = host:events()
  local g, w = table.concat(got, " "), table.concat(want, " ")
  if g ~= w then error(string.format("%s: got [%s], want [%s]", what, g, w), 2) end
end

local host = bxlist.host{width = 200, height = 100}
host:show()
local lv = host.control
for i = 0, 29 do lv:Add("Item " .. i) end
host:focus()
eq(host:state().focus, "canvas", "focus after entering")
lv.Selected[4] = true
host:events()

-- key, index afterwards, events
local keys = {
  {40, 5, {"ItemClick(5)", "KeyDown(40,0)"}},
  {38, 4, {"ItemClick(4)", "KeyDown(38,0)"}},
  {34, 8, {"ItemClick(8)", "KeyDown(34,0)"}},   -- a page is 4 rows here
  {33, 4, {"ItemClick(4)", "KeyDown(33,0)"}},
  {32, 4, {"ItemToggle(4)", "KeyDown(32,0)"}},
  {35, 29, {"ItemClick(29)", "KeyDown(35,0)"}},
  {40, 29, {"ItemClick(29)", "KeyDown(40,0)"}},
  {36, 0, {"ItemClick(0)", "KeyDown(36,0)"}},
  {38, 0, {"ItemClick(0)", "KeyDown(38,0)"}},
  {65, 0, {"KeyDown(65,0)"}},
}
for _, k in ipairs(keys) do
  host:key(k[1])
  eq(lv.ItemIndex, k[2], "index after key " .. k[1])
  events_are(host, k[3], "events of key " .. k[1])
end

-- Presses: the picture cell toggles, x = ItemHeight + 1 does not.
host:mouse("down", 1, 0, 10, 40)
events_are(host, {"ItemClick(2)", "ItemToggle(2)", "MouseDown(1,0,10,40)"}, "picture cell")
host:mouse("up", 1, 0, 10, 40)
host:events()
host:mouse("down", 1, 0, 19, 60)
events_are(host, {"ItemClick(3)", "MouseDown(1,0,19,60)"}, "the cell's edge")
host:mouse("up", 1, 0, 19, 60)
host:events()
host:mouse("down", 2, 0, 50, 80)
events_are(host, {"MouseDown(2,0,50,80)"}, "right button")
eq(lv.ItemIndex, 3, "right button keeps the row")
host:mouse("up", 2, 0, 50, 80)
host:events()

-- The host moves the current row inside ItemClick: ItemIndex follows at once,
-- the painted selection stays where it was.
host:on("ItemClick", function(index) index.value = 10 end)
host:key(40)
events_are(host, {"ItemClick(4)", "KeyDown(40,0)"}, "ItemClick with a host")
eq(lv.ItemIndex, 10, "index stored by the host")
eq(lv.Selected[4], true, "row 4 still selected")
eq(lv.Selected[10], false, "row 10 not selected")
host:on("ItemClick", nil)

-- Scrolling with the vertical bar moves the canvas; the focus goes back to
-- the canvas.
lv.Selected[0] = true
local s = host:state()
eq(s.vbar.visible, true, "vertical bar for 30 rows")
eq(s.canvas.top, 0, "at the top")
local x = s.vbar.left + s.vbar.width / 2
host:click(x, s.vbar.height - 3)      -- the lower arrow: one SmallChange
s = host:state()
eq(s.vbar.value, s.vbar.smallchange, "one step down")
eq(s.canvas.top, -s.vbar.value, "canvas follows the bar")
eq(s.focus, "canvas", "focus back on the canvas")
host:click(x, s.vbar.height - 3)
s = host:state()
eq(s.vbar.value, 2 * s.vbar.smallchange, "two steps down")
eq(s.canvas.top, -s.vbar.value, "canvas follows again")
eq(s.focus, "canvas", "focus still on the canvas")
-- A press on the canvas now reaches the row under the point in list terms.
host:events()
host:mouse("down", 1, 0, 50, 5)
local row = (s.vbar.value + 5) // 18
eq(lv.ItemIndex, row, "press on the scrolled canvas")
host:terminate()
