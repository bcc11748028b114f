-- Count can be read, never written.
local host = bxlist.host{width = 100, height = 50}
host.control:Add("one")
host.control.Count = 5
