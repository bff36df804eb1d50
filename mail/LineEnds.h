#pragma once
// Finding the line feeds of a text that lack their carriage return, as fast as the processor
// allows: a letter's body is copied in large blocks, and most bodies have none.

namespace ip {

// The first LF in [From, End) whose byte before is not CR, or End when there is none. Before is
// the byte that precedes From (0 when nothing does).
const char* FindBareLineFeed(const char* From, const char* End, char Before);

}  // namespace ip
