-- A host made from a property-bag file that is not there.
local host = bxlist.host{width = 100, height = 50, bag = "no-such-bag.txt"}
print(host)
