-- Values cross between Lua and the control in both directions with their
-- types: booleans, 16/32-bit integers, floats, UTF-8 strings, objects, and
-- the Null and Empty values.

local eq = bxlist.expect_eq
local host = bxlist.host{width = 200, height = 100}
local lv = host.control

-- Defaults of a new control, in their Lua types.
eq(lv.Count, 0, "Count")
eq(math.type(lv.Count), "integer", "Count is an integer")
eq(lv.ItemIndex, -1, "ItemIndex")
eq(lv.Sorted, false, "Sorted is a Lua boolean")
eq(lv.Enabled, true, "Enabled is a Lua boolean")
eq(lv.ItemHeight, 18, "ItemHeight")
eq(lv.MaskColor, 0xFF00FF, "MaskColor, a 32-bit value")
eq(lv.LabelEdit, 1, "LabelEdit is blvManual")

-- Strings go through UTF-16 and come back as the same UTF-8, including
-- characters outside the basic plane and embedded NULs.
local texts = {"plain", "", "Grüße, 東京", "emoji 😀 here", "nul\0inside", string.rep("x", 5000)}
for i, text in ipairs(texts) do
  lv:Add(text, "key" .. i, "tag\0" .. i, "sub " .. text)
end
for i, text in ipairs(texts) do
  eq(lv.Text[i - 1], text, "Text of row " .. (i - 1))
  eq(lv.ItemTag[i - 1], "tag\0" .. i, "ItemTag of row " .. (i - 1))
  eq(lv.ItemSubTag[i - 1], "sub " .. text, "ItemSubTag of row " .. (i - 1))
end

-- Numbers convert to what the member takes: a boolean property accepts
-- numbers and strings the way the platform converts them.
lv.HideSelection = 1
eq(lv.HideSelection, true, "1 is true")
lv.HideSelection = 0
eq(lv.HideSelection, false, "0 is false")
lv.HideSelection = "True"
eq(lv.HideSelection, true, "\"True\" is true")
lv.MaskColor = 0x80000005            -- a system colour: the top bit set
eq(lv.MaskColor, 0x80000005 - (1 << 32), "MaskColor reads back as a 32-bit signed value")
eq(lv.MaskColor & 0xFFFFFFFF, 0x80000005, "with the same bits")
lv.MaskColor = -2147483643
eq(lv.MaskColor & 0xFFFFFFFF, 0x80000005, "the signed form writes the same colour")
bxlist.expect_error("MaskColor: DISP_E_OVERFLOW", function() lv.MaskColor = 1 << 32 end)
lv.ItemHeight = 20.5                 -- a float rounds half to even
eq(lv.ItemHeight, 20, "20.5 rounds to 20")
lv.ItemHeight = "21"
eq(lv.ItemHeight, 21, "a numeric string converts")

-- A value that does not convert is refused with the member's name.
bxlist.expect_error("ItemHeight: DISP_E_", function() lv.ItemHeight = "tall" end)
bxlist.expect_error("ItemHeight: DISP_E_", function() lv.ItemHeight = 100000 end)
bxlist.expect_error("Text: .*function", function() lv.Text[0] = print end)
eq(lv.ItemHeight, 21, "a refused write leaves the value")

-- Objects come back as automation objects and go in as references.
local font = lv.Font
eq(bxlist.typename(font), "Font", "Font is an object")
eq(type(font.Name), "string", "the font's name")
eq(math.type(font.Size), "float", "the font's size is a float")
local mine = bxlist.font{name = "DejaVu Sans", size = 12.5, bold = true}
lv.Font = mine
assert(lv.Font == mine, "the control holds the very font object it was given")
eq({lv.Font.Name, lv.Font.Size, lv.Font.Bold}, {"DejaVu Sans", 12.5, true}, "font attributes")
mine.Italic = true
eq(lv.Font.Italic, true, "a change through one holder shows through the other")

-- Null and Empty.
eq(tostring(bxlist.null), "Null")
eq(tostring(bxlist.empty), "Empty")
assert(bxlist.null ~= bxlist.empty)
lv.ItemTag[0] = bxlist.empty
eq(lv.ItemTag[0], "", "Empty becomes an empty string")
bxlist.expect_error("ItemTag: ", function() lv.ItemTag[0] = bxlist.null end)

-- Method results and plain calls.
eq(select("#", lv:Add("one more")), 0, "a method without a result returns nothing")
