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

-- The pictures of the kinds of entry, shared with examples/screenshots.lua.
local pictures = dofile(((arg[0] or ""):match("^(.*/)") or "") .. "lib/entry_pictures.lua")()
for key, picture in pairs(pictures) do lv:AddImage(key, picture) end

lv.Sorted = true
lv.LabelEdit = bxlist.blvAutomatic  -- a delayed click on the current row edits it

-- The rows go in while the list is hidden: a row added to a shown list
-- becomes the current row and is scrolled into view, and the first screen
-- is to show the top of the list with no row chosen yet.
local ok, entries = pcall(bxlist.listdir, folder)
if not ok then error(entries, 0) end
for _, e in ipairs(entries) do
  local kind = pictures[e.kind] and e.kind or "other"
  -- Tag keeps the full path, SubTag the kind; both travel with the row
  -- when the list sorts.
  lv:Add(e.name, kind, folder .. "/" .. e.name, kind)
end
host:show()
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
