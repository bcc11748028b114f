-- Makes the user guide's pictures (docs/images/*.png) from a fixed sample
-- folder, so that they look the same on every machine:
--
--   bxlist run examples/screenshots.lua docs/images
--
-- Without an argument the pictures go to the current folder.

local out = arg[1] or "."

-- The demo's pictures: examples/demo.lua loads the same file.
local make_pictures = dofile(((arg[0] or ""):match("^(.*/)") or "") .. "lib/entry_pictures.lua")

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
  lv.LabelEdit = bxlist.blvAutomatic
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
  host:key(bxlist.keys.End)
  snap(host, "scrolled.png")
  host:terminate()
end
