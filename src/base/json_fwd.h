// The JSON value type, declared without the whole JSON library: the library
// costs seconds per file to compile, and most users of records never build
// JSON (those that do include base/json_write.h or the library itself).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace qm {

// Keys keep their insertion order, as the journal and the views need.
using Json = nlohmann::ordered_json;

}  // namespace qm
