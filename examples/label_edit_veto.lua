-- In-place label editing with a veto: the host refuses to open the editor on
-- a locked row (BeforeLabelEdit) and refuses an empty name (AfterLabelEdit).

local host = bxlist.host{width = 220, height = 100}
local lv = host.control
host:show()
host:focus()
lv:Add("locked")
lv:Add("draft")

host:on("BeforeLabelEdit", function(Cancel)
  if lv.Text[lv.ItemIndex] == "locked" then Cancel.value = true end
end)
host:on("AfterLabelEdit", function(Cancel, NewString)
  if NewString.value == "" then Cancel.value = true end
end)

-- The locked row: the editor never opens.
lv.Selected[0] = true
host:events()
lv:StartLabelEdit()
bxlist.expect_eq(host:state().editor.visible, false, "no editor on a locked row")
bxlist.expect_eq(host:events(), {"BeforeLabelEdit(0)"})

-- The draft row: the editor opens with all of the text selected, so typing
-- replaces it; Enter commits.
lv.Selected[1] = true
lv:StartLabelEdit()
local editor = host:state().editor
bxlist.expect_eq({editor.visible, editor.text, editor.selstart, editor.sellength},
                 {true, "draft", 0, 5}, "the editor as it opens")
host:type("final")
host:key(bxlist.keys.Enter)
bxlist.expect_eq(lv.Text[1], "final", "Enter commits the typed text")

-- An empty name is vetoed: the row keeps its text, the editor still closes.
host:events()
lv:StartLabelEdit()
host:key(46)                -- Delete removes the selected text
host:key(bxlist.keys.Enter)
bxlist.expect_eq(lv.Text[1], "final", "the veto keeps the old text")
bxlist.expect_eq(host:state().editor.visible, false, "the editor closed")
bxlist.expect_eq(host:events(),
                 {"BeforeLabelEdit(0)", "AfterLabelEdit(0,\"\")", "CloseLabelEditor()"})

print("rows:", lv.Text[0], lv.Text[1])
