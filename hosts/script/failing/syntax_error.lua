-- A script that does not parse.
local host = bxlist.host{width = 100, height = 50}
if host then
  print("never" 
end
