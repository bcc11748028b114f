-- Makes the user guide's pictures (docs/images/*.png) from a fixed sample
-- folder, so that they look the same on every machine:
--
--   bxlist run examples/screenshots.lua docs/images
--
-- Without an argument the pictures go to the current folder.

local out = arg[1] or "."

-- The demo's pictures (examples/demo.lua draws the same ones).
local MASK = 0xFF00FF
local function make_pictures()
  return {
    folder = bxlist.bitmap(16, 16, function(x, y)
      if y < 3 or y > 13 or x < 1 or x > 14 then return MASK end
      if y < 5 then return (x < 7) and 0x40A0E0 or MASK end
      if y == 5 or x == 1 or x == 14 or y == 13 then return 0x2080C0 end
      return 0x60D0F8
    end),
    file = bxlist.bitmap(16, 16, function(x, y)
      if x < 3 or x > 12 or y < 1 or y > 14 then return MASK end
      if x == 3 or x == 12 or y == 1 or y == 14 then return 0x505050 end
      if y % 3 == 0 and x > 4 and x < 11 then return 0xA0A0A0 end
      return 0xFFFFFF
    end),
    executable = bxlist.bitmap(16, 16, function(x, y)
      if x < 1 or x > 14 or y < 2 or y > 13 then return MASK end
      if y < 4 then return 0x804000 end
      if (y >= 6 and y <= 10 and x == 3 + math.min(y - 6, 10 - y)) then return 0x40E040 end
      if y == 11 and x >= 7 and x <= 11 then return 0x40E040 end
      return 0x202020
    end),
    link = bxlist.bitmap(16, 16, function(x, y)
      if x < 3 or x > 12 or y < 1 or y > 14 then return MASK end
      -- a page with a blue arrow pointing up and right
      local d = (x - 3) - (13 - y)
      if x >= 4 and x <= 9 and y >= 8 and y <= 13 and (d == 0 or d == 1) then return 0xD05000 end
      if (y == 8 and x >= 6 and x <= 10) or (x == 10 and y >= 8 and y <= 12) then return 0xD05000 end
      if x == 3 or x == 12 or y == 1 or y == 14 then return 0x505050 end
      return 0xFFFFFF
    end),
  }
end

local sample = {
  {"docs", "folder"}, {"examples", "folder"}, {"platform", "folder"}, {"control", "folder"},
  {"README.md", "file"}, {"CMakeLists.txt", "file"}, {"run.sh", "executable"},
  {"setup.sh", "executable"}, {"latest", "link"}, {"notes.txt", "file"},
  {"a report with a rather long name.txt", "file"}, {"test.sh", "executable"},
}

-- A host of the given size with the sample in it, sorted, shown.
local function sample_list(w, h)
  local host = bxlist.host{width = w, height = h}
  local lv = host.control
  for key, picture in pairs(make_pictures()) do lv:AddImage(key, picture) end
  lv.Sorted = true
  host:show()
  for _, e in ipairs(sample) do lv:Add(e[1], e[2], "/sample/" .. e[1], e[2]) end
  host:focus()
  return host, lv
end

local function row_named(lv, name)
  for i = 0, lv.Count - 1 do
    if lv.Text[i] == name then return i end
  end
  error("no row " .. name)
end

local function snap(host, name)
  local path = out .. "/" .. name
  host:snapshot(path)
  print("wrote " .. path)
end

-- The list as the demo shows it: a picture per kind, sorted by name, the
-- current row selected.
do
  local host, lv = sample_list(260, 230)
  lv.Selected[row_named(lv, "README.md")] = true
  snap(host, "list.png")
  host:terminate()
end

-- Renaming in place: the editor over the row, its text selected.
do
  local host, lv = sample_list(260, 230)
  lv.LabelEdit = 0
  lv.Selected[row_named(lv, "notes.txt")] = true
  lv:StartLabelEdit()
  host:type("notes-2024")
  snap(host, "editing.png")
  host:terminate()
end

-- A small window: both scroll bars and the corner between them, scrolled
-- to the last row.
do
  local host, lv = sample_list(170, 120)
  host:key(35)   -- End
  snap(host, "scrolled.png")
  host:terminate()
end
