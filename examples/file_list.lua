-- A file list with a picture for each kind of entry: folders, text files and
-- pictures, each kind registered once with AddImage and named by every row
-- of that kind. The rows keep the full path in Tag and the kind in SubTag.
--
--   bxlist run examples/file_list.lua [FOLDER [OUT.png]]
-- With a folder, its entries are listed; without one, a fixed sample is.

local host = bxlist.host{width = 260, height = 140}
local lv = host.control

-- Pictures drawn in code: a yellow folder, a white page, a small landscape.
-- Magenta (0xFF00FF, the default mask colour) is transparent when painted.
local MASK = 0xFF00FF
local folder = bxlist.bitmap(16, 16, function(x, y)
  if y < 3 or y > 13 or x < 1 or x > 14 or (y < 5 and x > 6) then return MASK end
  return 0x00C0F0                                  -- 0x00BBGGRR: a warm yellow
end)
local page = bxlist.bitmap(16, 16, function(x, y)
  if x < 3 or x > 12 or y < 1 or y > 14 then return MASK end
  if (x == 3 or x == 12 or y == 1 or y == 14) then return 0x404040 end
  if y % 3 == 0 and x > 4 and x < 11 then return 0x808080 end
  return 0xFFFFFF
end)
local picture = bxlist.icon(16, 16, function(x, y)
  if x < 1 or x > 14 or y < 2 or y > 13 then return nil end    -- transparent
  if y > 9 then return 0x208020 end                            -- grass
  return 0xF0C080                                              -- sky
end)
lv:AddImage("folder", folder)
lv:AddImage("text", page)
lv:AddImage("picture", picture)

local function kind_of(name, is_dir)
  if is_dir then return "folder" end
  if name:match("%.png$") or name:match("%.bmp$") or name:match("%.ico$") then
    return "picture"
  end
  return "text"
end

local entries = {}
local dir = arg[1]
if dir then
  for _, entry in ipairs(bxlist.listdir(dir)) do
    entries[#entries + 1] = {name = entry.name, kind = kind_of(entry.name, entry.kind == "folder")}
  end
else
  dir = "/sample"
  for _, e in ipairs{{"docs", true}, {"README.md"}, {"logo.png"}, {"src", true},
                     {"notes.txt"}, {"icon.ico"}} do
    entries[#entries + 1] = {name = e[1], kind = kind_of(e[1], e[2])}
  end
end

lv.Sorted = true
host:show()
for _, e in ipairs(entries) do
  lv:Add(e.name, e.kind, dir .. "/" .. e.name, e.kind)
end

-- Every row carries its kind's picture key and its path; sorting keeps the
-- three per-row texts together with the row.
assert(lv.Count == #entries)
for i = 0, lv.Count - 1 do
  local name = lv.Text[i]
  assert(lv.ItemTag[i] == dir .. "/" .. name, "the path travels with its row")
  assert(lv.ImageKey[i] == lv.ItemSubTag[i], "the picture key is the kind")
  if i > 0 then assert(lv.Text[i - 1]:lower() <= name:lower(), "rows are sorted") end
end

-- The picture cell of a folder row shows the folder's yellow, and the
-- magenta corners of the bitmap stay transparent (the window colour).
if not arg[1] then
  local row = 0
  while lv.ImageKey[row] ~= "folder" do row = row + 1 end
  local h = lv.ItemHeight
  local cx, cy = 1 + h // 2, row * h + h // 2
  assert(host:canvas_pixel(cx, cy) == 0x00C0F0, "the folder picture is painted")
  assert(host:canvas_pixel(2, row * h) ~= MASK, "the mask colour is transparent")
end

if arg[2] then
  host:snapshot(arg[2])
  print("wrote " .. arg[2])
end
for i = 0, lv.Count - 1 do
  print(string.format("%-8s %s", lv.ImageKey[i], lv.Text[i]))
end
