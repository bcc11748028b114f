-- A sorted list: rows go to their place by text as they are added, the row
-- just added becomes the current one, and turning sorting on sorts what is
-- there.

local host = bxlist.host{width = 200, height = 120}
local lv = host.control
host:show()

-- Unsorted first: rows stay in the order they came.
for _, name in ipairs{"pear", "Apple", "fig", "banana"} do lv:Add(name) end
bxlist.expect_eq({lv.Text[0], lv.Text[1], lv.Text[2], lv.Text[3]},
                 {"pear", "Apple", "fig", "banana"}, "unsorted order")

-- Sorting on sorts them, without regard to case.
lv.Sorted = true
bxlist.expect_eq({lv.Text[0], lv.Text[1], lv.Text[2], lv.Text[3]},
                 {"Apple", "banana", "fig", "pear"}, "sorted order")

-- A new row lands in its place and is the current row.
lv:Add("cherry", "", "tag of cherry")
bxlist.expect_eq(lv.Text[2], "cherry", "the new row's place")
bxlist.expect_eq(lv.ItemIndex, 2, "the new row is current")
bxlist.expect_eq(lv.Selected[2], true, "and selected")
bxlist.expect_eq(lv.ItemTag[2], "tag of cherry", "its tag moved with it")

-- Renaming a row re-sorts the list.
lv.Text[0] = "zucchini"
bxlist.expect_eq(lv.Text[lv.Count - 1], "zucchini", "a renamed row moves to its place")

for i = 0, lv.Count - 1 do print(i, lv.Text[i]) end
