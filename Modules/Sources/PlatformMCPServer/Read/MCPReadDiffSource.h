// The current diff of a stored review, as git gives it now (not a stored snapshot). The application
// implements it; the resource provider passes its failures on unchanged.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Review.h"

namespace quorvex {

class MCPReadDiffSource {
 public:
  virtual ~MCPReadDiffSource() = default;
  /// Blocks until git answered; may be called from several sessions at once.
  [[nodiscard]] virtual Diff diff(const Review& review) = 0;

 protected:
  MCPReadDiffSource() = default;
  MCPReadDiffSource(const MCPReadDiffSource&) = default;
  MCPReadDiffSource& operator=(const MCPReadDiffSource&) = default;
};

}  // namespace quorvex
