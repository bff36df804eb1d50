#pragma once
// Finding the line ends of a text that are not CR LF, as fast as the processor allows: a letter's
// body is copied in large blocks, and most bodies have none.

namespace ip {

// The first LF in [From, End) whose byte before is not CR, or the first CR whose byte after is
// not LF, or End when there is neither. Before is the byte that precedes From (0 when nothing
// does). A CR in the last byte counts: what follows it is not known here.
const char* FindBareLineEnd(const char* From, const char* End, char Before);

}  // namespace ip
