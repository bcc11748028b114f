-- A call to a member the control does not have.
local host = bxlist.host{width = 100, height = 50}
host.control:Frobnicate(1)
