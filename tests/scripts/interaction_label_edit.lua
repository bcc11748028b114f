-- In-place label editing as a host and a user drive it: started by the host
-- and by a delayed press, committed by Enter and by a loss of focus,
-- cancelled by Esc, vetoed in both events, and the editor's place.

local eq = bxlist.expect_eq
local function events_are(host, want, what)
  local got = host:events()
  local g, w = table.concat(got, " "), table.concat(want, " ")
  if g ~= w then error(string.format("%s: got [%s], want [%s]", what, g, w), 2) end
end

local function new_list(rows)
  local host = bxlist.host{width = 200, height = 100}
  host:show()
  local lv = host.control
  for i = 0, rows - 1 do lv:Add("Name " .. i) end
  host:focus()
  lv.Selected[1] = true
  host:events()
  return host, lv
end

-- The host starts an edit; typing replaces the selected text; Enter commits.
do
  local host, lv = new_list(3)
  lv:StartLabelEdit()
  events_are(host, {"BeforeLabelEdit(0)"}, "start")
  local e = host:state().editor
  eq(e.visible, true, "editor shown")
  eq(e.text, "Name 1", "editor text")
  eq(e.selstart, 0, "selection start")
  eq(e.sellength, 6, "whole text selected")
  eq(e.left, 19, "editor left")
  eq(e.top, 18, "editor top")
  eq(e.width, 181, "editor to the right edge")
  eq(e.height, 18, "editor height")
  eq(host:state().focus, "editor", "editor focused")
  host:type("Renamed")
  host:key(13)
  events_are(host, {'AfterLabelEdit(0,"Renamed")', "CloseLabelEditor()"}, "enter")
  eq(lv.Text[1], "Renamed", "committed text")
  eq(host:state().editor.visible, false, "editor closed")
  host:terminate()
end

-- Esc drops the text; leaving the control commits it.
do
  local host, lv = new_list(3)
  lv:StartLabelEdit()
  host:type("Dropped")
  host:events()
  host:key(27)
  events_are(host, {"CloseLabelEditor()"}, "escape")
  eq(lv.Text[1], "Name 1", "text kept on escape")

  lv:StartLabelEdit()
  host:type("Kept")
  host:events()
  host:blur()
  events_are(host, {'AfterLabelEdit(0,"Kept")', "CloseLabelEditor()"}, "loss of focus")
  eq(lv.Text[1], "Kept", "text committed on loss of focus")
  host:terminate()
end

-- Vetoes: BeforeLabelEdit keeps the editor closed; AfterLabelEdit keeps the
-- text, and a changed NewString is never stored.
do
  local host, lv = new_list(3)
  host:on("BeforeLabelEdit", function(cancel) cancel.value = true end)
  lv:StartLabelEdit()
  events_are(host, {"BeforeLabelEdit(0)"}, "vetoed start")
  eq(host:state().editor.visible, false, "no editor after the veto")
  host:on("BeforeLabelEdit", nil)

  host:on("AfterLabelEdit", function(cancel, new) cancel.value = true end)
  lv:StartLabelEdit()
  host:type("Refused")
  host:key(13)
  eq(lv.Text[1], "Name 1", "vetoed commit")
  eq(host:state().editor.visible, false, "editor closed after the veto")

  host:on("AfterLabelEdit", function(cancel, new) new.value = "From the host" end)
  lv:StartLabelEdit()
  host:type("Typed")
  host:key(13)
  eq(lv.Text[1], "Typed", "the typed text, not NewString")
  host:terminate()
end

-- A press on the text of the current row opens the editor 500 ms later;
-- a double-click disarms it.
do
  local host, lv = new_list(3)
  lv.LabelEdit = 0
  host:mouse("down", 1, 0, 80, 18 + 9)
  events_are(host, {}, "the arming press raises nothing")
  host:mouse("up", 1, 0, 80, 18 + 9)
  events_are(host, {"MouseUp(1,0,80,27)"}, "the release is forwarded")
  eq(host:state().timer.enabled, true, "timer armed")
  host:advance(500)
  events_are(host, {"BeforeLabelEdit(0)"}, "timer start")
  eq(host:state().editor.visible, true, "editor after the delay")
  eq(host:state().timer.enabled, false, "timer disarmed after firing")
  host:key(27)
  host:events()

  host:dblclick(80, 18 + 9)
  eq(host:state().timer.enabled, false, "double-click disarms")
  host:advance(1000)
  eq(host:state().editor.visible, false, "no editor after a double-click")
  host:terminate()
end

-- With the vertical bar the editor ends where the bar begins; a resize moves
-- and widens it with its row.
do
  local host, lv = new_list(12)
  lv.Selected[3] = true
  lv:StartLabelEdit()
  local e = host:state().editor
  eq(e.top, 54, "editor on row 3")
  eq(e.width, 200 - 19 - 17, "editor up to the bar")
  host:resize(260, 300)
  e = host:state().editor
  eq(e.visible, true, "editor still open after the resize")
  eq(e.top, 54, "editor still on row 3")
  eq(e.width, 260 - 19, "no bar: editor to the edge")
  host:terminate()
end

-- A sorted commit moves the row; a cancelled wide text still widens the canvas.
do
  local host, lv = new_list(3)
  lv.Sorted = true
  lv.Selected[0] = true
  lv:StartLabelEdit()
  host:type("Zebra")
  host:key(13)
  eq(lv.Text[2], "Zebra", "sorted to the end")
  eq(lv.ItemIndex, 2, "current row follows")

  lv:StartLabelEdit()
  host:type(string.rep("W", 60))
  host:key(27)
  eq(lv.Text[2], "Zebra", "cancelled")
  local s = host:state()
  eq(s.canvas.width > 250, true, "canvas widened to the dropped text")
  eq(s.hbar.visible, true, "horizontal bar for the wide canvas")
  host:terminate()
end
