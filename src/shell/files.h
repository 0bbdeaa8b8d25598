// The page's files as every host serves them: the front-end tree under its
// own paths and "/" as index.html. A missing file, or a path that climbs
// out of the tree, is a 404 with a plain-text body, never a failed request.
#pragma once

#include <string>
#include <string_view>

#include "base/asset_tree.h"

namespace qm::shell {

struct Served {
  int status = 200;
  std::string contentType;
  Blob body;
};

// The answer to a request for `path` (the URI's path, starting with "/").
Served Serve(const AssetTree& files, std::string_view path);

// The Content-Type for a file name, by its extension.
std::string ContentTypeFor(std::string_view path);

}  // namespace qm::shell
