-- The pictures of the kinds of folder entry that the demo shows and the
-- user guide's screenshots show again: "folder", "file", "executable",
-- "link" and "other", drawn in code at 16 x 16. Magenta (0xFF00FF, the
-- default mask colour) is transparent. Colours are 0x00BBGGRR. (bxlist.icon
-- makes icons, which the control draws at the system icon size, 32 x 32: too
-- big for a row, so every picture here is a bitmap.)
--
-- The script that loads this file gets a function that makes a fresh set,
-- keyed by kind, ready for ListView:AddImage.

local MASK = 0xFF00FF

return function()
  return {
    folder = bxlist.bitmap(16, 16, function(x, y)
      if y < 3 or y > 13 or x < 1 or x > 14 then return MASK end
      if y < 5 then return (x < 7) and 0x40A0E0 or MASK end      -- the tab
      if y == 5 or x == 1 or x == 14 or y == 13 then return 0x2080C0 end
      return 0x60D0F8                                             -- yellow body
    end),
    file = bxlist.bitmap(16, 16, function(x, y)
      if x < 3 or x > 12 or y < 1 or y > 14 then return MASK end
      if x == 3 or x == 12 or y == 1 or y == 14 then return 0x505050 end
      if y % 3 == 0 and x > 4 and x < 11 then return 0xA0A0A0 end
      return 0xFFFFFF
    end),
    executable = bxlist.bitmap(16, 16, function(x, y)
      if x < 1 or x > 14 or y < 2 or y > 13 then return MASK end
      if y < 4 then return 0x804000 end                           -- a title bar
      -- a prompt: ">" and "_" in green on black
      if (y >= 6 and y <= 10 and x == 3 + math.min(y - 6, 10 - y)) then return 0x40E040 end
      if y == 11 and x >= 7 and x <= 11 then return 0x40E040 end
      return 0x202020
    end),
    link = bxlist.bitmap(16, 16, function(x, y)
      if x < 3 or x > 12 or y < 1 or y > 14 then return MASK end
      -- a page with a blue arrow pointing up and right
      local d = (x - 3) - (13 - y)
      if x >= 4 and x <= 9 and y >= 8 and y <= 13 and (d == 0 or d == 1) then return 0xD05000 end
      if (y == 8 and x >= 6 and x <= 10) or (x == 10 and y >= 8 and y <= 12) then return 0xD05000 end
      if x == 3 or x == 12 or y == 1 or y == 14 then return 0x505050 end
      return 0xFFFFFF
    end),
    other = bxlist.bitmap(16, 16, function(x, y)
      local d = math.abs(x - 7.5) + math.abs(y - 7.5)
      if d > 7 then return MASK end
      return d > 5.5 and 0x606060 or 0xB0B0B0
    end),
  }
end
