-- The list the window test drives: 30 rows in a 200 x 150 window, so that
-- the vertical bar shows; automatic label editing. Every event the test
-- relies on is printed as one line, flushed at once, so that the test can
-- follow the control while it runs; the final state is printed when the
-- window closes.
io.stdout:setvbuf("line")

local host = bxlist.host{width = 200, height = 150}
local lv = host.control
host:show()
for i = 0, 29 do lv:Add(string.format("Row %02d", i)) end
lv.LabelEdit = 0
lv.Selected[0] = true

local function bar(s)
  return string.format("value=%d max=%d small=%d large=%d", s.value, s.max, s.smallchange,
                       s.largechange)
end

local s = host:state()
print(string.format("ready height=%d canvas=%d vbar %s", lv.ItemHeight, s.canvas.top, bar(s.vbar)))

host:on("ItemClick", function(index)
  print(string.format("ItemClick %d top=%d", index.value, host:state().canvas.top))
end)
host:on("DblClick", function() print("DblClick " .. lv.ItemIndex) end)
host:on("BeforeLabelEdit", function() print("BeforeLabelEdit " .. lv.ItemIndex) end)
host:on("AfterLabelEdit", function(cancel, new)
  print(string.format("AfterLabelEdit %d %s", lv.ItemIndex, new.value))
end)

bxlist.onclose(function()
  local st = host:state()
  print(string.format("final index=%d text=%s vbar %s canvas=%d editor=%s focus=%s", lv.ItemIndex,
                      lv.Text[lv.ItemIndex], bar(st.vbar), st.canvas.top,
                      tostring(st.editor.visible), tostring(st.focus)))
end)
