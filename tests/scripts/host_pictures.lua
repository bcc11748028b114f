-- Pictures and colours: bitmaps and icons made from functions, pictures
-- loaded from files, snapshots, and the system colour scheme.

local eq = bxlist.expect_eq
local host = bxlist.host{width = 120, height = 60}
local lv = host.control

-- A bitmap's size comes back in HIMETRIC; its type is 1, an icon's 3.
local red = bxlist.bitmap(16, 15, function() return 0x0000FF end)
eq(bxlist.typename(red), "Picture")
eq({red.Type, red.Width, red.Height}, {1, 423, 397}, "bitmap 16 x 15")
local green = bxlist.icon(16, 16, function() return 0x00FF00 end)
local clear = bxlist.icon(16, 16, function() return nil end)
eq({green.Type, clear.Type}, {3, 3}, "icons")

-- Painted in rows: the bitmap opaque, the icon's nil pixels transparent
-- (the window colour behind them).
lv:AddImage("red", red)
lv:AddImage("green", green)
lv:AddImage("clear", clear)
host:show()
lv:Add("red row", "red")
lv:Add("green row", "green")
lv:Add("clear row", "clear")
local h = lv.ItemHeight
local window = bxlist.syscolor(5)
local highlight = bxlist.syscolor(13)
eq(host:canvas_pixel(1 + h // 2, h // 2), 0x0000FF, "the red bitmap in row 0")
eq(host:canvas_pixel(1 + h // 2, h + h // 2), 0x00FF00, "the green icon in row 1")
eq(host:canvas_pixel(1 + h // 2, 2 * h + h // 2), window, "the clear icon shows the window")

-- A snapshot is a PNG that loads back as a picture of the client size.
host:snapshot("pictures.png")
local f = assert(io.open("pictures.png", "rb"))
eq(f:read(8), "\137PNG\r\n\26\n", "PNG signature")
f:close()
local back = bxlist.loadpicture("pictures.png")
eq({back.Type, back.Width, back.Height}, {1, 3175, 1588}, "120 x 60 pixels in HIMETRIC")
os.remove("pictures.png")

-- What the user sees and the canvas image agree where nothing covers the canvas.
eq(host:pixel(1 + h // 2, h // 2), 0x0000FF)

-- The colour scheme: the current row (the last one added), focused, is
-- painted in COLOR_HIGHLIGHT; a new scheme shows at the next painting.
host:focus()
local x = lv.ItemHeight + 20
eq(host:canvas_pixel(x, 2 * h + 1), highlight, "the highlight behind the current row")
bxlist.set_syscolor(13, 0x123456)
eq(bxlist.syscolor(13), 0x123456)
lv.Text[2] = lv.Text[2]                 -- repaints the row
eq(host:canvas_pixel(x, 2 * h + 1), 0x123456, "the new highlight colour")
bxlist.reset_syscolors()
eq(bxlist.syscolor(13), highlight, "the classic scheme is back")
assert(window ~= highlight)

-- Refusals.
bxlist.expect_error("bitmap: f%(0, 0%) gave nope", function()
  bxlist.bitmap(2, 2, function() return "nope" end)
end)
bxlist.expect_error("bitmap: f%(1, 0%) gave nil", function()
  bxlist.bitmap(2, 2, function(x) if x == 0 then return 0 end end)
end)
bxlist.expect_error("gave 16777216, not an RGB value", function() bxlist.bitmap(1, 1, function() return 0x1000000 end) end)
bxlist.expect_error("inner failure", function()
  bxlist.icon(2, 2, function() error("inner failure") end)
end)
bxlist.expect_error("width 0 is outside", function() bxlist.bitmap(0, 1, function() return 0 end) end)
bxlist.expect_error("loadpicture: .*nowhere%.png", function() bxlist.loadpicture("nowhere.png") end)
bxlist.expect_error("colour index 31 is outside", function() bxlist.syscolor(31) end)
bxlist.expect_error("rgb", function() bxlist.set_syscolor(5, -1) end)
bxlist.expect_error("size", function() bxlist.font{size = -3} end)
bxlist.expect_error('unknown field "colour"', function() bxlist.font{colour = 1} end)

-- A damaged picture file is refused with its name.
f = assert(io.open("damaged.bmp", "wb"))
f:write("BM\0\0\0\0garbage")
f:close()
bxlist.expect_error("damaged%.bmp", function() bxlist.loadpicture("damaged.bmp") end)
os.remove("damaged.bmp")
