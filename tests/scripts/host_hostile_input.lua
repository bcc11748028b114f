-- What a careless script hands the host: a bag edited by hand and saved
-- back, a font the bag cannot hold, text that is not UTF-8, paths that are
-- folders or hold NUL bytes.

local eq = bxlist.expect_eq
local base = string.format("./bxlist-hostile-%d", os.time())

local function read(path)
  local f = assert(io.open(path, "rb"))
  local text = f:read("a")
  f:close()
  return text
end
local function write(path, text)
  local f = assert(io.open(path, "wb"))
  f:write(text)
  f:close()
end

-- A bag edited by hand, loaded and saved back: only the control's own
-- values change; comments, other sections and unknown keys stay, in order.
local bag = base .. ".bag"
write(bag, "# the form of my program\n" ..
           "[Form1]\n" ..
           "Caption = \"keep me\"\n" ..
           "; the list below\n" ..
           "[ListView]\n" ..
           "ItemHeight = 20%\n" ..
           "Unknown = \"mine\"\n")
local host = bxlist.host{width = 100, height = 60, bag = bag}
eq(host.control.ItemHeight, 20, "loaded")
host.control.ItemHeight = 26
host:save(bag)
eq(read(bag), "# the form of my program\n" ..
              "[Form1]\n" ..
              "Caption = \"keep me\"\n" ..
              "; the list below\n" ..
              "[ListView]\n" ..
              "ItemHeight = 26%\n" ..
              "Unknown = \"mine\"\n", "saved back")
-- Saved twice, and loaded again, it is the same.
host:save(bag)
eq(bxlist.host{width = 10, height = 10, bag = bag}.control.ItemHeight, 26)
eq(read(bag):find("keep me", 1, true) ~= nil, true, "kept after a second save")
os.remove(bag)

-- A font whose character set the bag cannot hold is refused where it is
-- made, as Font.Charset refuses it.
for _, charset in ipairs{999, -1, 256} do
  bxlist.expect_error("bxlist.font: charset: error 380", function()
    bxlist.font{charset = charset}
  end)
end
local font = bxlist.font{name = "DejaVu Sans", charset = 255}
bxlist.expect_error("Charset: .*380", function() font.Charset = 999 end)
eq(font.Charset, 255, "a refused character set changes nothing")

-- Text that is not UTF-8 is refused, naming the member and the byte, rather
-- than stored as U+FFFD and read back as another text.
local lv = host.control
for _, bad in ipairs{"\xff", "ab\xc3", "\xed\xa0\x80", "ok\x80ok"} do
  bxlist.expect_error("Add: the text is not valid UTF%-8 %(byte 0x", function() lv:Add(bad) end)
end
bxlist.expect_error("Text: the text is not valid UTF%-8 %(byte 0xFF at offset 3%)", function()
  lv:Add("row")
  lv.Text[0] = "abc\xff"
end)
eq(lv.Text[0], "row", "a refused text changes nothing")
bxlist.expect_error("bxlist.font: name: the text is not valid UTF%-8", function()
  bxlist.font{name = "\xc0\xaf"}
end)
-- Valid UTF-8, NUL bytes included, comes back as given.
for _, good in ipairs{"", "a\0b", "\u{4E2D}\u{6587} \u{1F600}", "caf\u{E9}"} do
  lv.Text[0] = good
  eq(lv.Text[0], good, "round trip")
end

-- A folder given as a picture: the message names it and says what it is.
bxlist.expect_error("loadpicture: error 481 %(Invalid picture: %.: it is a folder, not a file%)", function()
  bxlist.loadpicture(".")
end)
-- A path holding a NUL byte names another file to the system: refused, and
-- the message shows the whole path.
bxlist.expect_error('loadpicture: the path "pic\\0%.png" holds a NUL byte', function()
  bxlist.loadpicture("pic\0.png")
end)
bxlist.expect_error('host:save: the path "x\\0%.bag" holds a NUL byte', function()
  host:save("x\0.bag")
end)
