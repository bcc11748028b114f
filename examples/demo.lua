-- The demo: the files of a folder, with a picture for each kind of entry,
-- sorted by name, with in-place renaming (click the current row and wait
-- half a second) that renames nothing on disk. Every event the list raises
-- for the user is printed as a status line.
--
--   bxlist show examples/demo.lua [FOLDER]            in a window
--   bxlist run examples/demo.lua [FOLDER] --png PATH  the same list as a PNG
--
-- FOLDER defaults to the folder above examples/ (the repository).

io.stdout:setvbuf("line")

-- Arguments: an optional folder and an optional "--png PATH".
local folder, png
do
  local i = 1
  while arg[i] do
    if arg[i] == "--png" then
      png = assert(arg[i + 1], "--png needs a path")
      i = i + 2
    else
      folder = arg[i]
      i = i + 1
    end
  end
end
if not folder then
  folder = (arg[0] or ""):match("^(.-)/?examples/[^/]+$")
  if not folder or folder == "" then folder = "." end
end

local host = bxlist.host{width = 360, height = 300}
local lv = host.control

-- The pictures, drawn in code at 16 x 16. Magenta (0xFF00FF, the default
-- mask colour) is transparent. Colours are 0x00BBGGRR. (bxlist.icon makes
-- icons, which the control draws at the system icon size, 32 x 32: too big
-- for a row, so every picture here is a bitmap.)
local MASK = 0xFF00FF
local pictures = {
  folder = bxlist.bitmap(16, 16, function(x, y)
    if y < 3 or y > 13 or x < 1 or x > 14 then return MASK end
    if y < 5 then return (x < 7) and 0x40A0E0 or MASK end      -- the tab
    if y == 5 or x == 1 or x == 14 or y == 13 then return 0x2080C0 end
    return 0x60D0F8                                             -- yellow body
  end),
  file = bxlist.bitmap(16, 16, function(x, y)
    if x < 3 or x > 12 or y < 1 or y > 14 then return MASK end
    if x == 3 or x == 12 or y == 1 or y == 14 then return 0x505050 end
    if y % 3 == 0 and x > 4 and x < 11 then return 0xA0A0A0 end
    return 0xFFFFFF
  end),
  executable = bxlist.bitmap(16, 16, function(x, y)
    if x < 1 or x > 14 or y < 2 or y > 13 then return MASK end
    if y < 4 then return 0x804000 end                           -- a title bar
    -- a prompt: ">" and "_" in green on black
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
  other = bxlist.bitmap(16, 16, function(x, y)
    local d = math.abs(x - 7.5) + math.abs(y - 7.5)
    if d > 7 then return MASK end
    return d > 5.5 and 0x606060 or 0xB0B0B0
  end),
}
for key, picture in pairs(pictures) do lv:AddImage(key, picture) end

lv.Sorted = true
lv.LabelEdit = 0        -- automatic: a delayed click on the current row edits it
host:show()

local ok, entries = pcall(bxlist.listdir, folder)
if not ok then error(entries, 0) end
for _, e in ipairs(entries) do
  local kind = pictures[e.kind] and e.kind or "other"
  -- Tag keeps the full path, SubTag the kind; both travel with the row
  -- when the list sorts.
  lv:Add(e.name, kind, folder .. "/" .. e.name, kind)
end
print(string.format("%s: %d entries", folder == "." and os.getenv("PWD") or folder, lv.Count))

local function row(i)
  if i < 0 or i >= lv.Count then return "(none)" end
  return string.format("%d %s [%s]", i, lv.Text[i], lv.ItemSubTag[i])
end

host:on("ItemClick", function(index) print("ItemClick: " .. row(index.value)) end)
host:on("ItemToggle", function(index) print("ItemToggle: " .. row(index.value)) end)
host:on("BeforeLabelEdit", function(cancel)
  print("BeforeLabelEdit: " .. row(lv.ItemIndex))
end)
host:on("AfterLabelEdit", function(cancel, new_name)
  local i = lv.ItemIndex
  local name = new_name.value
  if name == "" or name:find("/", 1, true) or name == "." or name == ".." then
    -- A name no file can have: the row keeps its old text.
    cancel.value = true
    print(string.format("AfterLabelEdit: %q is no file name; kept %q", name, lv.Text[i]))
    return
  end
  print(string.format("AfterLabelEdit: %q -> %q (nothing renamed on disk)", lv.Text[i], name))
  -- A file manager would rename the file here, and veto the new text when
  -- that fails:
  --   local ok, why = os.rename(lv.ItemTag[i], folder .. "/" .. name)
  --   if not ok then cancel.value = true; print(why) end
end)
host:on("CloseLabelEditor", function() print("CloseLabelEditor") end)

if png then
  -- The picture a user would see after clicking the first file.
  host:focus()
  for i = 0, lv.Count - 1 do
    if lv.ItemSubTag[i] ~= "folder" then
      lv.Selected[i] = true
      break
    end
  end
  host:snapshot(png)
  print("wrote " .. png)
end
