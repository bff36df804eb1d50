#pragma once
// Finding the line ends of a text that are not CR LF, as fast as the processor allows, and
// copying text with every line end made CR LF: a letter's body is copied in large blocks, and
// most bodies have none.

#include "support/IpStrms.h"

namespace ip {

// The first LF in [From, End) whose byte before is not CR, or the first CR whose byte after is
// not LF, or End when there is neither. Before is the byte that precedes From (0 when nothing
// does). A CR in the last byte counts: what follows it is not known here.
const char* FindBareLineEnd(const char* From, const char* End, char Before);

// Writes text given in pieces of any size to Target with CR LF, a bare LF and a CR alone each
// ending a line in CR LF; runs of lines that already end in CR LF go out in one write. Finish
// ends a last line that has no end.
class TCrLfWriter {
 public:
  explicit TCrLfWriter(TIpAnsiTextStream& Target) : FTarget(Target) {}
  void Add(const char* From, const char* End);
  void Finish();

 private:
  TIpAnsiTextStream& FTarget;
  bool FLineOpen = false;    // the last line written has no end yet
  bool FHeldReturn = false;  // a CR that ended the last piece; its LF may begin this one
};

}  // namespace ip
