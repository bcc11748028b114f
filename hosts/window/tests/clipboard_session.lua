-- The list the clipboard test drives: three rows, automatic label editing.
-- The lines the test follows are printed and flushed at once.
io.stdout:setvbuf("line")

local host = bxlist.host{width = 200, height = 100}
local lv = host.control
host:show()
for _, text in ipairs{"alpha", "beta", "gamma"} do lv:Add(text) end
lv.LabelEdit = bxlist.blvAutomatic

host:on("ItemClick", function(index) print("ItemClick " .. index.value) end)
host:on("BeforeLabelEdit", function() print("BeforeLabelEdit " .. lv.ItemIndex) end)
host:on("AfterLabelEdit", function(cancel, new)
  print(string.format("AfterLabelEdit %d %s", lv.ItemIndex, new.value))
end)
print(string.format("ready height=%d", lv.ItemHeight))
