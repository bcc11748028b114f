-- Canvas geometry and the scroll bars in a 200 x 100 client area: the canvas
-- size for rows and widths, which bars show with their ranges and steps, the
-- corner, and bringing the current row into view.

local eq = bxlist.expect_eq

-- A row of exactly `width` pixels: an empty text is 3 + ItemHeight wide.
local function add_wide_row(lv, width)
  lv.ItemHeight = width - 3
  lv:Add("")
  lv.ItemHeight = 18
end

local function list(rows, widest)
  local host = bxlist.host{width = 200, height = 100}
  host:show()
  local lv = host.control
  if rows > 0 and widest > 0 then
    add_wide_row(lv, widest)
    rows = rows - 1
  end
  for i = 1, rows do lv:Add("Row " .. i) end
  return host, lv
end

-- rows, widest, canvas w x h, horizontal bar {max, large, small} or false,
-- vertical bar likewise, corner shown
local cases = {
  {0, 0, 200, 100, false, false},
  {3, 150, 200, 100, false, false},
  {10, 150, 183, 180, false, {80, 80, 16}},
  {3, 250, 250, 83, {50, 50, 10}, false},
  {5, 250, 250, 100, {67, 67, 13}, {17, 17, 3}},
  {10, 250, 250, 180, {67, 67, 13}, {97, 97, 19}},
}
for _, c in ipairs(cases) do
  local name = string.format("%d rows, widest %d", c[1], c[2])
  local host = list(c[1], c[2])
  local s = host:state()
  eq(s.canvas.width, c[3], name .. ": canvas width")
  eq(s.canvas.height, c[4], name .. ": canvas height")
  eq(s.canvas.left, 0, name .. ": canvas left")
  eq(s.hbar.visible, c[5] and true or false, name .. ": horizontal bar shown")
  eq(s.vbar.visible, c[6] and true or false, name .. ": vertical bar shown")
  if c[5] then
    eq(s.hbar.max, c[5][1], name .. ": hbar max")
    eq(s.hbar.largechange, c[5][2], name .. ": hbar largechange")
    eq(s.hbar.smallchange, c[5][3], name .. ": hbar smallchange")
    eq(s.hbar.top, 83, name .. ": hbar top")
    eq(s.hbar.width, c[6] and 183 or 200, name .. ": hbar length")
    eq(s.hbar.height, 17, name .. ": hbar thickness")
  end
  if c[6] then
    eq(s.vbar.max, c[6][1], name .. ": vbar max")
    eq(s.vbar.largechange, c[6][2], name .. ": vbar largechange")
    eq(s.vbar.smallchange, c[6][3], name .. ": vbar smallchange")
    eq(s.vbar.left, 183, name .. ": vbar left")
    eq(s.vbar.height, c[5] and 83 or 100, name .. ": vbar length")
    eq(s.vbar.width, 17, name .. ": vbar thickness")
  end
  local both = (c[5] and c[6]) and true or false
  eq(s.corner.visible, both, name .. ": corner shown")
  if both then
    eq(s.corner.left, 183, name .. ": corner left")
    eq(s.corner.top, 83, name .. ": corner top")
    eq(s.corner.width, 25.5, name .. ": corner width")
    eq(s.corner.height, 25.5, name .. ": corner height")
  end
  host:terminate()
end

-- Bringing a row into view with the horizontal bar shown (window 83 high)
-- and the canvas scrolled to Top = -36.
do
  local host, lv = list(10, 250)
  local function at36()
    lv.Selected[0] = true        -- the bar to 0
    lv.Selected[7] = true        -- 126 to 144: the bar to 144 - 83 = 61
    eq(host:state().vbar.value, 61, "row 7 into view")
    lv.Selected[2] = true        -- 36 to 54, above the window: the bar to 36
    eq(host:state().canvas.top, -36, "canvas at -36")
  end
  -- row, the bar's value afterwards
  for _, c in ipairs{{1, 18}, {5, 36}, {6, 43}, {3, 36}} do
    at36()
    lv.Selected[c[1]] = true
    eq(host:state().vbar.value, c[2], "row " .. c[1] .. " from Top -36")
    eq(host:state().canvas.top, -c[2], "canvas follows the bar for row " .. c[1])
  end
  -- A row whose bottom is the window's bottom edge counts as visible.
  lv.Selected[6] = true
  lv.Selected[6] = true
  eq(host:state().vbar.value, 43, "row 6 at the bottom edge")
  host:terminate()
end
