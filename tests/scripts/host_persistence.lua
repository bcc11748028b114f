-- Persistence through property-bag files: save, load into a new host, and
-- refusals of bags that are missing or malformed.

local eq = bxlist.expect_eq
local dir = os.getenv("TMPDIR") or "/tmp"
local base = string.format("%s/bxlist-host-persistence-%d", ".", os.time())
local bag = base .. ".bag"

local host = bxlist.host{width = 200, height = 100}
local lv = host.control
lv.ItemHeight = 24
lv.Enabled = false
lv.MaskColor = 0x00FF00
lv.Font = bxlist.font{name = "DejaVu Sans", size = 11, bold = true, italic = true}
lv.Sorted = true                        -- not persisted
lv:Add("rows are not persisted")
host:save(bag)

local f = assert(io.open(bag, "rb"))
local text = f:read("a")
f:close()
assert(text:find("ItemHeight"), "the bag holds ItemHeight:\n" .. text)

local loaded = bxlist.host{width = 200, height = 100, bag = bag}
local lv2 = loaded.control
eq({lv2.ItemHeight, lv2.Enabled, lv2.MaskColor}, {24, false, 0x00FF00}, "the saved values")
eq({lv2.Font.Name, lv2.Font.Size, lv2.Font.Bold, lv2.Font.Italic},
   {"DejaVu Sans", 11, true, true}, "the saved font")
eq({lv2.Sorted, lv2.Count}, {false, 0}, "what is not saved starts fresh")

-- A bag of defaults gives the defaults back.
local plain = bxlist.host{width = 50, height = 50}
plain:save(base .. "-defaults.bag")
local again = bxlist.host{width = 50, height = 50, bag = base .. "-defaults.bag"}
eq({again.control.ItemHeight, again.control.Enabled, again.control.MaskColor}, {18, true, 0xFF00FF})

-- Saving over an existing bag replaces it; saving into a missing folder is
-- an error that names the file.
lv.ItemHeight = 30
host:save(bag)
eq(bxlist.host{width = 10, height = 10, bag = bag}.control.ItemHeight, 30, "saved again")
bxlist.expect_error("host:save: .*no%-such%-folder", function()
  host:save("no-such-folder/x.bag")
end)

-- Bags that cannot be used make no host, with a message naming the file.
bxlist.expect_error('"missing.bag" does not exist', function()
  bxlist.host{width = 10, height = 10, bag = "missing.bag"}
end)
local bad = base .. "-bad.bag"
f = assert(io.open(bad, "wb"))
f:write("[ListView]\nItemHeight = \nthis is not a line of a bag\n")
f:close()
bxlist.expect_error("bad%.bag", function() bxlist.host{width = 10, height = 10, bag = bad} end)

os.remove(bag)
os.remove(base .. "-defaults.bag")
os.remove(bad)
