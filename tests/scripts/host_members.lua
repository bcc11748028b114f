-- Members are reached by name (without regard to case), as properties,
-- indexed properties and methods; the dispatch layer's refusals become
-- errors that name the member and the status code.

local eq = bxlist.expect_eq
local host = bxlist.host{width = 200, height = 100}
local lv = host.control

-- Optional arguments: Add with only a text leaves the other three empty;
-- nil stands for an omitted argument anywhere.
lv:Add("first")
lv:Add("second", nil, "tag2")
eq({lv.Text[0], lv.ImageKey[0], lv.ItemTag[0], lv.ItemSubTag[0]}, {"first", "", "", ""})
eq({lv.ImageKey[1], lv.ItemTag[1], lv.ItemSubTag[1]}, {"", "tag2", ""})

-- Names without regard to case; obj.Name(i) reads an indexed property too.
eq(lv.count, 2, "count")
eq(lv.TEXT[1], "second", "TEXT[1]")
eq(lv.Text(0), "first", "Text(0)")
lv:add("third")
eq(lv.Count, 3, "add in lower case")

-- Indexed writes.
lv.Text[2] = "THIRD"
lv.ImageKey[2] = "pic"
lv.ItemTag[2] = "t"
lv.ItemSubTag[2] = "s"
eq({lv.Text[2], lv.ImageKey[2], lv.ItemTag[2], lv.ItemSubTag[2]}, {"THIRD", "pic", "t", "s"})

-- Selected: a write of either value makes the row current (once shown).
host:show()
lv.Selected[1] = false
eq({lv.ItemIndex, lv.Selected[0], lv.Selected[1]}, {1, false, true}, "Selected[1] = false")

-- Delete with its default argument removes the current row.
lv:Delete()
eq({lv.Count, lv.Text[1]}, {2, "THIRD"}, "Delete() removed the current row")
lv:Delete(0)
eq({lv.Count, lv.Text[0]}, {1, "THIRD"}, "Delete(0)")

-- An index outside the rows is the control's own error, which it traps:
-- nothing reaches the script and nothing changes.
eq(lv.Text[99], "", "reading row 99")
lv.Text[99] = "x"
eq(lv.Count, 1, "writing row 99 adds nothing")

-- Refusals of the dispatch layer.
local cases = {
  {"Count: DISP_E_MEMBERNOTFOUND %(member not found%)", function() lv.Count = 5 end},
  {"ItemIndex: DISP_E_MEMBERNOTFOUND", function() lv.ItemIndex = 0 end},
  {"Frobnicate: DISP_E_UNKNOWNNAME %(unknown name%)", function() return lv.Frobnicate end},
  {"Frobnicate: DISP_E_UNKNOWNNAME", function() lv.Frobnicate = 1 end},
  {"Add: DISP_E_BADPARAMCOUNT", function() lv:Add("a", "b", "c", "d", "e") end},
  {"AddImage: DISP_E_", function() lv:AddImage("key", 5) end},
  {"Text takes an index", function() lv:Add(lv.Text) end},
  {"member names are strings", function() return lv[1] end},
}
for _, case in ipairs(cases) do
  local message = bxlist.expect_error(case[1], case[2])
  assert(message:find("host_members%.lua:%d+:"), "the error names the script's line: " .. message)
end
eq(lv.Count, 1, "refused calls changed nothing")

-- The same object every time, and a readable form.
assert(host.control == host.control)
assert(tostring(lv):find("^ListView"), tostring(lv))
eq(bxlist.typename(lv), "ListView")
eq(bxlist.typename(42), nil)
