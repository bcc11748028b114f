// The packed form of a band of a deferred bitmap's lines, for the bands
// nobody has read for a while (deferred.cpp). A list's image is mostly one
// background with a few colours of text and pictures on it, and many of its
// lines repeat one a few lines above (the empty lines of a row, the lines of
// a striped picture), so a line is packed as byte tokens: runs of a colour
// from a small palette of the band's first colours, runs of any other
// colour, literal pixels, or a copy of a line above it in the band. A band
// of text rows packs to a few per cent of its words; one that would pack to
// more than `limit` bytes is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bx::gdi::soft {

// Packs `lines` lines of `width` words each, the first at `first` and each
// `stride` words after the one before, into `out` (its old contents go).
// Returns false, `out` then holding nothing useful, when the packed form
// would take more than `limit` bytes.
bool PackLines(const std::uint32_t* first, std::size_t stride, int width, int lines,
               std::size_t limit, std::vector<std::uint8_t>& out);

// Sets lines packed by PackLines again: of the first `lines` lines, at
// `first`, `stride` words apart, the first `width` words, as far as the
// packed lines and their width reach (words beyond the packed width are
// left as they are, lines beyond the packed lines too).
void UnpackLines(const std::vector<std::uint8_t>& packed, std::uint32_t* first,
                 std::size_t stride, int width, int lines);

// The width the lines had when packed.
int PackedWidth(const std::vector<std::uint8_t>& packed);

}  // namespace bx::gdi::soft
