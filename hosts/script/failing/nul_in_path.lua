-- A property-bag path with a NUL byte: the message printed must show all of it.
bxlist.host{width = 10, height = 10, bag = "before\0after.bag"}
