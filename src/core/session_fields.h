// Session's fields, each with its name, in journal order: the one list the
// journal's encoder and decoder and the tests go through. A new field is a
// member of Session and a line here; its journal key is its name.
#pragma once

#include "core/session.h"

namespace qm {

// Calls visit(name, field) for each field in order; `S` is Session or
// const Session.
template <class S, class Visit>
constexpr void VisitSessionFields(S& s, Visit&& visit) {
  visit("Schema", s.Schema);
  visit("Package", s.Package);
  visit("Pass", s.Pass);
  visit("State", s.State);
  visit("TargetID", s.TargetID);
  visit("Photo", s.Photo);
  visit("Owned", s.Owned);
  visit("Pending", s.Pending);
  visit("Events", s.Events);
  visit("Simulated", s.Simulated);
  visit("Recovery", s.Recovery);
  visit("CheckedPhoto", s.CheckedPhoto);
  visit("Completed", s.Completed);
  visit("VerifiedPass", s.VerifiedPass);
  visit("Reapply", s.Reapply);
  visit("ToolVersion", s.ToolVersion);
  visit("ToolBuildDate", s.ToolBuildDate);
}

}  // namespace qm
