-- The demo opens at the top of its list: with more entries than fit, the
-- first rows are in view and nothing is current (the rows are added while
-- the list is hidden, so no added row scrolls it).

local eq = bxlist.expect_eq
local source = assert(os.getenv("BX_SOURCE_DIR"), "BX_SOURCE_DIR names the source tree")

-- A folder of 40 entries, more than the 300-pixel window shows.
os.execute("rm -rf demo-files && mkdir demo-files")
for i = 1, 40 do assert(io.open(string.format("demo-files/file%02d.txt", i), "w")):close() end

-- The demo's host, caught as it is made.
local made
local make = bxlist.host
bxlist.host = function(...)
  made = make(...)
  return made
end
arg = {[0] = source .. "/examples/demo.lua", "demo-files"}
dofile(arg[0])
bxlist.host = make

local lv = made.control
eq(lv.Count, 40, "every entry is a row")
local s = made:state()
assert(s.vbar.visible, "the rows do not fit, so the bar shows")
eq(s.vbar.value, 0, "the bar at the top")
eq(s.canvas.top, 0, "the canvas at the top: row 0 in view")
eq(lv.ItemIndex, -1, "no row is current")
