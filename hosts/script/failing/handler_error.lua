-- An error inside an event handler ends the script with the handler's place.
local host = bxlist.host{width = 100, height = 50}
local lv = host.control
lv:Add("one")
host:show()
host:focus()
host:on("ItemClick", function(ItemIndex)
  error("the handler broke")
end)
host:key(40)
print("not reached")
